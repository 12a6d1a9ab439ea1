#!/usr/bin/env node
// The page in headless Chromium against the native program built from the same sources: its frames,
// its sound after seeks and pauses, its screenshots byte for byte, its loading and its failures, the
// moments its address names, the sound going on while the page draws nothing, and its layout at a
// desktop's and a phone's sizes (screenshots of each in --out, to look at).
// usage: node web/test/browser_test.mjs --native PATH/TO/mode13 [--site DIR | --url URL] [--out DIR]
//        [--bench PATH/TO/mode13_bench]
// (--url: the page as another server already serves it, for example a static copy of the site)
// Chromium: the MODE13_CHROMIUM setting, else chromium on the PATH; without one the test is SKIPPED.
import { execFileSync } from 'node:child_process';
import { accessSync, constants, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startServer } from '../serve.mjs';
import { readIndexedPng, readWav, soundHash } from './reference_files.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const native = option('--native', null);
const site = path.resolve(option('--site', path.join(repo, 'build', 'web', 'site')));
const out = path.resolve(option('--out', path.join(repo, 'build', 'web-test')));
const servedAt = option('--url', null);
const bench = option('--bench', native ? path.join(path.dirname(native), '..', 'bench', 'mode13_bench') : null);

const HookFrames = [1501, 2100];  // the full picture, and the large-mesh scene
const SeekFrames = [2950, 1501];  // the small mesh, and the picture
const AheadFrame = 3000;  // the small mesh, which the recording reaches last
const sixToEight = (v) => Math.floor((v * 255 + 31) / 63);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function findChromium() {
  const candidates = process.env.MODE13_CHROMIUM ? [process.env.MODE13_CHROMIUM] : [];
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) candidates.push(path.join(dir, name));
  }
  for (const c of candidates) {
    try {
      accessSync(c, constants.X_OK);
      return c;
    } catch {}
  }
  return null;
}

let failures = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok' : 'not ok'} - ${what}${detail ? ` (${detail})` : ''}`);
  if (!ok) ++failures;
}

function compareFrame(n, page, png) {
  let pixelDiffs = 0, first = -1;
  for (let i = 0; i < png.pixels.length; ++i) {
    if (page.pixels[i] !== png.pixels[i]) {
      if (first < 0) first = i;
      ++pixelDiffs;
    }
  }
  let paletteDiffs = 0;
  for (let i = 0; i < 768; ++i) {
    if (sixToEight(page.palette[i]) !== (png.palette[i] ?? -1)) ++paletteDiffs;
  }
  check(png.width === 320 && png.height === 200 && page.pixels.length === 64000 && pixelDiffs === 0 && paletteDiffs === 0,
        `frame ${n}: the page's indices and palette equal the native PNG's`,
        pixelDiffs || paletteDiffs ? `${pixelDiffs} pixels differ (the first at x ${first % 320}, y ${Math.floor(first / 320)}), ${paletteDiffs} components` : '');
}

// CPU time of a process and its children, in seconds, from /proc (Linux).
function cpuSeconds(pid) {
  const ticks = 100;
  const all = readdirSync('/proc').filter((d) => /^\d+$/.test(d));
  const parent = new Map();
  const times = new Map();
  for (const d of all) {
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'latin1');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(d), Number(f[1]));
      times.set(Number(d), (Number(f[11]) + Number(f[12])) / ticks);
    } catch {}
  }
  let total = 0;
  for (const [p, t] of times) {
    for (let q = p; q > 1; q = parent.get(q) ?? 0) {
      if (q === pid) {
        total += t;
        break;
      }
    }
  }
  return total;
}

// CPU time of the threads of this process's descendants whose name starts with `name`, in
// seconds: a browser's worker threads.
function threadCpuSeconds(name) {
  const parent = new Map();
  for (const d of readdirSync('/proc').filter((x) => /^\d+$/.test(x))) {
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'latin1');
      parent.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  let total = 0;
  for (const [p] of parent) {
    let q = p;
    while (q > 1 && q !== process.pid) q = parent.get(q) ?? 0;
    if (q !== process.pid || p === process.pid) continue;
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${p}/task`);
    } catch {}
    for (const t of tasks) {
      try {
        if (!readFileSync(`/proc/${p}/task/${t}/comm`, 'latin1').startsWith(name)) continue;
        const stat = readFileSync(`/proc/${p}/task/${t}/stat`, 'latin1');
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        total += (Number(f[11]) + Number(f[12])) / 100;
      } catch {}
    }
  }
  return total;
}

// The study view's panels on a page paused at frame 2000 with the view open, against the native
// program: the pattern's rows, a click on a row, the pixel under the pointer, the changed pixels,
// and the sound with channels muted and played alone.
async function studyPanels(p, inspect, { nativeInspect, nativeExport, nativePngOf, soundFrom, shoot }) {
  // The row read last is highlighted; where it has a note, the channel plays that note and sample.
  const rows = await p.evaluate(() => [...document.querySelectorAll('#study-rows tr')].map((r) => ({
    row: Number(r.dataset.row), current: r.classList.contains('current'),
    cells: [...r.children].slice(1).map((c) => c.textContent), seeks: !!r.querySelector('button'),
  })));
  const current = rows.find((r) => r.current);
  const agrees = current && current.row === inspect.player.row && current.cells.every((cell, c) => {
    const ch = inspect.player.channels[c];
    return cell.startsWith('---') || (cell.slice(0, 3) === ch.note && parseInt(cell.slice(4, 6), 16) === ch.sample);
  });
  check(rows.length === 13 && agrees && rows[0].row === inspect.player.row - 6,
        'the pattern panel shows the six rows each side of the row read last, which is highlighted and holds the notes and samples the channels play',
        JSON.stringify(rows.map((r) => `${r.current ? '>' : ''}${r.row} ${r.cells.join(' | ')}`)));
  // A click on a row goes to the moment it is read: it is the row read last there, and not a frame sooner.
  const target = inspect.player.row + 2;
  await p.click(`#study-rows tr[data-row="${target}"] button`);
  await p.waitForFunction((k) => window.mode13.state().study.frame !== k, inspect.frame, { timeout: 30000 });
  const landed = await p.evaluate(() => window.mode13.state().frame);
  const there = nativeInspect(landed), before = nativeInspect(landed - 1);
  check(there.player.order === inspect.player.order && there.player.row === target &&
        !(before.player.order === inspect.player.order && before.player.row === target),
        `a click on row ${target} goes to the frame that reads it (${landed})`,
        `row ${there.player.row} there, ${before.player.row} a frame before`);
  await p.evaluate((k) => window.mode13.seekToFrame(k), inspect.frame);
  await p.waitForFunction((k) => window.mode13.state().study.frame === k, inspect.frame, { timeout: 30000 });

  // The pixel under the pointer, and the pixels that changed since frame 1999, as the native frames have them.
  const frame = nativePngOf(inspect.frame), earlier = nativePngOf(inspect.frame - 1);
  const box = await p.evaluate(() => document.getElementById('screen').getBoundingClientRect().toJSON());
  const [x, y] = [201, 77];
  await p.mouse.move(box.x + ((x + 0.5) * box.width) / 320, box.y + ((y + 0.5) * box.height) / 200);
  await p.waitForFunction(() => document.getElementById('study-pixel').textContent.startsWith('x '), null, { timeout: 5000 }).catch(() => {});
  const pixel = await p.evaluate(() => document.getElementById('study-pixel').textContent);
  const index = frame.pixels[y * 320 + x];
  const hex = [...frame.palette.subarray(3 * index, 3 * index + 3)].map((v) => v.toString(16).toUpperCase().padStart(2, '0')).join('');
  check(pixel.startsWith(`x ${x}  y ${y}  index ${index}  colour `) && pixel.endsWith(`#${hex}`),
        'the Screen panel names the pixel under the pointer: its place, index and colour', `"${pixel}", the native frame has index ${index}, #${hex}`);
  await p.check('#study-changes');
  let changed = 0;
  for (let i = 0; i < 64000; ++i) changed += frame.pixels[i] !== earlier.pixels[i];
  const marked = await p.evaluate(() => ({ count: window.mode13.state().study.changedPixels, text: document.getElementById('study-changes-count').textContent }));
  check(changed > 0 && marked.count === changed && marked.text === `${changed} pixels changed`,
        'the changed-pixels toggle marks as many pixels as differ between the native frames 1999 and 2000', `${marked.count} marked, ${changed} differ`);
  await shoot(p, 'page-study-changes');
  await p.uncheck('#study-changes');

  // Muting and playing alone: the sound is the native export's with those channels muted, the
  // panel says it is not the show's; unmuting gives the show's sound again.
  const sounds = [['channel 2 muted', '2', false, 0b0010, "sound without channel 2: not the show's sound"],
                  ['channel 1 alone', '1', true, 0b1110, "sound without channels 2, 3, 4: not the show's sound"],
                  ['all channels again', '1', true, 0, '']];
  for (const [what, channel, alone, mask, note] of sounds) {
    await p.click(`#study-pattern-head button[data-channel="${channel}"]`, { modifiers: alone ? ['Control'] : [] });
    await p.waitForFunction((m) => window.mode13.state().study.soundMuted === m && window.mode13.state().study.muteWanted === m, mask, { timeout: 30000 });
    const pressed = await p.evaluate(() => [...document.querySelectorAll('#study-pattern-head button')].map((b) => b.getAttribute('aria-pressed') === 'true'));
    const shownNote = await p.evaluate(() => window.mode13.state().study.soundNote);
    check(pressed.every((on, c) => on === !!((mask >> c) & 1)) && shownNote === note,
          `${what}: the headers show which channels are muted and the panel says "${note}"`, `${JSON.stringify(pressed)}, "${shownNote}"`);
    await p.keyboard.press('Space');
    await p.waitForFunction(() => window.mode13.state().soundFramesHeard > 4800, null, { timeout: 20000 });
    await p.keyboard.press('Space');
    await p.waitForFunction(() => window.mode13.state().paused, null, { timeout: 5000 });
    soundFrom(await p.evaluate(() => window.mode13.state()), mask ? nativeExport(mask) : null, what);
    await p.evaluate((k) => window.mode13.seekToFrame(k), inspect.frame);
  }
}

async function main() {
  const chromium = findChromium();
  if (!chromium) {
    console.log('SKIPPED: browser test: no Chromium found (install chromium, or set MODE13_CHROMIUM)');
    return 0;
  }
  if (!native) throw new Error('--native PATH/TO/mode13 is needed for the reference frames');
  let playwright;
  try {
    playwright = await import('playwright-core');
  } catch (e) {
    console.log(`SKIPPED: browser test: playwright-core is not installed in web/ (${e.message})`);
    return 0;
  }
  mkdirSync(out, { recursive: true });

  // The native program's frames, screenshots and sound, made from the same sources.
  for (const n of [...new Set([...HookFrames, ...SeekFrames, AheadFrame])])
    execFileSync(native, ['--frame', String(n), '--png', path.join(out, `native-${n}.png`)]);
  execFileSync(native, ['--export', path.join(out, 'native.wav')]);
  const wav = readWav(path.join(out, 'native.wav'));
  const nativePng = (n) => readIndexedPng(path.join(out, `native-${n}.png`));

  const server = servedAt ? null : await startServer({ root: site, port: 0 });
  const url = servedAt ?? `http://127.0.0.1:${server.address().port}/`;
  const flags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  const browser = await playwright.chromium.launch({ executablePath: chromium, headless: true, args: flags });
  const errors = [];
  const shots = [];
  const cleanups = [];
  const open = async (viewport, options = {}) => {
    const context = await browser.newContext({ viewport, javaScriptEnabled: options.javaScript ?? true,
                                               acceptDownloads: true });
    const page = await context.newPage();
    page.on('pageerror', (e) => errors.push(`${options.name || 'page'}: ${e.message}`));
    if (options.before) await options.before(page);
    return page;
  };
  const shoot = async (page, name) => {
    const file = path.join(out, `${name}.png`);
    await page.screenshot({ path: file });
    shots.push(file);
  };
  const state = (page) => page.evaluate(() => window.mode13.state());
  // The sound played since the position last jumped, against the native export from there.
  const soundMatches = (st, what, samples = wav.samples) => {
    const from = 2 * st.base, count = 2 * st.soundFramesHeard;
    let nonZero = 0;
    for (let i = from; i < from + count; ++i) nonZero += samples[i] !== 0;
    check(count > 0 && from + count <= samples.length && st.soundHash === soundHash(samples.subarray(from), count) &&
          st.nonZeroSamples === nonZero,
          `${what}: the ${st.soundFramesHeard} sound frames played from sound frame ${st.base} are the native export's, sample for sample`,
          `${st.nonZeroSamples} of ${count} samples not silent, the export has ${nonZero}`);
  };
  const firstSoundOf = (page, n) => page.evaluate((k) => window.mode13.firstSoundOf(k), n);

  try {
    // ---- Failures: each a plain message on the page with what to do, and no uncaught error.
    // A file missing is a copy of the site without it, served with real 404s; a wrong type and a
    // browser without a feature are made in the browser.
    const wasmBytes = readFileSync(path.join(site, 'mode13-sound.wasm'));
    const without = async (file) => {
      const dir = mkdtempSync(path.join(os.tmpdir(), 'mode13-site-'));
      cpSync(site, dir, { recursive: true });
      rmSync(path.join(dir, file));
      const s = await startServer({ root: dir, port: 0 });
      cleanups.push(() => {
        s.close();
        rmSync(dir, { recursive: true, force: true });
      });
      return `http://127.0.0.1:${s.address().port}/`;
    };
    const failuresCases = [
      ['mode13.wasm missing', 'mode13.wasm', null, /404.*mode13\.wasm.*Reload/],
      ['mode13-sound.wasm sent as text', null, (p) => p.route('**/mode13-sound.wasm', (r) => r.fulfill({ status: 200, contentType: 'text/plain', body: wasmBytes })), /"text\/plain".*application\/wasm/],
      ['mode13.js missing', 'mode13.js', null, /mode13\.js.*Reload/],
      ['page.js missing', 'page.js', null, /page\.js.*Reload/],
      ['sound_worklet.js missing', 'sound_worklet.js', null, /sound_worklet\.js.*Reload/],
      ['record_worker.js missing', 'record_worker.js', null, /record_worker\.js.*Reload/],
      ['no WebAssembly', null, (p) => p.addInitScript(() => { delete window.WebAssembly; }), /WebAssembly.*current version/],
      ['no AudioWorklet', null, (p) => p.addInitScript(() => { delete window.AudioWorkletNode; }), /audio worklet.*current version/],
    ];
    for (const [name, missing, before, wanted] of failuresCases) {
      const before_ = errors.length;
      const page = await open({ width: 1000, height: 800 }, { name, before });
      await page.goto(missing ? await without(missing) : url);
      await page.waitForFunction(() => !document.getElementById('message').hidden, null, { timeout: 20000 }).catch(() => {});
      const seen = await page.evaluate(() => ({
        message: document.getElementById('message').hidden ? '' : document.getElementById('message').textContent,
        play: !document.getElementById('poster-play').hidden,
      }));
      check(wanted.test(seen.message) && !seen.play && errors.length === before_,
            `${name}: the page says so and what to do, offers no play button and raises no error`,
            `"${seen.message}"${errors.length > before_ ? `; ${errors.slice(before_).join('; ')}` : ''}`);
      if (name === 'mode13.wasm missing') await shoot(page, 'desktop-failure');
      await page.context().close();
    }
    {
      const page = await open({ width: 1000, height: 800 }, { javaScript: false, name: 'no JavaScript' });
      await page.goto(url);
      const text = await page.locator('#poster').innerText();
      const play = await page.locator('#poster-play').isVisible();
      check(/needs JavaScript/.test(text) && !/Loading/.test(text) && !play,
            'without JavaScript the page says it needs it, and offers no play button', text.replace(/\s+/g, ' '));
      await page.context().close();
    }

    // ---- Loading: progress, a click before the show can play is kept and honoured.
    const page = await open({ width: 1000, height: 800 }, {
      // The player's module comes late, so the click lands while the page still loads.
      before: (p) => p.route('**/mode13-sound.wasm', async (r) => {
        await sleep(1500);
        await r.continue();
      }),
    });
    const nativeRecording = (() => {
      if (!bench || !existsSync(bench)) return null;
      const text = execFileSync(bench, ['--benchmark_filter=^RecordWholeShow', '--benchmark_format=json'], { encoding: 'utf8' });
      const run = JSON.parse(text).benchmarks.find((b) => b.run_type === 'iteration' || !b.run_type);
      return run ? { real: run.real_time, cpu: run.cpu_time } : null;
    })();
    await page.goto(url);
    await page.waitForFunction(() => window.mode13 && window.mode13.state().framesRecorded > 0, null, { timeout: 20000 });
    await shoot(page, 'desktop-loading');
    const loading = await page.evaluate(() => ({
      st: window.mode13.state(),
      status: document.getElementById('status').textContent,
      loadingButton: document.getElementById('poster-play').classList.contains('loading'),
      recordedBar: parseFloat(document.getElementById('recorded').style.width),
    }));
    check(!loading.st.ready && loading.loadingButton && /Loading|Recording/.test(loading.status),
          'while it loads, the poster says so and its play button shows it is not ready yet', `"${loading.status}"`);
    // The page stays responsive while the show records: the longest wait for a task on its thread.
    const gapPromise = page.evaluate(() => new Promise((resolve) => {
      let longest = 0, last = performance.now();
      const c = new MessageChannel();
      c.port1.onmessage = () => {
        const now = performance.now();
        longest = Math.max(longest, now - last);
        last = now;
        if (window.mode13.state().framesRecorded >= window.mode13.state().frames) resolve(longest);
        else setTimeout(() => c.port2.postMessage(0), 1);
      };
      c.port2.postMessage(0);
    }));
    await page.click('#poster-play');
    const clicked = await state(page);
    check(!clicked.ready && clicked.wantPlay && !clicked.started, 'a click before the show can play is kept', JSON.stringify({ ready: clicked.ready, wantPlay: clicked.wantPlay }));
    await page.waitForFunction(() => window.mode13.state().soundFramesHeard > 0, null, { timeout: 30000 });
    const honoured = await state(page);
    check(honoured.started && honoured.audio === 'running' && !honoured.paused, 'the early click is honoured: the show plays once it can');
    const recordMs = await page.evaluate(() => window.mode13.recorded());
    const workerCpu = threadCpuSeconds('DedicatedWorker');
    const longestGap = await gapPromise;
    console.log(`# recording the whole show: ${recordMs.toFixed(0)} ms in the page's worker (its thread's processor time ${(1000 * workerCpu).toFixed(0)} ms); natively (RecordWholeShow, same run) ${nativeRecording === null ? 'not measured (no mode13_bench)' : `${nativeRecording.real.toFixed(0)} ms (processor time ${nativeRecording.cpu.toFixed(0)} ms)`}; the page's thread waited at most ${longestGap.toFixed(0)} ms meanwhile`);

    const tables = await page.evaluate(() => window.mode13.tables());
    check(tables.frames === 3466 && tables.soundLength * 2 === wav.samples.length && tables.scenes.length === 7 &&
          tables.keys.some((k) => k.key === 'Space' && k.action === 'pause'),
          'the module gives the page the show\'s length, its sound\'s length, its scenes and its keys',
          `${tables.frames} frames, ${tables.soundLength} sound frames against the export's ${wav.samples.length / 2}`);

    for (const n of HookFrames) {
      const frame = await page.evaluate((k) => {
        const f = window.mode13.renderFrame(k);
        return f && { pixels: Array.from(f.pixels), palette: Array.from(f.palette) };
      }, n);
      if (frame) compareFrame(n, frame, nativePng(n));
      else check(false, `frame ${n}: the test hook renders it`);
    }

    // ---- Playing: the audio thread is the clock, the frames follow it, the sound is the export's.
    const samples = [];
    for (let i = 0; i < 5; ++i) {
      await sleep(200);
      samples.push(await state(page));
    }
    const [a, z] = [samples[0], samples[samples.length - 1]];
    check(z.sampleRate === wav.rate && z.position > a.position && z.frameOnScreen > a.frameOnScreen, 'sound plays at the native rate and frames advance',
          `${z.sampleRate} Hz, frame ${a.frameOnScreen} -> ${z.frameOnScreen}`);
    soundMatches(z, 'from the start');
    await shoot(page, 'desktop-playing');
    const media = await page.evaluate(() => {
      const m = navigator.mediaSession;
      return { title: m.metadata && m.metadata.title, artwork: m.metadata ? m.metadata.artwork.length : 0, state: m.playbackState };
    });
    check(media.title === 'mode13' && media.artwork === 1 && media.state === 'playing',
          'the media controls name the show, show its poster and know it plays', JSON.stringify(media));
    const playingCpu = await (async () => {
      // Chromium's processes are this one's children; this one's own time is taken out.
      const own = () => (process.cpuUsage().user + process.cpuUsage().system) / 1e6;
      const t0 = cpuSeconds(process.pid) - own(), w0 = performance.now();
      await sleep(3000);
      return (100 * (cpuSeconds(process.pid) - own() - t0)) / ((performance.now() - w0) / 1000);
    })();
    if (playingCpu !== null) console.log(`# CPU of all of Chromium's processes while the show plays: ${playingCpu.toFixed(0)} % of one core`);

    // The sound goes on, whole, while the page draws nothing (as in a background tab).
    const held = await page.evaluate(async () => {
      const drawn = window.mode13.state().framesShown;
      const raf = window.requestAnimationFrame;
      window.requestAnimationFrame = () => 0;
      const from = window.mode13.state().position;
      await new Promise((r) => setTimeout(r, 1500));
      const st = window.mode13.state();
      window.requestAnimationFrame = raf;
      raf(() => {});
      return { ...st, from, drawnBefore: drawn };
    });
    check(held.position - held.from > 0.3 * 1.5 * held.sampleRate && held.framesShown <= held.drawnBefore + 1,
          'with no animation frames the sound keeps playing', `${held.position - held.from} sound frames in 1.5 s, ${held.framesShown - held.drawnBefore} frames drawn`);
    soundMatches(held, 'with no animation frames');

    // A seek shows the frame at once, exactly, and the sound from there is the export's.
    for (const n of SeekFrames) {
      const shown = await page.evaluate(async (k) => {
        const wait = window.mode13.seekToFrame(k);
        const at = window.mode13.frameOnScreen();
        await wait;
        return at;
      }, n);
      check(shown && shown.n === n, `a seek to frame ${n} shows frame ${n} at once`, shown ? `frame ${shown.n}` : 'nothing');
      if (shown) compareFrame(n, shown, nativePng(n));
      await page.waitForFunction(() => window.mode13.state().soundFramesHeard > 24000, null, { timeout: 20000 });
      const st = await state(page);
      check(st.base === await firstSoundOf(page, n), `after the seek to ${n} the sound starts at that frame's first sample`);
      soundMatches(st, `after the seek to ${n}`);
    }

    // Pause holds picture and sound; play goes on from the same sample.
    await page.keyboard.press('Space');
    await sleep(200);
    const paused = await state(page);
    await sleep(500);
    const still = await state(page);
    check(paused.paused && still.position === paused.position && still.frameOnScreen === paused.frameOnScreen,
          'space pauses: the frame and the sound position hold', `${paused.position} -> ${still.position}`);
    const address = new URL(page.url());
    const t = Number(address.searchParams.get('t'));
    const tFrame = await page.evaluate((s) => window.mode13.frameAtSeconds(s), t);
    check(tFrame === still.frameOnScreen, 'the address names the moment on screen (?t=)', `${address.search}, frame ${still.frameOnScreen}`);
    await page.keyboard.press('k');
    await page.waitForFunction((p) => window.mode13.state().position > p, paused.position, { timeout: 10000 });
    const resumed = await state(page);
    check(!resumed.paused, 'k plays on');
    soundMatches(resumed, 'after pause and play');

    // The keys of the module's table (paused, so the frames stand still).
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.mode13.state().paused, null, { timeout: 5000 });
    const fps = 25175000 / 359200;
    const keyCases = [['Home', () => 1], ['PageDown', () => 1231], ['PageDown', () => 1421], ['Period', () => 1422],
                      ['Comma', () => 1421], ['PageUp', () => 1231], ['ArrowRight', (f) => f + Math.round(5 * fps)],
                      ['Shift+ArrowLeft', (f) => f - Math.round(fps)], ['l', (f) => f + Math.round(10 * fps)],
                      ['j', (f) => f - Math.round(10 * fps)], ['End', () => 3466], ['Home', () => 1]];
    for (const [key, want] of keyCases) {
      const before = (await state(page)).frame;
      const moved = page.evaluate(() => new Promise((r) => {
        const from = window.mode13.state().frame;
        const t0 = performance.now();
        const poll = () => (window.mode13.state().frame !== from || performance.now() - t0 > 1000 ? r() : setTimeout(poll, 5));
        poll();
      }));
      await page.keyboard.press(key);
      await moved;
      await page.waitForFunction(() => window.mode13.state().frameOnScreen === window.mode13.state().frame, null, { timeout: 5000 }).catch(() => {});
      const st = await state(page);
      check(st.frame === want(before) && st.frameOnScreen === st.frame && st.paused, `${key} goes to frame ${want(before)}`, `frame ${st.frame}, on screen ${st.frameOnScreen}`);
    }
    for (const [key, what, get] of [['m', 'mutes', (s) => s.muted], ['Shift+L', 'loops', (s) => s.loop], ['9', 'turns the volume down', (s) => s.volume === 90]]) {
      await page.keyboard.press(key);
      await sleep(100);
      check(get(await state(page)), `${key} ${what}`);
    }
    await page.keyboard.press('m');
    await page.keyboard.press('Shift+L');
    await page.keyboard.press('0');
    await page.keyboard.press('?');
    const help = await page.evaluate(() => ({ shown: !document.getElementById('help').hidden, text: document.getElementById('help').innerText }));
    check(help.shown && help.text.includes('pause / resume') && help.text.includes('space'), '? shows the keys, from the module\'s table');
    await page.keyboard.press('x');
    check(await page.evaluate(() => document.getElementById('help').hidden), 'any key hides them');
    await page.keyboard.press('o');
    const clock = await page.evaluate(() => ({ shown: !document.getElementById('clock').hidden, text: document.getElementById('clock').textContent, st: window.mode13.state() }));
    check(clock.shown && clock.text.includes(`frame ${clock.st.frame}`), 'o shows the time, frame and scene on the picture', clock.text);
    await page.keyboard.press('o');

    // The timeline: a click seeks to the frame under the pointer, which the preview shows.
    const box = await page.locator('#timeline').boundingBox();
    await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
    await sleep(100);
    const clickedAt = await page.evaluate(() => ({ st: window.mode13.state(), preview: document.getElementById('preview-time').textContent }));
    const expected = 1 + Math.round(0.75 * 3465);
    check(Math.abs(clickedAt.st.frame - expected) <= 3 && clickedAt.preview.includes(' · '),
          'a click on the timeline seeks there, and the preview names the time and scene', `frame ${clickedAt.st.frame}, about ${expected}; "${clickedAt.preview}"`);

    // The canvas: the frame at whole scales, each source pixel a block of one colour in its exact
    // palette colour; the browser's smoothing step to the final size is less than one whole step.
    await page.evaluate(() => window.mode13.seekToFrame(1501));
    const sharp = await page.evaluate(() => {
      const c = document.getElementById('screen');
      const r = c.getBoundingClientRect();
      const kx = c.width / 320, ky = c.height / 200;
      const f = window.mode13.frameOnScreen();
      const rgba = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let diffs = 0;
      for (let y = 0; y < 200; ++y) {
        for (let x = 0; x < 320; ++x) {
          const p = f.pixels[320 * y + x];
          for (const [dx, dy] of [[0, 0], [kx - 1, ky - 1]]) {
            const at = 4 * ((ky * y + dy) * c.width + kx * x + dx);
            for (let k = 0; k < 3; ++k) if (rgba[at + k] !== Math.floor((f.palette[3 * p + k] * 255 + 31) / 63)) ++diffs;
          }
        }
      }
      return { kx, ky, cssW: r.width * devicePixelRatio, cssH: r.height * devicePixelRatio, diffs, n: f.n };
    });
    check(Number.isInteger(sharp.kx) && Number.isInteger(sharp.ky) && sharp.diffs === 0 &&
          sharp.cssW >= 320 * sharp.kx && sharp.cssW < 320 * (sharp.kx + 1) && sharp.cssH >= 200 * sharp.ky && sharp.cssH < 200 * (sharp.ky + 1) &&
          Math.abs(sharp.cssW * 3 - sharp.cssH * 4) <= 4,
          'the canvas holds the frame at whole scales in its exact colours, and is shown at 4:3 less than one scale larger',
          `${sharp.kx} x ${sharp.ky} on ${sharp.cssW} x ${sharp.cssH}, ${sharp.diffs} components differ`);

    // The screenshot: the program's own PNG, byte for byte, under its name.
    for (const n of [1501, 2950]) {
      await page.evaluate((k) => window.mode13.seekToFrame(k), n);
      const download = page.waitForEvent('download');
      await page.keyboard.press('s');
      const file = await download;
      const bytes = readFileSync(await file.path());
      const want = readFileSync(path.join(out, `native-${n}.png`));
      check(file.suggestedFilename() === `mode13-frame-${String(n).padStart(5, '0')}.png` && Buffer.compare(bytes, want) === 0,
            `the screenshot of frame ${n} is the file mode13 --frame ${n} --png writes`, `${file.suggestedFilename()}, ${bytes.length} bytes against ${want.length}`);
    }

    // Fullscreen: the player alone at 4:3; paused, the bar stays; playing, it hides when the pointer rests.
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 });
    await page.mouse.move(500, 300);
    await sleep(2600);
    const fullPaused = await page.evaluate(() => ({ id: document.fullscreenElement && document.fullscreenElement.id,
      idle: document.getElementById('player').classList.contains('idle'), paused: window.mode13.state().paused }));
    check(fullPaused.id === 'player' && fullPaused.paused && !fullPaused.idle, 'in fullscreen, paused, the bar stays');
    await page.keyboard.press('Space');
    await sleep(2600);
    check(await page.evaluate(() => document.getElementById('player').classList.contains('idle')),
          'in fullscreen, playing, the bar hides when the pointer rests');
    await page.keyboard.press('Space');
    await page.evaluate(() => document.exitFullscreen());
    await page.context().close();

    // ---- The address: each form starts there, with the time and progress shown before the click.
    const plainRecordings = [];
    const addressCases = [['?t=31.4', 31.4], ['?t=31.4s', 31.4], ['?t=0:31.4', 31.4], ['?t=1:30', 90], ['#t=31.4', 31.4], ['?frame=2000', null]];
    for (const [suffix, seconds] of addressCases) {
      const p = await open({ width: 1000, height: 800 });
      await p.goto(`${url}${suffix}`);
      await p.evaluate(() => window.mode13.ready);
      const got = await p.evaluate((s) => ({
        st: window.mode13.state(),
        want: s === null ? 2000 : window.mode13.frameAtSeconds(s),
        time: document.getElementById('time').textContent,
        progress: parseFloat(document.getElementById('progress').style.width),
      }), seconds);
      const wantTime = await p.evaluate((n) => window.mode13.clockText(window.mode13.firstSoundOf(n)), got.want);
      check(got.st.frame === got.want && got.st.frameOnScreen === got.want && got.time.startsWith(wantTime) &&
            Math.abs(got.progress - (100 * (got.want - 1)) / 3465) < 0.01,
            `${suffix} starts at frame ${got.want}, its time and progress shown before the click`,
            `frame ${got.st.frame}, "${got.time}", ${got.progress.toFixed(1)} %`);
      plainRecordings.push(await p.evaluate(() => window.mode13.recorded()));
      if (suffix === '?t=31.4') {
        const dim = await p.evaluate(() => getComputedStyle(document.getElementById('poster')).backgroundImage);
        const alphas = [...dim.matchAll(/rgba\([^)]*,\s*([\d.]+)\)/g)].map((m) => Number(m[1]));
        check(alphas.length > 0 && Math.min(...alphas) >= 0.75, 'the poster dims the frame under its text', dim);
        await shoot(p, 'desktop-poster-t31');
        await p.click('#poster-play');
        await p.waitForFunction(() => window.mode13.state().soundFramesHeard > 4800, null, { timeout: 20000 });
        const st = await state(p);
        check(st.base === await firstSoundOf(p, got.want), `${suffix}: the sound starts at frame ${got.want}'s first sample`);
        soundMatches(st, `from ${suffix}`);
      }
      if (suffix === '?frame=2000') {
        // The study view at that frame, paused, against the native program's state there.
        const inspect = JSON.parse(execFileSync(native, ['--inspect', '2000'], { encoding: 'utf8', maxBuffer: 1 << 24 }));
        await p.click('#poster-play');
        await p.keyboard.press('Space');
        await p.waitForFunction(() => window.mode13.state().paused, null, { timeout: 5000 });
        await p.evaluate(() => window.mode13.seekToFrame(2000));
        await p.keyboard.press('Tab');
        await p.waitForFunction(() => window.mode13.state().study.frame === 2000, null, { timeout: 30000 });
        const study = await p.evaluate(() => {
          const item = (k) => document.querySelector(`#study-player [data-key="${k}"] b`).textContent;
          return {
            open: !document.getElementById('study').hidden, pressed: document.getElementById('study-button').getAttribute('aria-pressed'),
            order: item('order'), row: item('row'), tick: item('tick'),
            notes: [...document.querySelectorAll('#study-channels tr')].map((r) => r.children[1].textContent),
            swatch: document.querySelectorAll('#study-palette span')[7].title,
            accesses: document.getElementById('study-accesses').textContent.split('\n').filter((x) => x).length,
          };
        });
        const [r7, g7, b7] = inspect.palette[7];
        check(study.open && study.pressed === 'true' && study.order === String(inspect.player.order) &&
              study.row === String(inspect.player.row) && study.tick === String(inspect.player.tick) &&
              study.notes.join(' ') === inspect.player.channels.map((c) => c.note).join(' ') &&
              study.swatch.startsWith(`7: ${r7}, ${g7}, ${b7} `) && study.accesses === inspect.card_accesses.length,
              'Tab opens the study view at frame 2000 with the order, row, tick, notes, palette and card accesses mode13 --inspect 2000 prints',
              JSON.stringify(study));
        const nativeInspect = (n) => JSON.parse(execFileSync(native, ['--inspect', String(n)], { encoding: 'utf8', maxBuffer: 1 << 24 }));
        const nativePngOf = (n) => {
          const file = path.join(out, `native-${n}.png`);
          if (!existsSync(file)) execFileSync(native, ['--frame', String(n), '--png', file]);
          return readIndexedPng(file);
        };
        const nativeExport = (mask) => {
          const channels = [1, 2, 3, 4].filter((c) => (mask >> (c - 1)) & 1).join(',');
          const file = path.join(out, `native-without-${channels.replace(/,/g, '-')}.wav`);
          execFileSync(native, ['--export', file, '--mute-channels', channels]);
          return readWav(file).samples;
        };
        const soundFrom = (st, samples, what) => soundMatches(st, `${what}: the sound`, samples ?? wav.samples);
        await studyPanels(p, inspect, { nativeInspect, nativeExport, nativePngOf, soundFrom, shoot });
        await shoot(p, 'page-study');
        await p.click('#study-button');
        check(await p.evaluate(() => document.getElementById('study').hidden), 'the study button closes the study view');
      }
      await p.context().close();
    }

    plainRecordings.sort((x, y) => x - y);
    console.log(`# recording the whole show on plain loads of the page: ${plainRecordings.map((ms) => ms.toFixed(0)).join(', ')} ms (median ${plainRecordings[plainRecordings.length >> 1].toFixed(0)}); natively ${nativeRecording === null ? 'not measured' : `${nativeRecording.real.toFixed(0)} ms`}`);

    // ---- A seek ahead of the recording, and each layout: desktop, a phone upright and on its side.
    for (const [name, viewport] of [['desktop', { width: 1000, height: 800 }], ['phone-portrait', { width: 390, height: 844 }],
                                     ['phone-landscape', { width: 844, height: 390 }]]) {
      const p = await open(viewport, { name });
      await p.goto(url);
      await p.evaluate(() => window.mode13.ready);
      if (name !== 'desktop') await shoot(p, `${name}-poster`);
      await p.click('#poster-play');
      const ahead = await p.evaluate(async (k) => {
        const before = window.mode13.state().framesRecorded;
        await window.mode13.seekToFrame(k);
        const st = window.mode13.state();
        return { before, st };
      }, AheadFrame);
      if (ahead.st.framesRecorded < AheadFrame) {
        check(ahead.st.spinner && ahead.st.frameOnScreen === 0 && ahead.st.frame === AheadFrame,
              `${name}: a seek ahead of the recording waits with a spinner and shows no other frame`,
              `recorded ${ahead.st.framesRecorded}, on screen ${ahead.st.frameOnScreen}`);
        await shoot(p, `${name}-seek-ahead`);
      } else {
        console.log(`# ${name}: the recording was past frame ${AheadFrame} before the seek (${ahead.st.framesRecorded} frames)`);
      }
      // The frame shows as soon as the page has it; the sound plays on once the audio thread has it.
      await p.waitForFunction((k) => window.mode13.state().frameOnScreen >= k && window.mode13.state().soundFramesHeard > 4800,
                              AheadFrame, { timeout: 30000 });
      await p.keyboard.press('Space');
      await p.waitForFunction(() => window.mode13.state().paused, null, { timeout: 5000 });
      const landed = await p.evaluate(() => window.mode13.state());
      if (landed.frameOnScreen >= AheadFrame && landed.base === await firstSoundOf(p, AheadFrame)) soundMatches(landed, `${name}: after the seek ahead`);
      else check(false, `${name}: after the seek ahead the sound starts at frame ${AheadFrame}`, `base ${landed.base}`);
      const landedFrame = await p.evaluate(async (k) => {
        await window.mode13.seekToFrame(k);
        return window.mode13.frameOnScreen();
      }, AheadFrame);
      compareFrame(AheadFrame, landedFrame, nativePng(AheadFrame));

      const layout = await p.evaluate(() => {
        const rect = (id) => document.getElementById(id).getBoundingClientRect();
        const inside = (id) => {
          const el = document.getElementById(id);
          const r = el.getBoundingClientRect();
          return getComputedStyle(el).display === 'none' || (r.left >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5);
        };
        return { screen: rect('screen').toJSON(), controls: rect('controls').toJSON(), timeline: rect('timeline').toJSON(),
                 overflow: document.scrollingElement.scrollWidth > innerWidth,
                 outside: ['play', 'timeline', 'time', 'mute', 'loop', 'fullscreen'].filter((id) => !inside(id)),
                 width: innerWidth };
      });
      check(!layout.overflow && layout.outside.length === 0, `${name}: the bar fits`, `outside: ${layout.outside.join(', ')}`);
      if (name === 'phone-portrait') {
        check(layout.screen.top <= 1 && Math.abs(layout.controls.top - layout.screen.bottom) <= 1 && layout.timeline.width >= 0.85 * layout.width,
              'phone portrait: the picture at the top, the bar right under it, the timeline nearly the whole width',
              `picture ${layout.screen.top}..${layout.screen.bottom}, bar from ${layout.controls.top}, timeline ${layout.timeline.width} of ${layout.width} px`);
      }
      if (name === 'phone-portrait') {
        // The study view under the bar, as wide as the page and no wider, its pattern whole.
        await p.click('#study-button');
        await p.waitForFunction(() => window.mode13.state().study.frame === window.mode13.state().frame && document.querySelector('#study-rows tr'), null, { timeout: 30000 });
        const study = await p.evaluate(() => {
          const r = (q) => document.querySelector(q).getBoundingClientRect();
          const pattern = document.getElementById('study-pattern');
          return { top: r('#study').top, barBottom: r('#controls').bottom, right: Math.max(r('#study').right, r('#study-palette').right, r('#study-accesses').right),
                   patternWhole: pattern.parentElement.scrollWidth <= pattern.parentElement.clientWidth,
                   overflow: document.scrollingElement.scrollWidth > innerWidth, width: innerWidth };
        });
        check(Math.abs(study.top - study.barBottom) <= 1 && study.right <= study.width + 0.5 && !study.overflow && study.patternWhole,
              'phone portrait: the study view starts under the bar, nothing in it wider than the page, the pattern\'s four channels whole',
              JSON.stringify(study));
        const file = path.join(out, 'phone-portrait-study.png');
        await p.screenshot({ path: file, fullPage: true });
        shots.push(file);
        await p.click('#study-button');
      }
      if (name !== 'desktop') {
        await p.keyboard.press('Space');
        await p.waitForFunction(() => !window.mode13.state().paused, null, { timeout: 5000 });
        await shoot(p, `${name}-playing`);
        await p.keyboard.press('Space');
      }
      await p.click('#fullscreen');
      await p.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 });
      await sleep(300);
      await shoot(p, `${name}-fullscreen-paused`);
      await p.evaluate(() => document.exitFullscreen());
      if (name !== 'desktop') {
        const f = await open(viewport, { name: `${name} failure`, before: (q) => q.route('**/mode13.wasm', (r) => r.fulfill({ status: 404, body: '' })) });
        await f.goto(url);
        await f.waitForFunction(() => !document.getElementById('message').hidden, null, { timeout: 20000 });
        await shoot(f, `${name}-failure`);
        const loadingPage = await open(viewport, { name: `${name} loading`, before: (q) => q.route('**/mode13-sound.wasm', async (r) => {
          await sleep(1500);
          await r.continue();
        }) });
        await loadingPage.goto(url);
        await loadingPage.waitForFunction(() => window.mode13 && window.mode13.state().framesRecorded > 0, null, { timeout: 20000 });
        await shoot(loadingPage, `${name}-loading`);
        await f.context().close();
        await loadingPage.context().close();
      }
      await p.context().close();
    }

    check(errors.length === 0, 'the page raised no error', errors.join('; '));
    console.log(`# screenshots of the page: ${shots.join(' ')}`);
  } finally {
    await browser.close();
    server?.close();
    for (const c of cleanups) c();
  }
  return failures ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.error(`not ok - browser test: ${e.stack || e}`);
  process.exit(1);
});
