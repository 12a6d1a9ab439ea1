// The audio thread's end of the show: the live player compiled to WebAssembly (mode13-sound.wasm),
// holding the show's sound as the worker records it. Each block of sound it plays moves its position
// on, so this thread is the clock: the page learns from it which frame is on screen, and sends it the
// listener's pause, seeks and steps, and the worker sends it the show's sound without some channels
// when the study view mutes them. A page held back (a background tab) does not hold the sound.
class ShowSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, rate, from, loop, soundLength } = options.processorOptions;
    this.soundLength = soundLength;
    const imports = {
      env: { emscripten_notify_memory_growth: () => {} },
      wasi_snapshot_preview1: { proc_exit: (code) => { throw new Error(`the player exited (${code})`); } },
    };
    this.x = new WebAssembly.Instance(wasm, imports).exports;
    this.x._initialize();
    this.x.player_open(rate, from, loop ? 1 : 0, 1);
    this.last = {};
    this.seq = 0;  // the page's last command taken
    this.soundMuted = 0;  // the channels the sound playing leaves out
    const v = this.view();
    this.restart(v[1]);
    this.port.onmessage = (e) => this.receive(e.data);
    this.report(true, v);
  }

  // What the test hook compares with the native export: an FNV-1a hash of every sample played since
  // the position last jumped (to `base`), and how many of them were not silent.
  restart(base) {
    this.base = base;
    this.played = 0;
    this.hash = 0x811c9dc5;
    this.nonZero = 0;
  }

  // The player as it stands (frame, position, paused, muted, loop, ended, volume), read afresh into
  // one array over the module's memory, made again only when the memory has grown. The position
  // read last is kept: it moves only by what reads the view after it.
  view() {
    const at = this.x.player_view();
    const buffer = this.x.memory.buffer;
    if (!this.viewArray || this.viewArray.buffer !== buffer) this.viewArray = new Float64Array(buffer, at, 7);
    this.position = this.viewArray[1];
    return this.viewArray;
  }

  receive(m) {
    if (m.type === 'recording') {
      m.port.onmessage = (e) => this.receive(e.data);
      return;
    }
    if (m.type === 'sound') {
      const frames = m.samples.length / 2;
      const at = this.x.player_sound_buffer(frames);
      new Int16Array(this.x.memory.buffer, at, 2 * frames).set(m.samples);
      this.x.player_add_sound(frames);
      return;
    }
    if (m.type === 'other-sound') {
      // Another sound of the show (one without some of its channels), or the recording's own again:
      // it plays from the next sample on, at the same position.
      if (m.samples) {
        const at = this.x.player_other_sound_buffer(m.samples.length / 2);
        new Int16Array(this.x.memory.buffer, at, m.samples.length).set(m.samples);
      }
      this.x.player_use_other_sound(m.samples ? 1 : 0);
      this.soundMuted = m.samples ? m.muted : 0;
      const v = this.view();
      this.restart(v[1]);
      this.report(true, v);
      return;
    }
    if (m.type === 'end') {
      this.x.player_finish();
      return;
    }
    const before = this.position;
    this.seq = m.seq;
    if (m.type === 'seek') this.x.player_seek(m.frame);
    else if (m.type === 'action') this.x.player_apply(m.action);
    const v = this.view();
    if (v[1] !== before || m.type === 'seek') this.restart(v[1]);
    this.report(true, v);
  }

  // Sends the view `v` to the page, unless `always` is false and its frame, pause and end are as
  // last sent.
  report(always, v) {
    const l = this.last;
    if (!always && v[0] === l.frame && !!v[2] === l.paused && !!v[5] === l.ended) return;
    const now = { frame: v[0], position: v[1], paused: !!v[2], muted: !!v[3], loop: !!v[4], ended: !!v[5], volume: v[6], soundMuted: this.soundMuted };
    this.last = now;
    this.port.postMessage({ type: 'view', ...now, seq: this.seq, base: this.base, played: this.played, hash: this.hash, nonZero: this.nonZero });
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const frames = left.length;
    const from = this.position;
    const out = new Int16Array(this.x.memory.buffer, this.x.player_fill(frames), 2 * frames);
    const v = this.view();
    const to = v[1];
    // The samples that moved the position: all of them in a row, or past the end round to the start.
    let first = 0, count = to - from;
    if (to < from) {
      first = this.soundLength - from;
      count = to;
      this.restart(0);
    }
    let hash = this.hash, nonZero = 0;
    for (let i = first; i < first + count; ++i) {
      const l = out[2 * i], r = out[2 * i + 1];
      hash = Math.imul(hash ^ (l & 0xffff), 16777619) >>> 0;
      hash = Math.imul(hash ^ (r & 0xffff), 16777619) >>> 0;
      nonZero += (l !== 0) + (r !== 0);
    }
    this.hash = hash;
    this.nonZero += nonZero;
    this.played += count;
    for (let i = 0; i < frames; ++i) {
      left[i] = out[2 * i] / 32768;
      right[i] = out[2 * i + 1] / 32768;
    }
    this.report(false, v);
    return true;
  }
}

registerProcessor('show-sound', ShowSound);
