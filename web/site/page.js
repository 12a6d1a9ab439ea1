// The page: the show's module (mode13.wasm) records the show in a worker as soon as the page loads,
// far faster than it plays; the page keeps a copy of the recording to draw from, and the audio thread
// runs the live player (mode13-sound.wasm) with the show's sound, which is the clock the picture
// follows. What the page knows of the show (its scenes, its length, its keys, its player's actions)
// comes from the module; the page draws, feeds the audio thread and handles the browser.
// window.mode13 is the hook for tests.
'use strict';

const SampleRate = 48000;  // the machine's sound rate, as in the native program
const Width = 320;
const Height = 200;
const IdleMs = 2000;  // the bar and the pointer hide after this long without movement in fullscreen
const PosterFrame = 1501;  // the frame the media controls show: the picture, whole

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const screen2d = canvas.getContext('2d');
const frameCanvas = document.createElement('canvas');  // the frame at 320 x 200, as it is
frameCanvas.width = Width;
frameCanvas.height = Height;
const frame2d = frameCanvas.getContext('2d');
const frameImage = frame2d.createImageData(Width, Height);
// The frame on screen as indices and palette while the study view is open, for its pixel under the
// pointer; and the marks of the pixels that changed, drawn over it when asked.
const shownPixels = new Uint8Array(Width * Height);
const shownPalette = new Uint8Array(768);
const marksCanvas = document.createElement('canvas');
marksCanvas.width = Width;
marksCanvas.height = Height;
const marks2d = marksCanvas.getContext('2d');
const marksImage = marks2d.createImageData(Width, Height);
const previewCanvas = $('preview-screen');
const preview2d = previewCanvas.getContext('2d');
const previewImage = preview2d.createImageData(Width, Height);

let module = null;  // the show's module on this thread: the copy of the recording, the tables
let tables = null;  // frames, soundLength, rate, scenes, actions, keys, help
let audio = null;
let node = null;  // the audio thread's player
let worker = null;
let failed = false;
let ready = false;  // playing can start
let wantPlay = false;  // a click came before that
let started = false;
let recordedMs = 0;
let mutedMs = 0;  // how long the worker took to make the last sound without some channels
let onRecorded = null;
const recordingDone = new Promise((resolve) => { onRecorded = resolve; });
let onReady = null;
const readyPromise = new Promise((resolve) => { onReady = resolve; });
const viewWaiters = [];

// The player as the audio thread last told it, and what it played since its position last jumped.
let view = { frame: 1, position: 0, paused: true, muted: false, loop: false, ended: false, volume: 100,
             base: 0, played: 0, hash: 0x811c9dc5, nonZero: 0, soundMuted: 0 };
let shown = 0;  // the frame on the canvas (0: none)
let framesShown = 0;
let startFrame = 1;

// ---- Failures: one plain message on the poster, saying what to do.

function fail(text) {
  if (failed) return;
  failed = true;
  $('player').classList.add('failed');
  $('poster').hidden = false;
  $('message').textContent = text;
  $('message').hidden = false;
  $('poster-play').hidden = true;
  $('spinner').hidden = true;
  $('status').textContent = '';
  if (worker) worker.terminate();
  if (audio) audio.close().catch(() => {});
}
const reloadHelp = 'Reload the page; if that does not help, the site is missing files (whoever publishes it: copy the whole folder).';

// Fetches and compiles a module, telling a missing file and a wrong type apart.
async function compile(file) {
  let response;
  try {
    response = await fetch(file);
  } catch (e) {
    throw new Error(`The show could not load: ${file} did not come (${e.message}). Check the connection and reload the page.`);
  }
  if (!response.ok) {
    throw new Error(`The show could not load: the server answered "${response.status} ${response.statusText}" for ${file}. ${reloadHelp}`);
  }
  const type = (response.headers.get('Content-Type') || '').split(';')[0].trim();
  if (type !== 'application/wasm') {
    throw new Error(`The show could not load: the server sent ${file} as "${type || 'no type'}", and browsers run WebAssembly only when it comes as "application/wasm". Whoever publishes the site: serve .wasm files as application/wasm.`);
  }
  try {
    return await WebAssembly.compileStreaming(response);
  } catch (e) {
    throw new Error(`The show could not load: ${file} is damaged (${e.message}). ${reloadHelp}`);
  }
}

// ---- The frames.

const eight = (v) => Math.floor((v * 255 + 31) / 63);
function paint(target, img, pixels, palette) {
  const words = new Uint32Array(img.data.buffer);
  const colours = new Uint32Array(256);
  for (let i = 0; i < 256; ++i) {
    // ImageData is RGBA in memory, so as a little-endian word it reads ABGR.
    colours[i] = (0xff000000 | (eight(palette[3 * i + 2]) << 16) | (eight(palette[3 * i + 1]) << 8) |
                  eight(palette[3 * i])) >>> 0;
  }
  for (let i = 0; i < Width * Height; ++i) words[i] = colours[pixels[i]];
  target.putImageData(img, 0, 0);
}

const framesRecorded = () => (module ? module._mode13_frames_recorded() : 0);
// Frame n of the page's recording, or null where it has not come: its pixels are the frame reader's,
// valid until the next frame is read, so every caller uses them at once.
function recordedFrame(n) {
  const at = module && module._mode13_frame(n);
  if (!at) return null;
  const palette = module._mode13_palette(n);
  const bytes = module.HEAPU8;
  return { pixels: bytes.subarray(at, at + Width * Height), palette: bytes.subarray(palette, palette + 768) };
}

// The canvas holds the frame at whole scales (nearest neighbour), as large as fits in its box; the
// browser then scales that smoothly by less than one whole step, which blends only the seams.
function fitCanvas(width, height) {
  const kx = Math.max(1, Math.floor(width / Width));
  const ky = Math.max(1, Math.floor(height / Height));
  if (canvas.width === kx * Width && canvas.height === ky * Height) return;
  canvas.width = kx * Width;
  canvas.height = ky * Height;
  blit();
}
function blit() {
  screen2d.imageSmoothingEnabled = false;
  if (shown) {
    screen2d.drawImage(frameCanvas, 0, 0, canvas.width, canvas.height);
    if (studyOpen && markChanges) screen2d.drawImage(marksCanvas, 0, 0, canvas.width, canvas.height);
  } else {
    screen2d.fillStyle = '#000';
    screen2d.fillRect(0, 0, canvas.width, canvas.height);
  }
}
new ResizeObserver((entries) => {
  const e = entries[0];
  const box = e.devicePixelContentBoxSize && e.devicePixelContentBoxSize[0];
  if (box) fitCanvas(box.inlineSize, box.blockSize);
  else fitCanvas(e.contentRect.width * devicePixelRatio, e.contentRect.height * devicePixelRatio);
}).observe(canvas);

// Shows frame n, or, where the recording has not come yet, nothing and the spinner: never an old
// frame under a new time.
function showFrame(n) {
  const f = n === shown ? null : recordedFrame(n);
  if (n !== shown) {
    if (f) {
      paint(frame2d, frameImage, f.pixels, f.palette);
      shown = n;
      ++framesShown;
      if (studyOpen) studyScreen(f);
    } else {
      shown = 0;
    }
    blit();
  }
  $('spinner').hidden = shown === n || failed;
}

// ---- The player on the audio thread.

// Each command is numbered; the audio thread's word on the player names the last it has taken, so
// a word that left before the latest command is not taken for its outcome.
let commands = 0;
const send = (message) => node && node.port.postMessage({ ...message, seq: ++commands });
function act(name) {
  const action = tables.actions[name];
  if (action !== undefined) send({ type: 'action', action });
}
function seekToFrame(n) {
  n = Math.max(1, Math.min(tables.frames, Math.round(n)));
  send({ type: 'seek', frame: n });
  // The frame is known at once; the audio thread's word follows.
  view = { ...view, frame: n, position: module._mode13_first_sound_of(n), ended: false };
  if (started) showFrame(n);
  updateBar();
}
const frameAtSeconds = (s) => module._mode13_frame_heard_at(Math.max(0, Math.round(s * tables.rate)));
const nextView = () => new Promise((resolve) => viewWaiters.push(resolve));

function received(m) {
  if (m.type !== 'view' || m.seq < commands) return;
  const wasPaused = view.paused;
  const soundWas = view.soundMuted;
  view = m;
  if (view.soundMuted !== soundWas) drawSoundNote();
  // Playing, the picture is drawn with the browser's frames; paused, a step shows at once.
  if (started && view.paused) showFrame(view.frame);
  if (view.paused !== wasPaused) wake();
  updateBar();
  updateMediaSession();
  while (viewWaiters.length) viewWaiters.shift()(view);
  checkReady();
}

// ---- The bar.

const clockText = (soundFrames) => module.UTF8ToString(module._mode13_clock_text(soundFrames));
const sceneOf = (n) => {
  let i = 0;
  while (i + 1 < tables.scenes.length && tables.scenes[i + 1][1] <= n) ++i;
  return tables.scenes[i][0];
};
const fraction = (n) => (n - 1) / (tables.frames - 1);

// The bar is written 70 times a second while the show plays: only what changed is touched.
const written = new Map();
function write(id, what, value) {
  const key = `${id} ${what}`;
  if (written.get(key) === value) return;
  written.set(key, value);
  const el = $(id);
  if (what === 'text') el.textContent = value;
  else if (what === 'html') el.innerHTML = value;
  else if (what === 'value') el.value = value;
  else if (what.startsWith('style.')) el.style[what.slice(6)] = value;
  else el.setAttribute(what, value);
}
const SpeakerWaves = 'M15.5 8.5a5 5 0 0 1 0 7M18 6a8.5 8.5 0 0 1 0 12';
const SpeakerCross = 'M15 9l6 6M21 9l-6 6';

function updateBar() {
  if (!tables) return;
  const n = view.frame;
  const time = clockText(view.position);
  write('time', 'text', `${time} / ${clockText(tables.soundLength)}`);
  const recorded = Math.max(1, framesRecorded());
  write('progress', 'style.width', `${100 * fraction(n)}%`);
  write('recorded', 'style.width', `${100 * fraction(recorded)}%`);
  // Past what is recorded (a seek ahead, waiting), the way there shows dim.
  const there = n > recorded ? `${(100 * fraction(recorded)) / fraction(n)}%` : '100%';
  write('progress', 'style.background', `linear-gradient(to right, #3cc ${there}, #277 ${there})`);
  write('timeline', 'aria-valuenow', String(n));
  write('timeline', 'aria-valuetext', `${time}, ${sceneOf(n)}`);
  const playing = started && !view.paused && !view.ended;
  write('play', 'html', playing ? '&#10074;&#10074;' : '&#9654;');
  write('play', 'aria-label', playing ? 'Pause' : 'Play');
  write('mute', 'aria-pressed', String(view.muted));
  const silent = view.muted || view.volume === 0;
  if (written.get('mute waves') !== silent) {
    written.set('mute waves', silent);
    $('mute').querySelector('path:last-child').setAttribute('d', silent ? SpeakerCross : SpeakerWaves);
  }
  write('volume', 'value', String(view.volume));
  write('loop', 'aria-pressed', String(view.loop));
  if (!$('clock').hidden) write('clock', 'text', `${time} · frame ${n} · ${sceneOf(n)}`);
  if (started) updateAddress();
  askStudy();
}

// The address carries the moment: t just after the frame's start, so it names that frame again.
let addressAt = 0;
let addressFrame = 0;
function updateAddress() {
  const n = view.frame;
  const now = performance.now();
  if (n === addressFrame || (!view.paused && now - addressAt < 1000)) return;
  addressAt = now;
  addressFrame = n;
  const t = Math.ceil((module._mode13_first_sound_of(n) / tables.rate) * 100 + 1e-9) / 100;
  const params = new URLSearchParams(location.search);
  params.delete('frame');
  params.set('t', t.toFixed(2));
  history.replaceState(null, '', `${location.pathname}?${params}`);
}

// The moment the address names: ?t=31.4, ?t=31.4s, ?t=1:30 (or 1:02:03), #t= the same, ?frame=2000.
function seconds(text) {
  if (!text) return null;
  let m = /^(\d+(?:\.\d*)?)s?$/.exec(text);
  if (m) return Number(m[1]);
  m = /^(?:(\d+):)?(\d+):(\d+(?:\.\d*)?)$/.exec(text);
  if (m) return Number(m[1] || 0) * 3600 + Number(m[2]) * 60 + Number(m[3]);
  m = /^(?:(\d+)h)?(?:(\d+)m)?(?:(\d+(?:\.\d*)?)s)?$/.exec(text);
  if (m && (m[1] || m[2] || m[3])) return Number(m[1] || 0) * 3600 + Number(m[2] || 0) * 60 + Number(m[3] || 0);
  return null;
}
function addressFrameOf() {
  const query = new URLSearchParams(location.search);
  const hash = new URLSearchParams(location.hash.slice(1));
  const frame = Number(query.get('frame') || hash.get('frame'));
  if (frame >= 1) return Math.min(tables.frames, Math.floor(frame));
  const t = seconds(query.get('t') ?? hash.get('t'));
  if (t !== null) return Math.min(tables.frames, frameAtSeconds(t));
  return 1;
}

// ---- Playing.

function checkReady() {
  if (ready || failed || !node || !tables) return;
  if (framesRecorded() < startFrame) return;
  ready = true;
  $('poster-play').classList.remove('loading');
  $('poster-play').setAttribute('aria-label', 'Play');
  // The poster shows the frame the show starts at, dimmed under it.
  if (!started) showFrame(startFrame);
  $('status').textContent = '';
  onReady();
  if (wantPlay) start();
}

function start() {
  if (started || failed) return;
  if (!ready) {
    // Kept until playing can start.
    wantPlay = true;
    if (audio) audio.resume().catch(() => {});
    $('status').textContent = 'It starts as soon as it has loaded…';
    return;
  }
  started = true;
  audio.resume().catch(() => {});
  $('poster').hidden = true;
  act('pause');
  showFrame(view.frame);
  $('play').focus();
}

function togglePlay() {
  if (!started) return start();
  act('pause');
}

// ---- The study view: the machine at the frame on screen, as the worker's recording keeps it.

const StudyEveryMs = 100;  // at most ten answers a second while the show plays
let studyOpen = false;
let studyAsked = 0;  // the frame asked for and not answered yet (0: none)
let studyShown = 0;  // the frame the panel shows
let studyAt = 0;
let studyTimer = 0;
let studyState = null;  // the state shown, for the test hook
let studyRows = null;  // the rows around the one read last, with the frames they are read at
let muteWanted = 0;  // the channels asked to be left out of the sound (bit c - 1 for channel c)
let muteFailed = false;

const el = (tag, className, text) => {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
};
const hex = (v, digits) => v.toString(16).toUpperCase().padStart(digits, '0');
const colourText = (r, g, b) => `#${[r, g, b].map((v) => hex(eight(v), 2)).join('')}`;

function toggleStudy(open = !studyOpen) {
  studyOpen = open;
  $('study').hidden = !open;
  $('player').classList.toggle('studying', open);
  $('study-button').setAttribute('aria-pressed', String(open));
  if (open) askStudy();
  // The Screen panel takes the frame on screen from now on; its marks come and go with the view.
  const f = open && shown ? recordedFrame(shown) : null;
  if (f) studyScreen(f);
  blit();
}

// Asks the worker for the frame on screen, once the last answer is in and not sooner than
// StudyEveryMs after it.
function askStudy() {
  if (!studyOpen || !worker || studyAsked || view.frame === studyShown) return;
  const wait = studyAt + StudyEveryMs - performance.now();
  if (wait > 0) {
    if (!studyTimer) studyTimer = setTimeout(() => { studyTimer = 0; askStudy(); }, wait);
    return;
  }
  studyAsked = view.frame;
  if (studyShown === 0) $('study-note').textContent = 'The machine\'s state comes once the show is recorded…';
  worker.postMessage({ frame: studyAsked });
}

function answered(m) {
  studyAsked = 0;
  studyAt = performance.now();
  if (m.json && studyOpen) {
    studyState = JSON.parse(m.json);
    studyRows = m.rows ? JSON.parse(m.rows) : null;
    studyShown = m.frame;
    drawStudy(studyState);
  }
  askStudy();
}

// A click on a channel's header leaves it out of the sound, or brings it back; with Ctrl (or ⌘) it
// plays that channel alone, or all of them again. The worker makes the sound again without them and
// the audio thread plays it from where it is; the picture stays the show's.
function clickChannel(c, alone) {
  muteChannels(module._mode13_muted_after_click(muteWanted, c, studyState.player.channels.length, alone ? 1 : 0));
}
function muteChannels(mask) {
  if (!worker || mask === muteWanted) return;
  muteWanted = mask;
  muteFailed = false;
  worker.postMessage({ mute: mask });
  drawSoundNote();
  if (studyState) drawPattern(studyState);
}
function drawSoundNote() {
  const playing = view.soundMuted || 0;
  const note = muteFailed ? 'the sound without those channels could not be made'
    : module.UTF8ToString(module._mode13_sound_note(muteWanted, playing));
  write('study-sound', 'text', note);
  $('study-sound').hidden = note === '';
}

function drawPattern(s) {
  const p = s.player;
  const head = $('study-pattern-head');
  if (head.children.length !== p.channels.length + 1) {
    const cells = [el('th', '', 'row')];
    p.channels.forEach((_, c) => {
      const th = el('th');
      const b = el('button', 'channel');
      b.dataset.channel = String(c + 1);
      b.title = 'Click: mute / unmute; Ctrl+click: solo / all again';
      b.addEventListener('click', (e) => clickChannel(c, e.ctrlKey || e.metaKey));
      th.append(b);
      cells.push(th);
    });
    head.replaceChildren(...cells);
  }
  for (const b of head.querySelectorAll('button')) {
    const muted = (muteWanted >> (Number(b.dataset.channel) - 1)) & 1;
    b.textContent = `${muted ? 'muted' : 'ch'} ${b.dataset.channel}`;
    b.setAttribute('aria-pressed', String(!!muted));
    b.setAttribute('aria-label', `Channel ${b.dataset.channel}: ${muted ? 'muted' : 'playing'}`);
  }
  const rows = studyRows && studyRows.rows ? studyRows.rows : [];
  $('study-rows').replaceChildren(...rows.map((r) => {
    const tr = el('tr', r.row === p.row ? 'current' : '');
    tr.dataset.row = String(r.row);
    const number = el('td', 'name');
    if (r.frame !== null) {
      const b = el('button', 'row', String(r.row).padStart(2, '0'));
      b.title = `Go to the moment row ${r.row} is read (frame ${r.frame})`;
      b.addEventListener('click', () => seekTo(r.frame));
      number.append(b);
    } else {
      number.textContent = String(r.row).padStart(2, '0');
      number.title = 'the show does not read this row here';
    }
    tr.append(number, ...r.cells.map((cell, c) => el('td', (muteWanted >> c) & 1 ? 'dim' : '', cell)));
    return tr;
  }));
  if (!rows.length) $('study-rows').append(Object.assign(el('tr'), { innerHTML: '<td class="dim" colspan="5">no row read yet</td>' }));
}

function drawStudy(s) {
  $('study-note').textContent = `frame ${s.frame} · ${s.time.toFixed(3)} s · ${s.scene}`;
  drawSoundNote();
  const p = s.player;
  const line = [['order', p.order], ['pattern', p.pattern], ['row', p.row], ['tick', p.tick], ['speed', p.speed], ['tempo', p.tempo]];
  $('study-player').replaceChildren(...line.map(([name, v]) => {
    const item = el('span', 'item');
    item.dataset.key = name;
    item.append(el('span', 'name', `${name} `), el('b', '', String(v)));
    return item;
  }));
  drawPattern(s);

  $('study-channels').replaceChildren(...p.channels.map((c) => {
    const row = el('tr');
    row.append(el('td', 'name', String(c.channel)), el('td', '', c.note), el('td', '', c.sample ? hex(c.sample, 2) : '..'),
               el('td', '', `${hex(c.effect, 1)}${hex(c.effect_param, 2)}`), el('td', '', String(c.volume)),
               el('td', 'dim', String(c.frequency)));
    return row;
  }));

  const voices = s.card.voices.filter((v) => v.active);
  $('study-voices-count').textContent = `${voices.length} of ${s.card.voices.length} active, ${s.card.chip_frame_rate} chip frames a second`;
  // The stopped voices past the last running one that no channel drives make one line, unless
  // every voice is asked for.
  let quiet = voices.length;
  while (!$('study-every-voice').checked && quiet > p.channels.length && !voices[quiet - 1].running) --quiet;
  const folded = quiet + 1 < voices.length ? voices.splice(quiet) : [];
  $('study-voices').replaceChildren(...voices.map((v) => {
    const row = el('tr', v.running ? '' : 'dim');
    const driven = v.voice < p.channels.length;
    const start = driven ? Math.min(p.channels[v.voice].sample_start, Number(v.loop_start)) : Number(v.loop_start);
    const end = Math.max(Number(v.loop_end), start + 1);
    const at = (x) => `${Math.max(0, Math.min(100, (100 * (Number(x) - start)) / (end - start)))}%`;
    const bar = el('span', 'bar');
    bar.title = `position ${v.position}, loop ${v.loop_start}..${v.loop_end}${driven ? `, sample from ${p.channels[v.voice].sample_start}` : ''}`;
    const loop = el('span', v.loop ? 'loop' : 'loop off');
    loop.style.left = at(v.loop_start);
    loop.style.right = `calc(100% - ${at(v.loop_end)})`;
    const mark = el('span', 'mark');
    mark.style.left = at(v.position);
    bar.append(loop, mark);
    const ramp = v.ramping ? (v.ramp_down ? ' ↓' : ' ↑') : '';
    const hz = el('td', '', String(Math.round(v.bytes_per_second)));
    hz.title = 'bytes of the sample played a second';
    row.append(el('td', 'name', String(v.voice)), el('td', driven ? '' : 'dim', driven ? String(v.voice + 1) : '–'),
               el('td', '', v.running ? 'run' : 'stop'), el('td', '', ''),
               el('td', '', String(v.frequency)), hz, el('td', '', `${v.level_db === null ? '-∞' : v.level_db.toFixed(1)} dB${ramp}`),
               el('td', '', String(v.pan)));
    row.children[3].append(bar);
    return row;
  }));
  if (folded.length) {
    const row = el('tr', 'dim');
    const what = el('td', '', 'driven by no channel, stopped');
    what.colSpan = 5;
    row.append(el('td', '', `${folded[0].voice}..${folded[folded.length - 1].voice}`), el('td', '', '–'), el('td', '', 'stop'), what);
    $('study-voices').append(row);
  }

  const before = s.frame > 1 ? module._mode13_palette(s.frame - 1) : 0;
  const swatches = $('study-palette').children;
  s.palette.forEach(([r, g, b], i) => {
    const sw = swatches[i];
    const colour = colourText(r, g, b);
    sw.style.background = colour;
    sw.title = `${i}: ${r}, ${g}, ${b} (${colour})`;
    const old = before ? module.HEAPU8.subarray(before + 3 * i, before + 3 * i + 3) : null;
    sw.classList.toggle('changed', !!old && (old[0] !== r || old[1] !== g || old[2] !== b));
  });

  $('study-accesses-count').textContent = `${s.card_accesses.length} this frame`;
  $('study-accesses').textContent = s.card_accesses.join('\n');

  for (const b of $('study-scenes').children) b.classList.toggle('current', b.dataset.scene === s.scene);
}

// The Screen panel: the pixel under the pointer on the frame on screen, and, when asked, the pixels
// that changed since the frame before marked on the picture.
let pointerAt = null;  // [x, y] in the frame, while the pointer is on the picture
let markChanges = false;
let changedPixels = -1;  // of the frame on screen, while they are marked
function drawPixel() {
  if (!studyOpen) return;
  if (!pointerAt || !shown) {
    write('study-pixel', 'text', 'Point at the picture to see its pixel.');
    $('study-pixel-swatch').style.background = 'transparent';
    return;
  }
  const [x, y] = pointerAt;
  const index = shownPixels[y * Width + x];
  const [r, g, b] = shownPalette.subarray(3 * index, 3 * index + 3);
  write('study-pixel', 'text', `x ${x}  y ${y}  index ${index}  colour ${r}, ${g}, ${b}  ${colourText(r, g, b)}`);
  $('study-pixel-swatch').style.background = colourText(r, g, b);
}
function pointAt(e) {
  const r = canvas.getBoundingClientRect();
  const x = Math.floor(((e.clientX - r.left) * Width) / r.width), y = Math.floor(((e.clientY - r.top) * Height) / r.height);
  pointerAt = x >= 0 && y >= 0 && x < Width && y < Height ? [x, y] : null;
  drawPixel();
}
canvas.addEventListener('pointermove', pointAt);
canvas.addEventListener('pointerdown', pointAt);
canvas.addEventListener('pointerleave', () => {
  pointerAt = null;
  drawPixel();
});
// The frame on screen `f` (its pixels and palette) for the Screen panel.
function studyScreen(f) {
  shownPixels.set(f.pixels);
  shownPalette.set(f.palette);
  if (markChanges) updateMarks();
  drawPixel();
}
// Marks the pixels of the frame on screen that differ from the frame before's.
function updateMarks() {
  changedPixels = -1;
  const words = new Uint32Array(marksImage.data.buffer);
  words.fill(0);
  const at = markChanges && shown > 1 ? module._mode13_frame_before(shown) : 0;
  if (at) {
    const before = module.HEAPU8.subarray(at, at + Width * Height);
    let changed = 0;
    for (let i = 0; i < Width * Height; ++i) {
      if (before[i] !== shownPixels[i]) {
        words[i] = 0xb4ff00ff;  // magenta, a little see-through (ABGR in memory)
        ++changed;
      }
    }
    changedPixels = changed;
  }
  marks2d.putImageData(marksImage, 0, 0);
  write('study-changes-count', 'text', !markChanges ? '' : changedPixels < 0 ? 'none before the first frame' : `${changedPixels} pixels changed`);
}

function buildStudy() {
  for (let i = 0; i < 256; ++i) $('study-palette').append(el('span'));
  for (const [name, first] of tables.scenes) {
    const b = el('button', '', `${name} (${clockText(module._mode13_first_sound_of(first))})`);
    b.dataset.scene = name;
    b.addEventListener('click', () => seekTo(first));
    $('study-scenes').append(b);
  }
  $('study-every-voice').addEventListener('change', () => studyState && drawStudy(studyState));
  $('study-changes').addEventListener('change', (e) => {
    markChanges = e.target.checked;
    updateMarks();
    blit();
  });
}
function seekTo(n) {
  seekToFrame(n);
  if (!started && ready) showFrame(n);
}

// ---- The browser's side: fullscreen, keys, pointer, screenshot, media controls.

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else $('player').requestFullscreen().catch((e) => console.warn(`mode13: no fullscreen: ${e.message}`));
}
// In fullscreen the bar hides while the show plays and the pointer rests; paused, it stays.
let idleTimer = 0;
function wake() {
  $('player').classList.remove('idle');
  clearTimeout(idleTimer);
  if (document.fullscreenElement && started && !view.paused && !view.ended) {
    idleTimer = setTimeout(() => {
      if (!view.paused) $('player').classList.add('idle');
    }, IdleMs);
  }
}
document.addEventListener('fullscreenchange', wake);
for (const type of ['mousemove', 'touchstart', 'keydown']) document.addEventListener(type, wake, { passive: true });

// The frame as the program's --frame N --png writes it: 8-bit indexed, every palette entry, rows
// unfiltered, zlib at level 2, the image data in chunks of 8192 bytes.
const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function pngChunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const v = new DataView(out.buffer);
  v.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  let c = 0xffffffff;
  for (let i = 4; i < 8 + data.length; ++i) c = crcTable[(c ^ out[i]) & 0xff] ^ (c >>> 8);
  v.setUint32(8 + data.length, (c ^ 0xffffffff) >>> 0);
  return out;
}
function framePng(pixels, palette) {
  const rows = new Uint8Array(Height * (Width + 1));
  for (let y = 0; y < Height; ++y) rows.set(pixels.subarray(y * Width, (y + 1) * Width), y * (Width + 1) + 1);
  const header = new Uint8Array(13);
  new DataView(header.buffer).setUint32(0, Width);
  new DataView(header.buffer).setUint32(4, Height);
  header.set([8, 3, 0, 0, 0], 8);
  const compressed = pako.deflate(rows, { level: 2 });
  const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), pngChunk('IHDR', header),
    pngChunk('PLTE', Uint8Array.from(palette, eight))];
  for (let at = 0; at < compressed.length; at += 8192) parts.push(pngChunk('IDAT', compressed.subarray(at, at + 8192)));
  parts.push(pngChunk('IEND', new Uint8Array(0)));
  return new Blob(parts, { type: 'image/png' });
}
function screenshotOf(n) {
  const f = recordedFrame(n);
  const blob = f && framePng(f.pixels, f.palette);
  shown = 0;  // the recording's reader moved; the frame on screen is read again
  if (started) showFrame(view.frame);
  return blob;
}
function screenshot() {
  const n = view.frame;
  const blob = screenshotOf(n);
  if (!blob) return;
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = `mode13-frame-${String(n).padStart(5, '0')}.png`;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

function toggleHelp(show = $('help').hidden) {
  $('help').hidden = !show;
}
function toggleClock() {
  $('clock').hidden = !$('clock').hidden;
  updateBar();
}

// The keys, from the module's table: each binding names its key as SDL does, with the modifiers it
// needs (Shift 1, Ctrl 2, Alt 4).
const ArrowNames = { ' ': 'Space', ArrowLeft: 'Left', ArrowRight: 'Right', ArrowUp: 'Up', ArrowDown: 'Down', Enter: 'Return' };
function keyName(e) {
  // SDL names a letter key by its capital, whatever the layout and Shift.
  if (/^[a-z]$/i.test(e.key)) return e.key.toUpperCase();
  return ArrowNames[e.key] || e.key;
}
function bindingFor(e) {
  const name = keyName(e);
  // A character typed with Shift (?, :) is its own key; letters and named keys keep Shift apart.
  const shiftCounts = name.length > 1 || /^[A-Z]$/.test(name);
  const modifiers = (e.shiftKey && shiftCounts ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
  return tables.keys.find((k) => k.key === name && k.modifiers === modifiers);
}
const PageActions = {
  fullscreen: toggleFullscreen,
  screenshot,
  help: () => toggleHelp(),
  clock: toggleClock,
  // A page cannot close itself: q and Esc (out of fullscreen) stop the show where it is.
  quit: () => started && !view.paused && act('pause'),
  'leave-fullscreen-or-quit': () => {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  },
  'study-view': () => toggleStudy(),
};
document.addEventListener('keydown', (e) => {
  if (failed || e.metaKey) return;
  if (!tables) {
    // Before the key table has come, space alone is kept, as a click on play is.
    if (e.key === ' ' && !e.repeat) {
      e.preventDefault();
      start();
    }
    return;
  }
  if (e.target === $('volume') && e.key.startsWith('Arrow')) return;
  if (!$('help').hidden && !['?', 'h', 'H', 'F1'].includes(e.key)) {
    toggleHelp(false);
    e.preventDefault();
    return;
  }
  const b = bindingFor(e);
  if (!b) return;
  if (e.repeat && !b.repeats) {
    e.preventDefault();
    return;
  }
  if (b.action in PageActions) {
    e.preventDefault();
    PageActions[b.action]();
    return;
  }
  e.preventDefault();
  if (b.action === 'pause') togglePlay();
  else if (started) act(b.action);
});

// The timeline: a click or a drag seeks; the frame under the pointer shows above it.
const timeline = $('timeline');
const frameAtX = (x) => {
  const r = timeline.getBoundingClientRect();
  return 1 + Math.round(Math.max(0, Math.min(1, (x - r.left) / r.width)) * (tables.frames - 1));
};
function showPreview(x) {
  const n = frameAtX(x);
  const f = recordedFrame(n);
  const r = timeline.getBoundingClientRect();
  const box = $('preview');
  box.hidden = false;
  box.style.left = `${Math.max(82, Math.min(r.width - 82, x - r.left))}px`;
  $('preview-time').textContent = `${clockText(module._mode13_first_sound_of(n))} · ${sceneOf(n)}`;
  if (f) paint(preview2d, previewImage, f.pixels, f.palette);
  else preview2d.clearRect(0, 0, Width, Height);
  // The on-screen frame was the reader's last; reading another moved it, so it is read again.
  shown = 0;
  if (started) showFrame(view.frame);
}
let dragging = false;
timeline.addEventListener('pointerdown', (e) => {
  if (!started) return;
  dragging = true;
  timeline.setPointerCapture(e.pointerId);
  seekToFrame(frameAtX(e.clientX));
  showPreview(e.clientX);
});
timeline.addEventListener('pointermove', (e) => {
  if (!tables) return;
  if (dragging) seekToFrame(frameAtX(e.clientX));
  showPreview(e.clientX);
});
const endDrag = () => {
  dragging = false;
};
timeline.addEventListener('pointerup', endDrag);
timeline.addEventListener('pointercancel', endDrag);
timeline.addEventListener('pointerleave', () => {
  if (!dragging) $('preview').hidden = true;
});

$('poster-play').addEventListener('click', start);
$('play').addEventListener('click', togglePlay);
$('mute').addEventListener('click', () => started && act('mute'));
$('volume').addEventListener('input', (e) => {
  if (!started) return;
  const steps = Math.round((Number(e.target.value) - view.volume) / 10);
  for (let i = 0; i < Math.abs(steps); ++i) act(steps > 0 ? 'volume-up' : 'volume-down');
});
$('loop').addEventListener('click', () => started && act('loop'));
$('shot').addEventListener('click', () => tables && screenshot());
$('fullscreen').addEventListener('click', toggleFullscreen);
$('study-button').addEventListener('click', () => tables && toggleStudy());
canvas.addEventListener('dblclick', toggleFullscreen);
canvas.addEventListener('click', () => started && togglePlay());
$('stage').addEventListener('wheel', (e) => {
  if (!started || !e.deltaY) return;
  e.preventDefault();
  act(e.deltaY > 0 ? 'forward-5s' : 'back-5s');
}, { passive: false });

// The media keys and the lock screen.
let mediaPoster = null;
let mediaTold = { state: '', at: 0, position: 0 };
function updateMediaSession() {
  const session = navigator.mediaSession;
  if (!session || !started) return;
  if (!mediaPoster && framesRecorded() >= PosterFrame) {
    const f = recordedFrame(PosterFrame);
    const c = document.createElement('canvas');
    c.width = Width;
    c.height = Height;
    const c2d = c.getContext('2d');
    paint(c2d, c2d.createImageData(Width, Height), f.pixels, f.palette);
    mediaPoster = c.toDataURL('image/png');
    shown = 0;
    showFrame(view.frame);
    session.metadata = new MediaMetadata({
      title: 'mode13', artist: 'mode13', album: 'a 1990s DOS show in VGA mode 13h',
      artwork: [{ src: mediaPoster, sizes: `${Width}x${Height}`, type: 'image/png' }],
    });
  }
  const state = view.paused || view.ended ? 'paused' : 'playing';
  // The lock screen runs its own clock from the position and state: told once a second, or at once
  // when either jumps.
  const now = performance.now();
  const expected = mediaTold.position + (state === 'playing' ? ((now - mediaTold.at) * tables.rate) / 1000 : 0);
  if (state === mediaTold.state && now - mediaTold.at < 1000 && Math.abs(view.position - expected) < tables.rate / 4) return;
  mediaTold = { state, at: now, position: view.position };
  session.playbackState = state;
  try {
    session.setPositionState({ duration: tables.soundLength / tables.rate, playbackRate: 1,
                               position: Math.min(view.position, tables.soundLength) / tables.rate });
  } catch {}
}
function setUpMediaSession() {
  const session = navigator.mediaSession;
  if (!session) return;
  const handlers = {
    play: () => (!started || view.paused || view.ended) && togglePlay(),
    pause: () => started && !view.paused && act('pause'),
    seekbackward: (d) => (d.seekOffset ? seekToFrame(frameAtSeconds(view.position / tables.rate - d.seekOffset)) : act('back-5s')),
    seekforward: (d) => (d.seekOffset ? seekToFrame(frameAtSeconds(view.position / tables.rate + d.seekOffset)) : act('forward-5s')),
    seekto: (d) => seekToFrame(frameAtSeconds(d.seekTime)),
    previoustrack: () => act('previous-scene'),
    nexttrack: () => act('next-scene'),
  };
  for (const [name, run] of Object.entries(handlers)) {
    try {
      session.setActionHandler(name, (details) => started && tables && run(details));
    } catch {}
  }
  session.setActionHandler('play', () => tables && handlers.play());
}

// The picture follows the audio thread's clock; drawing waits for the browser's frames.
function animate() {
  if (started) showFrame(view.frame);
  requestAnimationFrame(animate);
}

// ---- Loading.

function recorded(m) {
  if (m.type === 'state') return answered(m);
  if (m.type === 'muted') {
    // The worker's word on a sound it was asked for: made (the audio thread plays it now) or not.
    if (m.failed && m.muted === muteWanted) {
      muteFailed = true;
      muteWanted = view.soundMuted || 0;
      if (studyState) drawPattern(studyState);
    }
    if (!m.failed) mutedMs = m.ms;
    drawSoundNote();
    return;
  }
  if (m.type === 'failed') {
    fail(`The show stopped while it was being recorded (${m.message}). Reload the page.`);
    return;
  }
  if (m.type === 'done') {
    recordedMs = m.ms;
    onRecorded(m.ms);
    updateBar();
    return;
  }
  const { first, codes, lengths, palettes } = m;
  let at = 0;
  for (let i = 0; i < lengths.length; ++i) {
    const ptr = module._mode13_code_buffer(lengths[i]);
    module.HEAPU8.set(codes.subarray(at, at + lengths[i]), ptr);
    module.HEAPU8.set(palettes.subarray(768 * i, 768 * (i + 1)), module._mode13_palette_buffer());
    module._mode13_add_frame(first + i);
    at += lengths[i];
  }
  const done = framesRecorded();
  if (!ready) $('status').textContent = `Recording ${Math.floor((100 * done) / tables.frames)} %`;
  updateBar();
  checkReady();
}

async function load() {
  if (window.mode13Failed) return;
  if (typeof WebAssembly !== 'object' || !WebAssembly.compileStreaming) {
    return fail('This browser cannot run WebAssembly, which the show is made of. Open the page in a current version of a common browser.');
  }
  if (!window.AudioWorkletNode || !window.isSecureContext) {
    return fail(window.isSecureContext
      ? 'This browser cannot play sound from an audio worklet, which the show needs. Open the page in a current version of a common browser.'
      : 'The show needs the browser\'s audio worklet, which browsers give only to secure pages: open it over https (or from this machine as localhost).');
  }
  if (typeof createMode13 !== 'function') return fail(`The show could not load: mode13.js did not run. ${reloadHelp}`);
  if (typeof pako !== 'object') return fail(`The show could not load: pako_deflate.min.js did not run. ${reloadHelp}`);
  try {
    audio = new AudioContext({ sampleRate: SampleRate, latencyHint: 'interactive' });
  } catch (e) {
    return fail(`This browser would not open its sound output (${e.message}). Close other tabs that play sound, or restart the browser, and reload the page.`);
  }
  try {
    const worklet = audio.audioWorklet.addModule('sound_worklet.js').catch(() => {
      throw new Error(`The show could not load: sound_worklet.js did not come from the server. ${reloadHelp}`);
    });
    const soundWasm = compile('mode13-sound.wasm');
    // Either may fail while the other is awaited: the first failure is the one told.
    worklet.catch(() => {});
    soundWasm.catch(() => {});
    const showWasm = await compile('mode13.wasm');
    module = await createMode13({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(showWasm, imports).then((instance) => receive(instance),
          (e) => fail(`The show could not start (${e.message}). ${reloadHelp}`));
        return {};
      },
    });
    const rate = audio.sampleRate;
    module._mode13_open(rate);
    tables = JSON.parse(module.UTF8ToString(module._mode13_tables()));
    startFrame = addressFrameOf();
    buildTables();
    buildStudy();
    view = { ...view, frame: startFrame, position: module._mode13_first_sound_of(startFrame) };
    updateBar();

    // The recording starts at once; its sound waits on the channel until the audio thread takes it.
    const channel = new MessageChannel();
    worker = new Worker('record_worker.js');
    worker.onerror = (e) => {
      e.preventDefault();
      fail(`The show could not load: record_worker.js did not come from the server. ${reloadHelp}`);
    };
    worker.onmessage = (e) => recorded(e.data);
    worker.postMessage({ wasm: showWasm, rate, sound: channel.port1 }, [channel.port1]);

    const [sound] = await Promise.all([soundWasm, worklet]);
    node = new AudioWorkletNode(audio, 'show-sound', {
      numberOfInputs: 0, outputChannelCount: [2],
      processorOptions: { wasm: sound, rate, from: startFrame, loop: false, soundLength: tables.soundLength },
    });
    node.onprocessorerror = () => fail('The sound stopped with an error. Reload the page.');
    node.port.onmessage = (e) => received(e.data);
    node.connect(audio.destination);
    node.port.postMessage({ type: 'recording', port: channel.port2 }, [channel.port2]);
    setUpMediaSession();
    requestAnimationFrame(animate);
  } catch (e) {
    fail(e.message);
  }
}

function buildTables() {
  for (const [i, [name, first]] of tables.scenes.entries()) {
    if (i === 0) continue;
    const mark = document.createElement('span');
    mark.style.left = `${100 * fraction(first)}%`;
    mark.title = name;
    mark.dataset.scene = name;
    $('scenes').appendChild(mark);
  }
  $('timeline').setAttribute('aria-valuemax', String(tables.frames));
  $('length').textContent = `${Math.floor(tables.soundLength / tables.rate)} seconds`;
  // The window's words, but where the page does otherwise.
  const PageHelp = {
    quit: 'pause (a page cannot close itself)',
    'leave-fullscreen-or-quit': 'leave fullscreen',
    screenshot: 'screenshot: the frame on screen as mode13-frame-NNNNN.png, into your downloads',
  };
  for (const [keys, windowHelp] of tables.help) {
    const binding = tables.keys.find((k) => k.help === windowHelp);
    const help = binding && binding.action in PageHelp ? PageHelp[binding.action] : windowHelp;
    const row = document.createElement('tr');
    row.append(Object.assign(document.createElement('td'), { textContent: keys }),
               Object.assign(document.createElement('td'), { textContent: help }));
    $('help-keys').append(row);
  }
}

// ---- The test hook.

// Frame n rendered headless as fast as the machine runs, with no pacing and no sound.
function renderFrame(n) {
  const at = module._mode13_render_frame(n);
  if (!at) return null;
  const bytes = module.HEAPU8;
  return { pixels: bytes.slice(at, at + Width * Height), palette: bytes.slice(at + Width * Height, at + Width * Height + 768) };
}
function state() {
  return {
    failed, ready, started, wantPlay,
    audio: audio ? audio.state : 'none',
    sampleRate: tables ? tables.rate : 0,
    frames: tables ? tables.frames : 0,
    paused: view.paused, ended: view.ended, loop: view.loop, muted: view.muted, volume: view.volume,
    frame: view.frame, frameOnScreen: shown, framesShown,
    position: view.position, base: view.base,
    soundFramesHeard: view.played, nonZeroSamples: view.nonZero, soundHash: view.hash,
    framesRecorded: framesRecorded(), soundLength: tables ? tables.soundLength : 0,
    recordedMs, spinner: !$('spinner').hidden,
    message: $('message').hidden ? '' : $('message').textContent,
    study: { open: studyOpen, frame: studyShown, muteWanted, soundMuted: view.soundMuted || 0, mutedMs, changedPixels,
             soundNote: $('study-sound').hidden ? '' : $('study-sound').textContent },
  };
}

window.mode13 = {
  ready: readyPromise,
  recorded: () => recordingDone,
  tables: () => tables,
  firstSoundOf: (n) => module._mode13_first_sound_of(n),
  frameAtSeconds: (s) => frameAtSeconds(s),
  clockText: (soundFrames) => clockText(soundFrames),
  renderFrame,
  frameOnScreen: () => {
    const f = recordedFrame(shown);
    return f && { n: shown, pixels: Array.from(f.pixels), palette: Array.from(f.palette) };
  },
  // The screenshot's bytes, as the download has them.
  screenshotBytes: async (n) => {
    const blob = screenshotOf(n);
    return blob && Array.from(new Uint8Array(await blob.arrayBuffer()));
  },
  seekToFrame: (n) => {
    seekToFrame(n);
    return nextView();
  },
  act: (name) => {
    act(name);
    return nextView();
  },
  state,
};

window.addEventListener('error', (e) => {
  if (!failed && e.error) fail(`The page stopped with an error (${e.message}). Reload the page.`);
});
load();
