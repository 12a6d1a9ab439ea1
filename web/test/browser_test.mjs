#!/usr/bin/env node
// The page in headless Chromium: frames the test hook renders equal the native program's frames pixel
// for pixel, and the page, once started, shows frames as their sound is heard and plays the same
// samples the native program exports.
// usage: node web/test/browser_test.mjs --native PATH/TO/mode13 [--site DIR | --url URL] [--out DIR]
// (--url: the page as another server already serves it, for example a static copy of the site)
// Chromium: the MODE13_CHROMIUM setting, else chromium on the PATH; without one the test is SKIPPED.
import { execFileSync } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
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

const HookFrames = [1501, 2100];  // the full picture, and the large-mesh scene
const SeekFrames = [2950, 1501];  // the small mesh, and the picture
const Frames = 3466;
const DotClock = 25175000, DotsPerFrame = 359200;
// Frame n is on screen while its sound plays, from retrace n - 1 to retrace n.
const firstSoundOf = (n, rate) => (n <= 1 ? 0 : Math.ceil(((n - 1) * DotsPerFrame * rate) / DotClock));
const frameHeardAt = (s, rate) => 1 + Math.floor((s * DotClock) / (rate * DotsPerFrame));
const Scenes = [['title', 1], ['text page 1', 1231], ['picture', 1421], ['text page 2', 1701],
  ['large mesh', 1901], ['text page 3', 2201], ['small mesh', 2401]];
const sceneName = (n) => Scenes.filter(([, first]) => first <= n).pop()[0];
const sixToEight = (v) => Math.floor((v * 255 + 31) / 63);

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
  check(png.width === 320 && png.height === 200 && page.pixels.length === 64000 && pixelDiffs === 0,
        `frame ${n}: the page's indices equal the native PNG's`,
        pixelDiffs ? `${pixelDiffs} differ, the first at x ${first % 320}, y ${Math.floor(first / 320)}` : '');
  check(paletteDiffs === 0, `frame ${n}: the page's 256 palette entries equal the native PNG's`,
        paletteDiffs ? `${paletteDiffs} components differ` : '');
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

  // The native program's frames and sound, made from the same sources.
  for (const n of [...HookFrames, ...SeekFrames])
    execFileSync(native, ['--frame', String(n), '--png', path.join(out, `native-${n}.png`)]);
  execFileSync(native, ['--export', path.join(out, 'native.wav')]);
  const wav = readWav(path.join(out, 'native.wav'));

  const server = servedAt ? null : await startServer({ root: site, port: 0 });
  const url = servedAt ?? `http://127.0.0.1:${server.address().port}/`;
  const profile = mkdtempSync(path.join(os.tmpdir(), 'mode13-chromium-'));
  const flags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  let browser;
  try {
    // A new, empty profile each run.
    browser = await playwright.chromium.launchPersistentContext(profile, {
      executablePath: chromium, headless: true, args: flags, viewport: { width: 1000, height: 800 } });
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(url);
    await page.evaluate(() => window.mode13.ready);

    for (const n of HookFrames) {
      const frame = await page.evaluate((k) => {
        const f = window.mode13.renderFrame(k);
        return f && { pixels: Array.from(f.pixels), palette: Array.from(f.palette) };
      }, n);
      check(frame !== null, `frame ${n}: the test hook renders it`);
      if (frame) compareFrame(n, frame, readIndexedPng(path.join(out, `native-${n}.png`)));
    }

    // Before the click: the poster with its play button, over the controls.
    const poster = await page.evaluate(() => ({
      shown: !document.getElementById('poster').hidden,
      title: document.querySelector('#poster h1').textContent,
      playEnabled: !document.getElementById('poster-play').disabled,
      controls: ['play', 'timeline', 'time', 'mute', 'volume', 'loop', 'shot', 'fullscreen']
        .filter((id) => !document.getElementById(id)),
      scenes: document.querySelectorAll('#scenes span').length,
    }));
    check(poster.shown && poster.title === 'mode13' && poster.playEnabled, 'the poster shows the name and a play button');
    check(poster.controls.length === 0 && poster.scenes === 6, 'the control bar has every control and the scenes marked',
          `missing ${poster.controls.join(', ')}; ${poster.scenes} scene marks`);
    await page.evaluate(() => window.mode13.recorded());

    await page.click('#poster-play');
    await page.waitForFunction(() => window.mode13.state().soundFramesHeard > 0, null, { timeout: 20000 });
    const samples = [];
    for (let i = 0; i < 6; ++i) {
      await page.waitForTimeout(200);
      samples.push(await page.evaluate(() => window.mode13.state()));
    }
    const [a, z] = [samples[0], samples[samples.length - 1]];
    check(z.audio === 'running' && z.sampleRate === wav.rate, 'the AudioContext runs at the native rate', `${z.audio}, ${z.sampleRate} Hz`);
    check(z.position > a.position && z.frameOnScreen > a.frameOnScreen, 'sound plays and frames advance',
          `frame ${a.frameOnScreen} -> ${z.frameOnScreen}`);
    const early = samples.filter((st) => st.frameOnScreen > frameHeardAt(st.position, st.sampleRate));
    check(early.length === 0, 'no frame is shown before its sound is heard');
    check(await page.evaluate(() => document.getElementById('poster').hidden), 'the poster gives way to the show');
    await page.screenshot({ path: path.join(out, 'playing.png') });

    // The sound played since the last seek, against the native export from that frame's first sample.
    const soundMatches = (st, what) => {
      const from = 2 * st.base, count = 2 * st.soundFramesHeard;
      let nonZero = 0;
      for (let i = from; i < from + count; ++i) nonZero += wav.samples[i] !== 0;
      check(count > 0 && from + count <= wav.samples.length && st.soundHash === soundHash(wav.samples.subarray(from), count),
            `${what}: the ${st.soundFramesHeard} sound frames played are the native export's from there, sample for sample`);
      check(st.nonZeroSamples === nonZero, `${what}: as many non-silent samples as the native export has there`,
            `${st.nonZeroSamples} of ${count}`);
    };
    soundMatches(z, 'from the start');

    // A seek shows the frame at once, exactly, and the sound from there is the export's.
    for (const n of SeekFrames) {
      const shown = await page.evaluate((k) => {
        window.mode13.seekToFrame(k);
        return window.mode13.frameOnScreen();
      }, n);
      check(shown && shown.n === n, `a seek to frame ${n} shows frame ${n} at once`, shown ? `frame ${shown.n}` : 'nothing');
      if (shown) compareFrame(n, shown, readIndexedPng(path.join(out, `native-${n}.png`)));
      await page.waitForFunction((k) => window.mode13.state().soundFramesHeard > 24000, null, { timeout: 20000 });
      const st = await page.evaluate(() => window.mode13.state());
      check(st.base === firstSoundOf(n, st.sampleRate), `after the seek to ${n} the sound starts at that frame's first sample`);
      soundMatches(st, `after the seek to ${n}`);
    }

    // Pause holds picture and sound; play goes on from the same sample.
    await page.keyboard.press('Space');
    // The audio thread finishes the block of sound in hand (under 3 ms) before it sees the pause.
    await page.waitForTimeout(200);
    const held = await page.evaluate(() => window.mode13.state());
    await page.waitForTimeout(600);
    const still = await page.evaluate(() => window.mode13.state());
    check(held.paused && still.position === held.position && still.frameOnScreen === held.frameOnScreen,
          'space pauses: the frame and the sound position hold', `${held.position} -> ${still.position}`);
    const address = new URL(page.url());
    const t = Number(address.searchParams.get('t'));
    check(frameHeardAt(Math.round(t * still.sampleRate), still.sampleRate) === still.frameOnScreen,
          'the address names the moment on screen (?t=)', address.search);
    await page.keyboard.press('k');
    await page.waitForFunction((p) => window.mode13.state().position > p, held.position, { timeout: 10000 });
    const resumed = await page.evaluate(() => window.mode13.state());
    check(!resumed.paused, 'k plays on');
    soundMatches(resumed, 'after pause and play');

    // The keys the window has, where the page may have them (paused, so the frames stand still).
    await page.keyboard.press('Space');
    const keyCases = [['Home', 1], ['PageDown', 1231], ['PageDown', 1421], ['Period', 1422], ['Comma', 1421],
                      ['PageUp', 1231], ['ArrowRight', 0]];
    for (const [key, frame] of keyCases) {
      await page.keyboard.press(key);
      const st = await page.evaluate(() => window.mode13.state());
      const want = frame || frameHeardAt(firstSoundOf(1231, st.sampleRate) + 5 * st.sampleRate, st.sampleRate);
      check(st.frameOnScreen === want && st.paused, `${key} goes to frame ${want}`, `frame ${st.frameOnScreen}`);
    }
    await page.keyboard.press('m');
    check(await page.evaluate(() => document.getElementById('mute').getAttribute('aria-pressed')) === 'true', 'm mutes');
    await page.keyboard.press('m');

    // The timeline: a click seeks to the frame under the pointer, which the preview shows.
    const box = await page.locator('#timeline').boundingBox();
    await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
    const clicked = await page.evaluate(() => ({ st: window.mode13.state(), preview: document.getElementById('preview-time').textContent }));
    const expected = 1 + Math.round(0.75 * (Frames - 1));
    check(Math.abs(clicked.st.frameOnScreen - expected) <= 3,
          'a click on the timeline seeks there', `frame ${clicked.st.frameOnScreen}, about ${expected}`);
    check(clicked.preview.includes(sceneName(clicked.st.frameOnScreen)), 'the preview names the scene under the pointer', clicked.preview);

    // What the canvas holds is the frame on screen, through the palette, exactly.
    const canvas = await page.evaluate(() => {
      const f = window.mode13.frameOnScreen();
      const rgba = document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data;
      let diffs = 0;
      for (let i = 0; i < 64000; ++i) {
        const p = f.pixels[i];
        for (let k = 0; k < 3; ++k) {
          if (rgba[4 * i + k] !== Math.floor((f.palette[3 * p + k] * 255 + 31) / 63)) ++diffs;
        }
        if (rgba[4 * i + 3] !== 255) ++diffs;
      }
      return { n: f.n, diffs };
    });
    check(canvas.n > 0 && canvas.diffs === 0, `the canvas shows frame ${canvas.n} in its palette's colours`,
          canvas.diffs ? `${canvas.diffs} components differ` : '');

    // A link with ?frame= starts there after the click.
    await page.goto(`${url}?frame=2000`);
    await page.evaluate(() => window.mode13.ready);
    await page.click('#poster-play');
    // The recording starts afresh with the page; the show waits at frame 2000 until it is there.
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.mode13.state().frameOnScreen > 0, null, { timeout: 20000 });
    const linked = await page.evaluate(() => window.mode13.state());
    check(linked.frameOnScreen === 2000 && linked.base === firstSoundOf(2000, linked.sampleRate),
          '?frame=2000 starts the show at frame 2000', `frame ${linked.frameOnScreen}`);

    // The canvas at 4:3, nearest neighbour; fullscreen puts the player alone on the screen.
    const looks = async (p) => p.evaluate(() => {
      const c = document.getElementById('screen');
      const r = c.getBoundingClientRect();
      return { w: r.width, h: r.height, rendering: getComputedStyle(c).imageRendering,
               fullscreen: document.fullscreenElement ? document.fullscreenElement.id : null };
    });
    const is43 = (l) => l.w > 100 && Math.abs(l.w * 3 - l.h * 4) <= 4;
    const windowed = await looks(page);
    check(is43(windowed) && windowed.rendering === 'pixelated', 'the canvas is scaled to 4:3, nearest neighbour',
          `${windowed.w} x ${windowed.h}, ${windowed.rendering}`);
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 });
    const full = await looks(page);
    check(full.fullscreen === 'player' && is43(full), 'the fullscreen button puts the player alone in fullscreen, at 4:3',
          `${full.w} x ${full.h}`);
    await page.evaluate(() => document.exitFullscreen());
    await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: 5000 });

    // A phone held upright: the poster and the bar fit its width and work.
    const phone = await browser.newPage();
    phone.on('pageerror', (e) => errors.push(e.message));
    await phone.setViewportSize({ width: 390, height: 844 });
    await phone.goto(url);
    await phone.evaluate(() => window.mode13.ready);
    const fits = () => phone.evaluate(() => {
      const inside = (id) => {
        const el = document.getElementById(id);
        const r = el.getBoundingClientRect();
        return getComputedStyle(el).display === 'none' || (r.left >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5);
      };
      const button = document.getElementById('poster-play').getBoundingClientRect();
      return { overflow: document.scrollingElement.scrollWidth > innerWidth,
               outside: ['poster-play', 'play', 'timeline', 'time', 'mute', 'loop', 'fullscreen'].filter((id) => !inside(id)),
               button: Math.min(button.width, button.height) };
    });
    const phonePoster = await fits();
    check(!phonePoster.overflow && phonePoster.outside.length === 0 && phonePoster.button >= 44,
          'on a phone the poster and the bar fit, with a large play button',
          `outside: ${phonePoster.outside.join(', ')}; button ${phonePoster.button} px`);
    await phone.screenshot({ path: path.join(out, 'phone-poster.png') });
    await phone.click('#poster-play');
    await phone.waitForFunction(() => window.mode13.state().soundFramesHeard > 0, null, { timeout: 20000 });
    await phone.click('#play');
    const phoneState = await phone.evaluate(() => window.mode13.state());
    const phoneBar = await fits();
    check(phoneState.paused && !phoneBar.overflow && phoneBar.outside.length === 0, 'on a phone the bar fits and its button pauses',
          `outside: ${phoneBar.outside.join(', ')}`);
    await phone.screenshot({ path: path.join(out, 'phone-paused.png') });

    check(errors.length === 0, 'the page raised no error', errors.join('; '));
    console.log(`screenshots of the page: ${['playing.png', 'phone-poster.png', 'phone-paused.png'].map((f) => path.join(out, f)).join(' ')}`);
  } finally {
    if (browser) await browser.close();
    server?.close();
    rmSync(profile, { recursive: true, force: true });
  }
  return failures ? 1 : 0;
}

main().then((code) => process.exit(code), (e) => {
  console.error(`not ok - browser test: ${e.stack || e}`);
  process.exit(1);
});
