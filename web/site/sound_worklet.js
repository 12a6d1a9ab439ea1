// The audio thread's end of the show's sound: plays the 16-bit stereo chunks the show sends, in order,
// and reports how many frames it has played, which is the clock the show and its frames follow. When
// the show falls behind it plays silence and the count stands still, like a drained device queue.
class ShowSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0;  // into chunks[0], in samples
    this.played = 0;  // stereo frames played
    this.nonZero = 0;  // samples played that were not silent
    this.hash = 0x811c9dc5;  // FNV-1a over every sample played, so a test can compare it exactly
    this.port.onmessage = (e) => {
      if (e.data === 'drop') {
        this.chunks = [];
        this.offset = 0;
      } else {
        this.chunks.push(e.data);
      }
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const before = this.played;
    let i = 0;
    while (i < left.length && this.chunks.length) {
      const chunk = this.chunks[0];
      while (i < left.length && this.offset < chunk.length) {
        const l = chunk[this.offset];
        const r = chunk[this.offset + 1];
        left[i] = l / 32768;
        right[i] = r / 32768;
        this.hash = Math.imul(this.hash ^ (l & 0xffff), 16777619) >>> 0;
        this.hash = Math.imul(this.hash ^ (r & 0xffff), 16777619) >>> 0;
        this.nonZero += (l !== 0) + (r !== 0);
        this.offset += 2;
        ++i;
      }
      if (this.offset >= chunk.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    this.played += i;
    for (; i < left.length; ++i) left[i] = right[i] = 0;
    if (this.played !== before) {
      this.port.postMessage({ played: this.played, nonZero: this.nonZero, hash: this.hash });
    }
    return true;
  }
}

registerProcessor('show-sound', ShowSound);
