#!/usr/bin/python3
"""Compares the note onsets of two renderings of the same music.

usage: compare_onsets.py A.wav B.wav [--seconds S] [--pitch]

Finds onsets as peaks of spectral flux (10 ms hops), aligns B to A by the lag that best
matches their onset envelopes, and reports how many onsets pair up within 15 ms after that constant
offset, and how the paired onsets' residual timing is spread.
"""
import argparse
import wave

import numpy as np

HOP = 0.010


def mono(path, seconds):
    with wave.open(path, "rb") as w:
        rate, ch, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        n = w.getnframes() if seconds is None else min(w.getnframes(), int(seconds * rate))
        data = np.frombuffer(w.readframes(n), dtype={2: np.int16, 4: np.int32}[width])
    x = data.reshape(-1, ch).astype(np.float64).mean(axis=1)
    return x / (np.abs(x).max() or 1.0), rate


def onset_envelope(x, rate):
    # Spectral flux: how much the log spectrum rises from one 10 ms hop to the next, so a new pitch
    # counts as an onset even where the loudness stays level.
    hop = int(HOP * rate)
    size = 2048
    window = np.hanning(size)
    frames = max(0, (len(x) - size) // hop)
    magnitudes = np.array([np.abs(np.fft.rfft(window * x[i * hop:i * hop + size])) for i in range(frames)])
    loudness = np.log1p(1000.0 * magnitudes)
    flux = np.maximum(0.0, np.diff(loudness, axis=0, prepend=loudness[:1])).sum(axis=1)
    return flux / (flux.max() or 1.0)


def peaks(flux):
    threshold = max(0.05, np.percentile(flux, 85))
    idx = [i for i in range(1, len(flux) - 1)
           if flux[i] > threshold and flux[i] >= flux[i - 1] and flux[i] >= flux[i + 1]]
    merged = []
    for i in idx:  # one onset per 40 ms at most
        if not merged or i - merged[-1] > 4:
            merged.append(i)
    return np.array(merged) * HOP


def pitch_track(x, rate):
    """The strongest spectral peak of each 10 ms hop, in semitones, NaN where the hop is quiet."""
    hop = int(HOP * rate)
    size = 4096
    window = np.hanning(size)
    frames = max(0, (len(x) - size) // hop)
    out = np.full(frames, np.nan)
    quiet = 1e-3 * size
    for i in range(frames):
        mag = np.abs(np.fft.rfft(window * x[i * hop:i * hop + size]))
        k = int(np.argmax(mag[2:])) + 2
        if mag[k] < quiet or k + 1 >= len(mag):
            continue
        a, b, c = np.log(mag[k - 1] + 1e-12), np.log(mag[k] + 1e-12), np.log(mag[k + 1] + 1e-12)
        shift = 0.5 * (a - c) / (a - 2 * b + c) if (a - 2 * b + c) != 0 else 0.0
        out[i] = 12 * np.log2((k + shift) * rate / size / 440.0)
    return out


def compare_pitch(xa, ra, xb, rb, offset_hops):
    pa, pb = pitch_track(xa, ra), pitch_track(xb, rb)
    if offset_hops > 0:
        pb = pb[offset_hops:]
    elif offset_hops < 0:
        pa = pa[-offset_hops:]
    n = min(len(pa), len(pb))
    pa, pb = pa[:n], pb[:n]
    both = ~np.isnan(pa) & ~np.isnan(pb)
    diff = pa[both] - pb[both]
    # The same note, or the same note an octave away (a strongest partial can change octave).
    folded = np.abs((diff + 6) % 12 - 6)
    tuning = np.median(diff[folded < 1]) if np.any(folded < 1) else 0.0
    agree = np.abs(((diff - tuning) + 6) % 12 - 6) < 0.5
    print(f"pitch: {both.sum()} voiced hops in both; the same note in {100 * agree.mean():.0f}% "
          f"(tuning difference {tuning * 100:+.0f} cents)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("a")
    ap.add_argument("b")
    ap.add_argument("--seconds", type=float, default=None)
    ap.add_argument("--offset-ms", type=float, default=None,
                    help="use this offset of B against A instead of finding it")
    ap.add_argument("--pitch", action="store_true", help="also compare the strongest pitch of every hop")
    args = ap.parse_args()
    xa, ra = mono(args.a, args.seconds)
    xb, rb = mono(args.b, args.seconds)
    fa, fb = onset_envelope(xa, ra), onset_envelope(xb, rb)
    n = min(len(fa), len(fb))
    lags = range(-50, 51)  # +-0.5 s
    score = [np.dot(fa[max(0, l):n + min(0, l)], fb[max(0, -l):n - max(0, l)]) for l in lags]
    lag = list(lags)[int(np.argmax(score))]
    if args.offset_ms is not None:
        lag = int(round(-args.offset_ms / 1000 / HOP))
    offset = lag * HOP
    oa, ob = peaks(fa), peaks(fb) + offset
    pairs = []
    for t in oa:
        j = np.argmin(np.abs(ob - t)) if len(ob) else None
        if j is not None and abs(ob[j] - t) <= 0.015:
            pairs.append(ob[j] - t)
    pairs = np.array(pairs)
    if args.pitch:
        compare_pitch(xa, ra, xb, rb, lag)
    print(f"onsets: {len(oa)} in {args.a}, {len(ob)} in {args.b}")
    print(f"offset of {args.b} against {args.a}: {-offset * 1000:+.0f} ms")
    print(f"paired within 15 ms after the offset: {len(pairs)} ({100 * len(pairs) / max(1, len(oa)):.0f}% of {args.a}'s)")
    if len(pairs):
        print(f"residual timing of the pairs: mean {pairs.mean() * 1000:+.1f} ms, "
              f"spread (sd) {pairs.std() * 1000:.1f} ms, largest {np.abs(pairs).max() * 1000:.1f} ms")


if __name__ == "__main__":
    main()
