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
const FramesAhead = 8;  // web/live_show.cpp: how far the show may run ahead of the sound heard
const DotClock = 25175000, DotsPerFrame = 359200;
const framesDue = (heard, rate) => Math.floor((heard * DotClock) / (rate * DotsPerFrame));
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
  for (const n of HookFrames) execFileSync(native, ['--frame', String(n), '--png', path.join(out, `native-${n}.png`)]);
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

    await page.click('#start');
    await page.waitForFunction(() => window.mode13.state().frameOnScreen > 0, null, { timeout: 20000 });
    const samples = [];
    for (let i = 0; i < 8; ++i) {
      await page.waitForTimeout(250);
      samples.push(await page.evaluate(() => window.mode13.state()));
    }
    const [a, z] = [samples[0], samples[samples.length - 1]];
    check(z.audio === 'running' && z.sampleRate > 0, 'the AudioContext is running', `${z.audio}, ${z.sampleRate} Hz`);
    check(z.soundFramesHeard > a.soundFramesHeard, 'sound plays', `${a.soundFramesHeard} -> ${z.soundFramesHeard} frames heard`);
    check(z.frameOnScreen > a.frameOnScreen, 'frames advance', `frame ${a.frameOnScreen} -> ${z.frameOnScreen}`);
    const early = samples.filter((s) => s.frameOnScreen > framesDue(s.soundFramesHeard, s.sampleRate));
    check(early.length === 0, 'no frame is shown before its sound is heard');
    // The show hands over frame n as retrace n begins and only then waits, so it may hold one frame
    // more than it lets itself run ahead.
    const ahead = samples.filter((s) => s.newestFrameMade > framesDue(s.soundFramesHeard, s.sampleRate) + FramesAhead + 1);
    check(ahead.length === 0, `the show never runs more than ${FramesAhead + 1} frames ahead of the sound heard`,
          ahead.length ? `frame ${ahead[0].newestFrameMade} made at ${ahead[0].soundFramesHeard} frames heard` : '');
    await page.screenshot({ path: path.join(out, 'playing.png') });

    await page.click('#start');  // now the stop button
    await page.waitForFunction(() => window.mode13.state().over, null, { timeout: 10000 });
    // What the canvas holds is the frame on screen, through the palette, exactly.
    const canvas = await page.evaluate(() => {
      const n = window.mode13.state().frameOnScreen;
      const c = document.getElementById('screen');
      const rgba = c.getContext('2d').getImageData(0, 0, 320, 200).data;
      const f = window.mode13.renderFrame(n);
      let diffs = 0;
      for (let i = 0; i < 64000; ++i) {
        const p = f.pixels[i];
        for (let k = 0; k < 3; ++k) {
          if (rgba[4 * i + k] !== Math.floor((f.palette[3 * p + k] * 255 + 31) / 63)) ++diffs;
        }
        if (rgba[4 * i + 3] !== 255) ++diffs;
      }
      return { n, diffs };
    });
    check(canvas.n > 0 && canvas.diffs === 0, `the canvas shows frame ${canvas.n} in its palette's colours`,
          canvas.diffs ? `${canvas.diffs} components differ` : '');

    const end = await page.evaluate(() => window.mode13.state());
    if (end.sampleRate !== wav.rate) {
      check(false, `the page's sound rate ${end.sampleRate} Hz is the native ${wav.rate} Hz`);
    } else {
      const count = 2 * end.soundFramesHeard;
      let nonZero = 0;
      for (let i = 0; i < count; ++i) nonZero += wav.samples[i] !== 0;
      check(count > 0 && count <= wav.samples.length && end.soundHash === soundHash(wav.samples, count),
            `the ${end.soundFramesHeard} sound frames played are the native export's first ones, sample for sample`);
      check(end.nonZeroSamples === nonZero, 'as many non-silent samples played as the native export has there',
            `${end.nonZeroSamples} of ${count}`);
      if (nonZero === 0) console.log('note: the native sound is silent over that stretch, so only silence was compared');
    }
    // A second run starts the show afresh on a fresh machine.
    await page.click('#start');
    await page.waitForFunction(() => window.mode13.state().frameOnScreen > 0, null, { timeout: 20000 });
    await page.waitForTimeout(300);
    const again = await page.evaluate(() => window.mode13.state());
    check(!again.over && again.soundFramesHeard < end.soundFramesHeard && again.frameOnScreen < end.frameOnScreen,
          'after a stop, start plays the show again from its beginning',
          `frame ${again.frameOnScreen} after frame ${end.frameOnScreen}`);
    await page.click('#start');
    await page.waitForFunction(() => window.mode13.state().over, null, { timeout: 10000 });

    const looks = async () => page.evaluate(() => {
      const c = document.getElementById('screen');
      const r = c.getBoundingClientRect();
      return { w: r.width, h: r.height, rendering: getComputedStyle(c).imageRendering,
               fullscreen: document.fullscreenElement ? document.fullscreenElement.id : null };
    });
    const is43 = (l) => l.w > 320 && Math.abs(l.w * 3 - l.h * 4) <= 4;
    const windowed = await looks();
    check(is43(windowed) && windowed.rendering === 'pixelated', 'the canvas is scaled to 4:3, nearest neighbour',
          `${windowed.w} x ${windowed.h}, ${windowed.rendering}`);
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 });
    const full = await looks();
    check(full.fullscreen === 'stage' && is43(full), 'the fullscreen button puts the stage alone in fullscreen, at 4:3',
          `${full.w} x ${full.h}`);
    await page.dblclick('#stage');
    await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: 5000 });

    check(errors.length === 0, 'the page raised no error', errors.join('; '));
    console.log(`screenshot of the page playing: ${path.join(out, 'playing.png')}`);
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
