#!/usr/bin/env node
// Serves the built page on this machine only (127.0.0.1), from one folder and nothing outside it.
// usage: node web/serve.mjs [--root DIR] [--port N]   (default: build/web/site, port 8013; 0 picks one)
import { createServer } from 'node:http';
import { constants as fsConstants, promises as fs } from 'node:fs';
import path from 'node:path';
import { pipeline } from 'node:stream';
import { fileURLToPath } from 'node:url';

const Types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.json': 'application/json',
};

// The path under `root` that a request path names, before any link in it is looked at; null when
// the request cannot name a file.
function candidateFor(root, urlPath) {
  let relative;
  try {
    relative = decodeURIComponent(urlPath.split('?')[0].split('#')[0]);
  } catch {
    return null;
  }
  if (relative.includes('\0')) return null;
  if (relative.endsWith('/')) relative += 'index.html';
  return path.resolve(root, '.' + path.posix.normalize('/' + relative));
}

const isInside = (root, real) => real === root || real.startsWith(root + path.sep);

// The file under `root` that a request path names, or null when it names nothing inside it.
export async function resolveInside(root, urlPath) {
  const candidate = candidateFor(root, urlPath);
  if (!candidate) return null;
  try {
    // Symbolic links are followed only while they stay inside the folder.
    const real = await fs.realpath(candidate);
    if (!isInside(root, real)) return null;
    const st = await fs.stat(real);
    return st.isFile() ? real : null;
  } catch {
    return null;
  }
}

// Where the file open on `handle` is: the system's own record of it (/proc/self/fd), which no link
// swapped in later can change. Without /proc, the path resolved again, taken only when it is still
// the opened file (its device and inode) and resolves the same after that look.
async function openedPath(handle, candidate, opened) {
  try {
    return await fs.readlink(`/proc/self/fd/${handle.fd}`);
  } catch {
    const real = await fs.realpath(candidate);
    const there = await fs.stat(real);
    const again = await fs.realpath(candidate);
    return there.dev === opened.dev && there.ino === opened.ino && again === real ? real : null;
  }
}

// The file a request path names, opened: { handle, file }, or null when it names nothing inside
// `root`; throws the open's error (EACCES) for a file this server may not read. The file is opened
// first and then checked: what was opened must be a file inside the folder, wherever the links
// on the way led, so a folder swapped for a link out of it during the open serves nothing outside.
export async function openInside(root, urlPath) {
  const candidate = candidateFor(root, urlPath);
  if (!candidate) return null;
  let handle;
  try {
    // Without blocking: a FIFO in the folder is refused below, never waited on.
    handle = await fs.open(candidate, fsConstants.O_RDONLY | fsConstants.O_NONBLOCK);
  } catch (e) {
    if (e.code === 'EACCES' || e.code === 'EPERM') throw e;
    return null;
  }
  try {
    const opened = await handle.stat();
    if (opened.isFile()) {
      const real = await openedPath(handle, candidate, opened);
      if (real && isInside(root, real)) return { handle, file: real };
    }
  } catch {
    // Gone or changed while it was looked at: nothing to serve.
  }
  await handle.close();
  return null;
}

export async function startServer({ root, port = 8013 }) {
  const realRoot = await fs.realpath(root);
  const answer = async (req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    // Opened before the answer starts, so a file this server may not read is answered once, with
    // 403 or 500, and the server goes on serving.
    let opened;
    try {
      opened = await openInside(realRoot, req.url || '/');
    } catch (e) {
      const forbidden = e.code === 'EACCES' || e.code === 'EPERM';
      res.writeHead(forbidden ? 403 : 500, { 'Content-Type': 'text/plain' })
        .end(forbidden ? 'forbidden\n' : 'cannot be read\n');
      return;
    }
    if (!opened) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    const { handle, file } = opened;
    const type = Types[path.extname(file).toLowerCase()] || 'application/octet-stream';
    res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-cache',
                         'X-Content-Type-Options': 'nosniff' });
    if (req.method === 'HEAD') {
      await handle.close();
      res.end();
      return;
    }
    // A read that fails half way can only cut the answer short (the status is sent); that, or a
    // client gone, closes the file and the answer both.
    pipeline(handle.createReadStream(), res, () => {});
  };
  // Nothing one request meets may end the server.
  const server = createServer((req, res) => {
    answer(req, res).catch(() => {
      if (res.headersSent) res.destroy();
      else res.writeHead(500, { 'Content-Type': 'text/plain' }).end('cannot be read\n');
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return server;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const i = args.indexOf(name);
    return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
  };
  const root = path.resolve(option('--root', path.join(here, '..', 'build', 'web', 'site')));
  const port = Number(option('--port', '8013'));
  try {
    const server = await startServer({ root, port });
    console.log(`mode13: serving ${root} at http://127.0.0.1:${server.address().port}/ (Ctrl-C ends)`);
  } catch (e) {
    console.error(`mode13: cannot serve ${root}: ${e.message}`);
    process.exit(1);
  }
}
