// The page's file server: it answers on 127.0.0.1 only and never hands out anything outside its folder.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { resolveInside, startServer } from '../serve.mjs';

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
