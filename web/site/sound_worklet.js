// The audio thread's end of the show's sound: plays the 16-bit stereo chunks the page sends, in
// order, and reports how many frames it has played since the page's last seek, which is the clock the
// picture follows. Paused, or when the page falls behind, it plays silence and the count stands still.
class ShowSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.generation = 0;  // the page's seek count: chunks of an older one are dropped
    this.paused = false;
    this.restart(0);
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.type === 'seek') this.restart(m.generation);
      else if (m.type === 'pause') this.paused = m.paused;
      else if (m.type === 'sound' && m.generation === this.generation) this.chunks.push(m.samples);
    };
  }

  restart(generation) {
    this.generation = generation;
    this.chunks = [];
    this.offset = 0;  // into chunks[0], in samples
    this.played = 0;  // stereo frames played since the seek
    this.nonZero = 0;  // samples played that were not silent
    this.hash = 0x811c9dc5;  // FNV-1a over every sample played, so a test can compare it exactly
    this.port.postMessage({ generation, played: 0, nonZero: 0, hash: this.hash });
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const before = this.played;
    let i = 0;
    while (!this.paused && i < left.length && this.chunks.length) {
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
      this.port.postMessage({ generation: this.generation, played: this.played, nonZero: this.nonZero, hash: this.hash });
    }
    return true;
  }
}

registerProcessor('show-sound', ShowSound);
