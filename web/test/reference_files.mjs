// Reads the native program's outputs the browser test compares against: an 8-bit indexed frame PNG
// (indices and palette) and a 16-bit stereo WAV.
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

export function readIndexedPng(path) {
  const file = readFileSync(path);
  if (file.readUInt32BE(0) !== 0x89504e47) throw new Error(`${path}: not a PNG`);
  let width = 0, height = 0, palette = null;
  const idat = [];
  for (let at = 8; at < file.length;) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    const data = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 3 || data[12] !== 0)
        throw new Error(`${path}: not an 8-bit indexed, non-interlaced PNG`);
    } else if (type === 'PLTE') {
      palette = Uint8Array.from(data);
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const pixels = new Uint8Array(width * height);
  // Undo the per-row filters; with one byte a pixel the left neighbour is one byte back.
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    const row = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
    for (let x = 0; x < width; ++x) {
      const a = x ? pixels[y * width + x - 1] : 0;
      const b = y ? pixels[(y - 1) * width + x] : 0;
      const c = x && y ? pixels[(y - 1) * width + x - 1] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`${path}: unknown row filter ${filter}`);
      pixels[y * width + x] = (row[x] + predictor) & 0xff;
    }
  }
  return { width, height, pixels, palette };
}

// The interleaved samples of a 16-bit PCM WAV, with its rate and channel count.
export function readWav(path) {
  const file = readFileSync(path);
  if (file.toString('latin1', 0, 4) !== 'RIFF' || file.toString('latin1', 8, 12) !== 'WAVE')
    throw new Error(`${path}: not a WAV file`);
  let rate = 0, channels = 0, samples = null;
  for (let at = 12; at + 8 <= file.length;) {
    const id = file.toString('latin1', at, at + 4);
    const size = file.readUInt32LE(at + 4);
    if (id === 'fmt ') {
      channels = file.readUInt16LE(at + 10);
      rate = file.readUInt32LE(at + 12);
      if (file.readUInt16LE(at + 22) !== 16) throw new Error(`${path}: not 16-bit`);
    } else if (id === 'data') {
      const data = file.subarray(at + 8, at + 8 + size);
      samples = new Int16Array(data.length / 2);
      for (let i = 0; i < samples.length; ++i) samples[i] = data.readInt16LE(2 * i);
    }
    at += 8 + size + (size & 1);
  }
  if (!samples) throw new Error(`${path}: no sound data`);
  return { rate, channels, samples };
}

// The sound check the page's audio thread keeps: FNV-1a over each 16-bit sample played, in order.
export function soundHash(samples, count) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < count; ++i) hash = Math.imul(hash ^ (samples[i] & 0xffff), 16777619) >>> 0;
  return hash;
}
