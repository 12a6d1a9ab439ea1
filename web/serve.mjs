#!/usr/bin/env node
// Serves the built page on this machine only (127.0.0.1), from one folder and nothing outside it.
// usage: node web/serve.mjs [--root DIR] [--port N]   (default: build/web/site, port 8013; 0 picks one)
import { createServer } from 'node:http';
import { createReadStream, promises as fs } from 'node:fs';
import path from 'node:path';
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

// The file under `root` that a request path names, or null when it names nothing inside it.
export async function resolveInside(root, urlPath) {
  let relative;
  try {
    relative = decodeURIComponent(urlPath.split('?')[0].split('#')[0]);
  } catch {
    return null;
  }
  if (relative.includes('\0')) return null;
  if (relative.endsWith('/')) relative += 'index.html';
  const candidate = path.resolve(root, '.' + path.posix.normalize('/' + relative));
  try {
    // Symbolic links are followed only while they stay inside the folder.
    const real = await fs.realpath(candidate);
    if (real !== root && !real.startsWith(root + path.sep)) return null;
    const st = await fs.stat(real);
    return st.isFile() ? real : null;
  } catch {
    return null;
  }
}

export async function startServer({ root, port = 8013 }) {
  const realRoot = await fs.realpath(root);
  const server = createServer(async (req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const file = await resolveInside(realRoot, req.url || '/');
    if (!file) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    const type = Types[path.extname(file).toLowerCase()] || 'application/octet-stream';
    res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-cache',
                         'X-Content-Type-Options': 'nosniff' });
    if (req.method === 'HEAD') res.end();
    else createReadStream(file).pipe(res);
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
