// The page's file server meets a file it may not read: it answers 403 once and goes on serving.
// Root reads any file whatever its mode, so as root the server runs as the unprivileged user 65534.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

const serveScript = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'serve.mjs');
const Nobody = 65534;

let base, root, server, at;
before(async () => {
  base = mkdtempSync(path.join(os.tmpdir(), 'mode13-serve-errors-'));
  root = path.join(base, 'site');
  mkdirSync(root);
  chmodSync(base, 0o755);
  writeFileSync(path.join(root, 'index.html'), 'page');
  writeFileSync(path.join(root, 'locked.js'), 'secret');
  chmodSync(path.join(root, 'locked.js'), 0o000);
  const asNobody = process.getuid && process.getuid() === 0 ? { uid: Nobody, gid: Nobody } : {};
  server = spawn(process.execPath, [serveScript, '--root', root, '--port', '0'],
                 { stdio: ['ignore', 'pipe', 'inherit'], ...asNobody });
  // The server says where it listens once it does.
  at = await new Promise((resolve, reject) => {
    let said = '';
    server.stdout.on('data', (chunk) => {
      said += chunk;
      const m = said.match(/at (http:\/\/127\.0\.0\.1:\d+)\//);
      if (m) resolve(m[1]);
    });
    server.once('exit', (code) => reject(new Error(`the server ended with ${code} before listening: ${said}`)));
  });
});
after(() => {
  server?.kill();
  rmSync(base, { recursive: true, force: true });
});

test('a file the server may not read is answered 403, and the server goes on', async () => {
  for (let i = 0; i < 3; ++i) {
    const locked = await fetch(`${at}/locked.js`);
    assert.equal(locked.status, 403);
    assert.equal(await locked.text(), 'forbidden\n');
    assert.equal((await fetch(`${at}/locked.js`, { method: 'HEAD' })).status, 403);
    const page = await fetch(`${at}/`);
    assert.equal(page.status, 200);
    assert.equal(await page.text(), 'page');
  }
  assert.equal(server.exitCode, null, 'the server ended');
});
