// The page's file server: it answers on 127.0.0.1 only and never hands out anything outside its folder.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openInside, resolveInside, startServer } from '../serve.mjs';

let base, root;
before(() => {
  base = mkdtempSync(path.join(os.tmpdir(), 'mode13-serve-'));
  root = path.join(base, 'site');
  mkdirSync(path.join(root, 'sub'), { recursive: true });
  writeFileSync(path.join(root, 'index.html'), 'page');
  writeFileSync(path.join(root, 'sub', 'a.js'), 'a');
  writeFileSync(path.join(base, 'secret'), 'secret');
  symlinkSync(path.join(base, 'secret'), path.join(root, 'out-link'));
  symlinkSync(path.join(root, 'sub', 'a.js'), path.join(root, 'in-link'));
});
after(() => rmSync(base, { recursive: true, force: true }));

test('request paths resolve only to files inside the folder', async () => {
  const cases = [
    ['/', 'index.html'],
    ['/index.html?x=1#y', 'index.html'],
    ['/sub/a.js', 'sub/a.js'],
    ['/sub/../index.html', 'index.html'],
    ['/in-link', 'sub/a.js'],
    ['/../secret', null],
    ['/%2e%2e/secret', null],
    ['/sub/%2e%2e%2f%2e%2e%2fsecret', null],
    ['//' + path.join(base, 'secret'), null],
    ['/out-link', null],
    ['/sub', null],
    ['/missing', null],
    ['/%zz', null],
    ['/index.html%00.js', null],
  ];
  for (const [url, want] of cases) {
    assert.equal(await resolveInside(root, url), want && path.join(root, want), url);
    const opened = await openInside(root, url);
    assert.equal(opened && opened.file, want && path.join(root, want), url);
    await opened?.handle.close();
  }
});

// A folder inside the site swapped, again and again, for a link to a folder outside it: what is
// opened is checked after the open, so no answer ever carries the outside file.
test('a folder swapped for a link out of the site while requests come serves nothing outside', async () => {
  const outside = path.join(base, 'outside');
  mkdirSync(outside, { recursive: true });
  writeFileSync(path.join(outside, 'f'), 'secret');
  const swapped = path.join(root, 'swapped');
  mkdirSync(swapped);
  writeFileSync(path.join(swapped, 'f'), 'inside');
  symlinkSync(outside, path.join(root, 'link-out'));
  mkdirSync(path.join(root, 'parked'));
  const server = await startServer({ root, port: 0 });
  let stop = false;
  const swapping = (async () => {
    // swapped <-> link-out by renames, each of them atomic.
    while (!stop) {
      renameSync(swapped, path.join(root, 'parked', 'dir'));
      renameSync(path.join(root, 'link-out'), swapped);
      await new Promise((r) => setImmediate(r));
      renameSync(swapped, path.join(root, 'link-out'));
      renameSync(path.join(root, 'parked', 'dir'), swapped);
      await new Promise((r) => setImmediate(r));
    }
  })();
  try {
    const at = `http://127.0.0.1:${server.address().port}/swapped/f`;
    const bodies = new Set();
    for (let i = 0; i < 1500; ++i) {
      const answer = await fetch(at);
      bodies.add(`${answer.status} ${await answer.text()}`);
    }
    assert.ok(!bodies.has('200 secret'), [...bodies].join(', '));
    assert.ok(bodies.has('200 inside'), [...bodies].join(', '));
  } finally {
    stop = true;
    await swapping;
    server.close();
  }
});

test('the server listens on 127.0.0.1 and answers GET only', async () => {
  const server = await startServer({ root, port: 0 });
  try {
    const { address, port } = server.address();
    assert.equal(address, '127.0.0.1');
    const at = `http://127.0.0.1:${port}`;
    const page = await fetch(`${at}/`);
    assert.equal(page.status, 200);
    assert.match(page.headers.get('content-type'), /^text\/html/);
    assert.equal(await page.text(), 'page');
    assert.equal((await fetch(`${at}/%2e%2e/secret`)).status, 404);
    assert.equal((await fetch(`${at}/index.html`, { method: 'POST' })).status, 405);
  } finally {
    server.close();
  }
});
