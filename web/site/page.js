// The page: loads the show, starts it from the start button (browsers allow sound only after a user
// gesture), plays its sound on the audio thread, and shows each frame on an animation frame once the
// sound played reaches that frame's time. window.mode13 is the hook for tests.
'use strict';

const SampleRate = 48000;  // the machine's sound rate, as in the native host
const DotClock = 25175000;  // the VGA dot clock; a frame is 800 x 449 dots
const DotsPerFrame = 359200;
const Width = 320;
const Height = 200;

const canvas = document.getElementById('screen');
const startButton = document.getElementById('start');
const fullscreenButton = document.getElementById('fullscreen');
const statusLine = document.getElementById('status');
const screen2d = canvas.getContext('2d');
const image = screen2d.createImageData(Width, Height);
const rgba = new Uint32Array(image.data.buffer);

// The newest frame whose time has come, for a count of sound frames played at `rate`. The products
// stay below 2^53 for the show's length, so the division is exact.
function framesDue(heard, rate) {
  return heard <= 0 ? 0 : Math.floor((heard * DotClock) / (rate * DotsPerFrame));
}

function drawFrame(pixels, palette) {
  const colours = new Uint32Array(256);
  const eight = (v) => Math.floor((v * 255 + 31) / 63);
  for (let i = 0; i < 256; ++i) {
    // ImageData is RGBA in memory, so as a little-endian word it reads ABGR.
    colours[i] = (0xff000000 | (eight(palette[3 * i + 2]) << 16) | (eight(palette[3 * i + 1]) << 8) |
                  eight(palette[3 * i])) >>> 0;
  }
  for (let i = 0; i < Width * Height; ++i) rgba[i] = colours[pixels[i]];
  screen2d.putImageData(image, 0, 0);
}

// One run of the show: the frames made and not yet shown, and the sound on its way to the speakers.
class Run {
  constructor(audio, node) {
    this.audio = audio;  // null: no sound device, the clock is the page's own
    this.node = node;
    this.rate = audio ? audio.sampleRate : SampleRate;
    this.pending = [];  // {n, pixels, palette}, oldest first
    this.sound = [];  // Int16Array pieces not yet sent to the audio thread
    this.heard = 0;
    this.nonZero = 0;
    this.hash = 0;
    this.newest = 0;  // the newest frame the show has made
    this.shown = 0;
    this.framesShown = 0;
    this.stopping = false;
    this.over = false;  // the show has returned
    this.done = false;  // and its last frame has been shown
    this.failure = null;
    this.startedAt = performance.now();
    if (node) {
      node.port.onmessage = (e) => {
        this.heard = e.data.played;
        this.nonZero = e.data.nonZero;
        this.hash = e.data.hash;
      };
    }
  }

  // Called by the show (through Module.page).
  putFrame(n, pixels, palette) {
    this.pending.push({ n, pixels: pixels.slice(), palette: palette.slice() });
    this.newest = n;
  }
  queueSound(samples) {
    if (this.node) this.sound.push(samples.slice());
  }
  flushSound() {
    // After a stop nothing more is heard, whatever the shutdown still makes.
    if (this.stopping) this.sound = [];
    if (!this.sound.length) return;
    let length = 0;
    for (const s of this.sound) length += s.length;
    const chunk = new Int16Array(length);
    let at = 0;
    for (const s of this.sound) {
      chunk.set(s, at);
      at += s.length;
    }
    this.sound = [];
    this.node.port.postMessage(chunk, [chunk.buffer]);
  }
  soundFramesHeard() {
    if (this.node) return this.heard;
    return Math.floor(((performance.now() - this.startedAt) * this.rate) / 1000);
  }
  stopRequested() {
    return this.stopping;
  }

  // On each animation frame: the newest frame whose time has come, if it is not on screen yet.
  showDue() {
    const due = framesDue(this.soundFramesHeard(), this.rate);
    let frame = null;
    while (this.pending.length && this.pending[0].n <= due) frame = this.pending.shift();
    if (frame) {
      drawFrame(frame.pixels, frame.palette);
      this.shown = frame.n;
      ++this.framesShown;
    }
  }
  finished() {
    return this.over && this.pending.length === 0;
  }
}

let module = null;
let audio = null;
let run = null;

async function openAudio() {
  try {
    if (!audio) {
      audio = new AudioContext({ sampleRate: SampleRate, latencyHint: 'interactive' });
      await audio.audioWorklet.addModule('sound_worklet.js');
    }
    await audio.resume();
    const node = new AudioWorkletNode(audio, 'show-sound', { numberOfInputs: 0, outputChannelCount: [2] });
    node.connect(audio.destination);
    return node;
  } catch (e) {
    console.warn('mode13: no sound (' + e + '): the show runs on the page clock');
    audio = null;
    return null;
  }
}

function animate() {
  if (!run) return;
  run.showDue();
  if (run.finished()) {
    statusLine.textContent = run.failure ? 'Failed: ' + run.failure : run.stopping ? 'Stopped' : 'The end';
    startButton.textContent = 'Start';
    startButton.disabled = false;
    if (run.node) run.node.disconnect();
    run.done = true;
    return;
  }
  statusLine.textContent = 'Frame ' + run.shown;
  requestAnimationFrame(animate);
}

async function start() {
  startButton.disabled = true;
  const node = await openAudio();
  run = new Run(node ? audio : null, node);
  module.page = run;
  startButton.textContent = 'Stop';
  startButton.disabled = false;
  requestAnimationFrame(animate);
  const thisRun = run;
  try {
    await module.ccall('mode13_play', 'number', ['number'], [thisRun.rate], { async: true });
  } catch (e) {
    thisRun.failure = String(e);
    throw e;
  } finally {
    thisRun.over = true;
  }
}

function stop() {
  run.stopping = true;
  run.pending = [];
  if (run.node) run.node.port.postMessage('drop');
  startButton.disabled = true;
}

startButton.addEventListener('click', () => {
  if (run && !run.done) stop();
  else start();
});

// The stage alone goes fullscreen; Escape or a double click on it comes back.
function toggleFullscreen() {
  const stage = document.getElementById('stage');
  if (document.fullscreenElement) document.exitFullscreen();
  else stage.requestFullscreen().catch((e) => console.warn('mode13: no fullscreen: ' + e));
}
fullscreenButton.addEventListener('click', toggleFullscreen);
document.getElementById('stage').addEventListener('dblclick', toggleFullscreen);

// The test hook: frame n rendered headless as fast as the machine runs, with no pacing and no sound.
function renderFrame(n) {
  const at = module._mode13_render_frame(n);
  if (!at) return null;
  const bytes = module.HEAPU8;
  return {
    pixels: bytes.slice(at, at + Width * Height),
    palette: bytes.slice(at + Width * Height, at + Width * Height + 768),
  };
}

function state() {
  return {
    audio: audio ? audio.state : 'none',
    sampleRate: run ? run.rate : 0,
    soundFramesHeard: run ? run.soundFramesHeard() : 0,
    nonZeroSamples: run ? run.nonZero : 0,
    soundHash: run ? run.hash : 0,
    framesShown: run ? run.framesShown : 0,
    frameOnScreen: run ? run.shown : 0,
    newestFrameMade: run ? run.newest : 0,
    over: run ? run.finished() : false,
  };
}

window.mode13 = {
  ready: createMode13().then((m) => {
    module = m;
    startButton.disabled = false;
    statusLine.textContent = 'Ready';
    // ?frame=N shows frame N straight away, without the show's pacing.
    const wanted = Number(new URLSearchParams(location.search).get('frame'));
    if (wanted > 0) {
      const frame = renderFrame(wanted);
      if (frame) drawFrame(frame.pixels, frame.palette);
      statusLine.textContent = frame ? 'Frame ' + wanted : 'No frame ' + wanted;
    }
  }),
  renderFrame,
  state,
};
