// The page: records the show once in the background as soon as it loads (far faster than it plays),
// and plays it from the recording after the click that browsers require for sound. The audio thread
// plays the recorded samples from the player's position and counts what it has played, which is the
// clock the picture follows; pause, seek, step and loop are reads of the recording at a new
// position, so every frame and sample is the native program's. window.mode13 is the hook for tests.
'use strict';

const SampleRate = 48000;  // the machine's sound rate, as in the native host
const DotClock = 25175000;  // the VGA dot clock; a frame is 800 x 449 dots
const DotsPerFrame = 359200;
const Width = 320;
const Height = 200;
const Frames = 3466;
// The scenes and their first frames, as the native window has them.
const Scenes = [['title', 1], ['text page 1', 1231], ['picture', 1421], ['text page 2', 1701],
  ['large mesh', 1901], ['text page 3', 2201], ['small mesh', 2401]];
const SceneRestartFrames = 140;  // past this far into a scene, "previous scene" goes to its start
const AheadSeconds = 0.2;  // sound sent to the audio thread ahead of what it has played
const IdleMs = 2000;  // the bar and the pointer hide after this long without movement in fullscreen

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const screen2d = canvas.getContext('2d');
const image = screen2d.createImageData(Width, Height);
const rgba = new Uint32Array(image.data.buffer);
const previewCanvas = $('preview-screen');
const preview2d = previewCanvas.getContext('2d');
const previewImage = preview2d.createImageData(Width, Height);

// Frame n is on screen while its sound plays: from retrace n - 1 to retrace n. The products stay
// below 2^53 for the show's length, so the divisions are exact.
const firstSoundOf = (n, rate) => (n <= 1 ? 0 : Math.ceil(((n - 1) * DotsPerFrame * rate) / DotClock));
const frameHeardAt = (s, rate) => 1 + Math.floor((Math.max(0, s) * DotClock) / (rate * DotsPerFrame));
const sceneOf = (n) => {
  let i = 0;
  while (i + 1 < Scenes.length && Scenes[i + 1][1] <= n) ++i;
  return i;
};
function clockText(soundFrames, rate) {
  const tenths = Math.round((soundFrames * 10) / rate);
  return `${Math.floor(tenths / 600)}:${String(Math.floor(tenths / 10) % 60).padStart(2, '0')}.${tenths % 10}`;
}

function paint(target, img, pixels, palette) {
  const words = new Uint32Array(img.data.buffer);
  const colours = new Uint32Array(256);
  const eight = (v) => Math.floor((v * 255 + 31) / 63);
  for (let i = 0; i < 256; ++i) {
    // ImageData is RGBA in memory, so as a little-endian word it reads ABGR.
    colours[i] = (0xff000000 | (eight(palette[3 * i + 2]) << 16) | (eight(palette[3 * i + 1]) << 8) |
                  eight(palette[3 * i])) >>> 0;
  }
  for (let i = 0; i < Width * Height; ++i) words[i] = colours[pixels[i]];
  target.putImageData(img, 0, 0);
}

let module = null;
let audio = null;  // the AudioContext, made at load (suspended until the click)
let node = null;  // its worklet, once started
let gain = null;
let recordingDone = null;

// The player: a position in sound frames, kept as the start of the current stretch (`base`, set by
// each seek) plus what the audio thread has played of it since.
const player = {
  rate: SampleRate,
  started: false,
  paused: true,
  ended: false,
  loop: false,
  muted: false,
  volume: 100,
  generation: 0,
  base: 0,
  sent: 0,  // sound frames sent to the audio thread since the seek
  played: 0,  // of them, played
  hash: 0x811c9dc5,
  nonZero: 0,
  clockFrom: 0,  // without an audio thread: performance.now() when the stretch began playing
  shown: 0,  // the frame on the canvas
  framesShown: 0,
};

const soundLength = () => (module ? module._mode13_sound_length() : 0);
const position = () => player.base + player.played;
const frameNow = () => Math.min(Frames, frameHeardAt(position(), player.rate));

function recordedFrame(n) {
  const at = module && module._mode13_frame(n);
  if (!at) return null;
  const bytes = module.HEAPU8;
  return { pixels: bytes.subarray(at, at + Width * Height), palette: bytes.subarray(at + Width * Height, at + Width * Height + 768) };
}

function showFrame(n) {
  if (n === player.shown) return;
  const f = recordedFrame(n);
  if (!f) return;
  paint(screen2d, image, f.pixels, f.palette);
  player.shown = n;
  ++player.framesShown;
}

// Sends the recorded sound from the position on, up to a little ahead of what has been played.
function feed() {
  if (!node || player.paused) return;
  const ahead = Math.ceil(AheadSeconds * player.rate);
  while (player.sent - player.played < ahead) {
    const from = player.base + player.sent;
    const want = Math.min(4096, ahead - (player.sent - player.played));
    const at = module._mode13_sound(from, want);
    const got = module._mode13_sound_copied();
    if (!got) break;
    const samples = new Int16Array(module.HEAP16.buffer, at, 2 * got).slice();
    node.port.postMessage({ type: 'sound', generation: player.generation, samples }, [samples.buffer]);
    player.sent += got;
  }
}

function tickClock() {
  if (node || player.paused) return;
  // No audio thread: the page's clock stands in, only as far as the recording has come.
  const elapsed = Math.floor(((performance.now() - player.clockFrom) * player.rate) / 1000);
  player.played = Math.min(elapsed, module._mode13_sound_recorded() - player.base);
}

function seekToFrame(n) {
  n = Math.max(1, Math.min(Frames, n));
  player.generation += 1;
  player.base = firstSoundOf(n, player.rate);
  player.sent = player.played = 0;
  player.hash = 0x811c9dc5;
  player.nonZero = 0;
  player.ended = false;
  player.clockFrom = performance.now();
  if (node) node.port.postMessage({ type: 'seek', generation: player.generation });
  showFrame(n);
  feed();
  updateBar(true);
}
const seekBySeconds = (s) => seekToFrame(Math.min(Frames, frameHeardAt(position() + s * player.rate, player.rate)));

function setPaused(paused) {
  if (player.ended && !paused) seekToFrame(1);
  player.paused = paused;
  if (!paused) player.clockFrom = performance.now() - (player.played * 1000) / player.rate;
  if (node) node.port.postMessage({ type: 'pause', paused });
  feed();
  updateBar(true);
}
function step(by) {
  setPaused(true);
  seekToFrame(frameNow() + by);
}
function scene(by) {
  const now = frameNow();
  let i = sceneOf(now);
  if (by > 0) return seekToFrame(i + 1 < Scenes.length ? Scenes[i + 1][1] : Frames);
  if (now - Scenes[i][1] < SceneRestartFrames && i > 0) --i;
  seekToFrame(Scenes[i][1]);
}
function setVolume(v) {
  player.volume = Math.max(0, Math.min(100, v));
  $('volume').value = String(player.volume);
  applyGain();
}
function toggleMute() {
  player.muted = !player.muted;
  applyGain();
}
function applyGain() {
  if (gain) gain.gain.value = player.muted ? 0 : player.volume / 100;
  // The speaker's waves give way to a cross while nothing is heard.
  const silent = player.muted || player.volume === 0;
  $('mute').querySelector('path:last-child').setAttribute('d', silent ? 'M15 9l6 6M21 9l-6 6' : 'M15.5 8.5a5 5 0 0 1 0 7M18 6a8.5 8.5 0 0 1 0 12');
  $('mute').setAttribute('aria-pressed', String(player.muted));
}
function toggleLoop() {
  player.loop = !player.loop;
  $('loop').setAttribute('aria-pressed', String(player.loop));
}

// The address carries the moment: t just after the frame's start, so it names that frame again.
let lastAddressAt = 0;
let lastAddressFrame = 0;
function updateAddress(force) {
  const now = performance.now();
  const n = frameNow();
  if (n === lastAddressFrame || (!force && !player.paused && now - lastAddressAt < 1000)) return;
  lastAddressAt = now;
  lastAddressFrame = n;
  const t = Math.ceil((((n - 1) * DotsPerFrame) / DotClock) * 100 + 1e-9) / 100;
  const params = new URLSearchParams(location.search);
  params.delete('frame');
  params.set('t', t.toFixed(2));
  history.replaceState(null, '', `${location.pathname}?${params}`);
}

function updateBar(force) {
  const n = frameNow();
  $('time').textContent = `${clockText(position(), player.rate)} / ${clockText(soundLength() || Frames * DotsPerFrame * player.rate / DotClock, player.rate)}`;
  $('progress').style.width = `${(100 * (n - 1)) / (Frames - 1)}%`;
  $('timeline').setAttribute('aria-valuenow', String(n));
  $('timeline').setAttribute('aria-valuetext', `${clockText(position(), player.rate)}, ${Scenes[sceneOf(n)][0]}`);
  const playing = player.started && !player.paused;
  $('play').innerHTML = playing ? '&#10074;&#10074;' : '&#9654;';
  $('play').setAttribute('aria-label', playing ? 'Pause' : 'Play');
  if (player.started) updateAddress(force);
}

function animate() {
  if (player.started) {
    tickClock();
    if (!player.paused && position() >= soundLength() && soundLength() > 0) {
      if (player.loop) seekToFrame(1);
      else {
        player.ended = true;
        setPaused(true);
      }
    }
    feed();
    showFrame(frameNow());
    updateBar(false);
  }
  requestAnimationFrame(animate);
}

async function openAudio() {
  if (!audio) return null;
  try {
    await audio.resume();
    const n = new AudioWorkletNode(audio, 'show-sound', { numberOfInputs: 0, outputChannelCount: [2] });
    gain = audio.createGain();
    n.connect(gain).connect(audio.destination);
    n.port.onmessage = (e) => {
      if (e.data.generation !== player.generation) return;
      player.played = e.data.played;
      player.nonZero = e.data.nonZero;
      player.hash = e.data.hash;
    };
    return n;
  } catch (e) {
    console.warn('mode13: no sound (' + e + '): the show runs on the page clock');
    return null;
  }
}

// The moment the address names: ?t=31.4 (seconds) or ?frame=2000.
function startFrame() {
  const q = new URLSearchParams(location.search);
  const frame = Number(q.get('frame'));
  if (frame >= 1) return Math.min(Frames, Math.floor(frame));
  const t = Number(q.get('t'));
  if (t > 0) return Math.min(Frames, frameHeardAt(Math.round(t * player.rate), player.rate));
  return 1;
}

async function start() {
  if (player.started) return;
  $('poster-play').disabled = true;
  node = await openAudio();
  applyGain();
  player.started = true;
  $('poster').hidden = true;
  const from = startFrame();
  seekToFrame(from);
  setPaused(false);
  $('play').focus();
}

function togglePlay() {
  if (!player.started) return start();
  setPaused(!player.paused);
}

// The player alone goes fullscreen; the bar hides when the pointer rests and comes back on movement.
function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else $('player').requestFullscreen().catch((e) => console.warn('mode13: no fullscreen: ' + e));
}
let idleTimer = 0;
function wake() {
  $('player').classList.remove('idle');
  clearTimeout(idleTimer);
  if (document.fullscreenElement) idleTimer = setTimeout(() => $('player').classList.add('idle'), IdleMs);
}
document.addEventListener('fullscreenchange', wake);
for (const type of ['mousemove', 'touchstart', 'keydown']) document.addEventListener(type, wake, { passive: true });

function screenshot() {
  const n = player.shown || frameNow();
  canvas.toBlob((blob) => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = `mode13-frame-${String(n).padStart(5, '0')}.png`;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }, 'image/png');
}

// The timeline: a click or a drag seeks; the frame under the pointer shows above it.
const timeline = $('timeline');
const frameAtX = (x) => {
  const r = timeline.getBoundingClientRect();
  return 1 + Math.round(Math.max(0, Math.min(1, (x - r.left) / r.width)) * (Frames - 1));
};
function showPreview(x) {
  const n = frameAtX(x);
  const f = recordedFrame(n);
  const r = timeline.getBoundingClientRect();
  const box = $('preview');
  box.hidden = false;
  box.style.left = `${Math.max(82, Math.min(r.width - 82, x - r.left))}px`;
  $('preview-time').textContent = `${clockText(firstSoundOf(n, player.rate), player.rate)} · ${Scenes[sceneOf(n)][0]}`;
  if (f) paint(preview2d, previewImage, f.pixels, f.palette);
  // The on-screen frame was the reader's last; reading another moved it, so it is read again.
  player.shown = 0;
  if (player.started) showFrame(frameNow());
}
let dragging = false;
timeline.addEventListener('pointerdown', (e) => {
  if (!player.started) return;
  dragging = true;
  timeline.setPointerCapture(e.pointerId);
  seekToFrame(frameAtX(e.clientX));
  showPreview(e.clientX);
});
timeline.addEventListener('pointermove', (e) => {
  if (dragging) seekToFrame(frameAtX(e.clientX));
  if (module) showPreview(e.clientX);
});
const endDrag = () => {
  dragging = false;
};
timeline.addEventListener('pointerup', endDrag);
timeline.addEventListener('pointercancel', endDrag);
timeline.addEventListener('pointerleave', () => {
  if (!dragging) $('preview').hidden = true;
});

for (const [i, [name, first]] of Scenes.entries()) {
  if (i === 0) continue;
  const mark = document.createElement('span');
  mark.style.left = `${(100 * (first - 1)) / (Frames - 1)}%`;
  mark.title = name;
  mark.dataset.scene = name;
  $('scenes').appendChild(mark);
}

$('poster-play').addEventListener('click', start);
$('play').addEventListener('click', togglePlay);
$('mute').addEventListener('click', toggleMute);
$('volume').addEventListener('input', (e) => setVolume(Number(e.target.value)));
$('loop').addEventListener('click', toggleLoop);
$('shot').addEventListener('click', screenshot);
$('fullscreen').addEventListener('click', toggleFullscreen);
canvas.addEventListener('dblclick', toggleFullscreen);
canvas.addEventListener('click', () => player.started && togglePlay());

// The window's keys, where a browser lets a page have them (Escape leaves fullscreen by itself).
document.addEventListener('keydown', (e) => {
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  if (e.target === $('volume') && e.key.startsWith('Arrow')) return;
  const act = {
    ' ': togglePlay, k: togglePlay, p: togglePlay,
    ArrowLeft: () => seekBySeconds(e.shiftKey ? -1 : -5), ArrowRight: () => seekBySeconds(e.shiftKey ? 1 : 5),
    j: () => seekBySeconds(-10), l: () => seekBySeconds(10),
    ',': () => step(-1), '.': () => step(1),
    Home: () => seekToFrame(1), PageUp: () => scene(-1), PageDown: () => scene(1),
    f: toggleFullscreen, m: toggleMute, 9: () => setVolume(player.volume - 10), 0: () => setVolume(player.volume + 10),
  }[e.key];
  if (!act) return;
  if (!player.started && act !== togglePlay) return;
  e.preventDefault();
  act();
});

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
    sampleRate: player.rate,
    started: player.started,
    paused: player.paused,
    ended: player.ended,
    loop: player.loop,
    frameOnScreen: player.shown,
    position: position(),
    base: player.base,
    soundFramesHeard: player.played,
    nonZeroSamples: player.nonZero,
    soundHash: player.hash,
    framesShown: player.framesShown,
    framesRecorded: module ? module._mode13_frames_recorded() : 0,
    soundLength: soundLength(),
  };
}

function makeAudio() {
  try {
    audio = new AudioContext({ sampleRate: SampleRate, latencyHint: 'interactive' });
    player.rate = audio.sampleRate;
    return audio.audioWorklet.addModule('sound_worklet.js').catch((e) => {
      console.warn('mode13: no sound (' + e + ')');
      audio = null;
    });
  } catch (e) {
    console.warn('mode13: no sound (' + e + '): the show runs on the page clock');
    audio = null;
    return Promise.resolve();
  }
}

window.mode13 = {
  ready: Promise.all([createMode13(), makeAudio()]).then(([m]) => {
    module = m;
    // The recording starts at once: the poster shows the start frame as soon as it is there.
    recordingDone = module.ccall('mode13_record', 'number', ['number'], [player.rate], { async: true });
    const wanted = startFrame();
    const poster = () => {
      if (player.started) return;
      if (module._mode13_frames_recorded() >= wanted) showFrame(wanted);
      else requestAnimationFrame(poster);
    };
    poster();
    $('poster-play').disabled = false;
    $('status').textContent = '';
    updateBar(false);
    requestAnimationFrame(animate);
  }),
  recorded: () => recordingDone,
  renderFrame,
  // The frame on the canvas as the recording holds it: its number, indices and palette.
  frameOnScreen: () => {
    const f = recordedFrame(player.shown);
    return f && { n: player.shown, pixels: Array.from(f.pixels), palette: Array.from(f.palette) };
  },
  seekToFrame,
  setPaused,
  state,
};
