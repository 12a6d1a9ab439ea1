// The show recorded off the page's thread: one plain run of the show's module, as fast as the
// machine goes, while the page stays free. What has come is sent on every few milliseconds: the
// frames' codes to the page, which keeps its own copy of the recording, and the sound straight to
// the audio thread, which plays it. The recording keeps the machine's state at every frame: once it
// is over, a message { frame } is answered with that frame's state as `mode13 --inspect` prints it
// and the pattern's rows around the one read last, and { mute } has the show's sound made again
// without those channels, for the audio thread to play in place of the recording's.
'use strict';

let recorded = null;  // the module, once the run is over
let soundPort = null;  // the audio thread's
let onRecorded = null;
const recordingOver = new Promise((resolve) => { onRecorded = resolve; });
const text = (at) => recorded.UTF8ToString(at);
const RowsAround = 6;
const answer = (frame) => {
  const json = recorded ? text(recorded._mode13_state_json(frame)) : '';
  const rows = recorded ? text(recorded._mode13_rows_json(frame, RowsAround)) : '';
  self.postMessage({ type: 'state', frame, json, rows });
};
// The show's sound without the channels of `muted` (bit c - 1 for channel c) to the audio thread,
// which plays it in place of the recording's from where it is; none muted: the recording's again.
const mute = async (muted) => {
  await recordingOver;
  const started = performance.now();
  let samples = null;
  if (muted) {
    const at = recorded._mode13_sound_without(muted);
    if (!at) {
      self.postMessage({ type: 'muted', muted, failed: true });
      return;
    }
    const frames = recorded._mode13_sound_length();
    samples = recorded.HEAP16.slice(at >> 1, (at >> 1) + 2 * frames);
  }
  soundPort.postMessage({ type: 'other-sound', muted, samples }, samples ? [samples.buffer] : []);
  self.postMessage({ type: 'muted', muted, ms: performance.now() - started });
};

self.onmessage = async (e) => {
  // Asked while the run goes on, the answer waits for its end: the run holds this thread until then.
  if (e.data.frame !== undefined) return answer(e.data.frame);
  if (e.data.mute !== undefined) return mute(e.data.mute);
  const { wasm, rate, sound } = e.data;
  soundPort = sound;
  // Called by the module every few milliseconds with views of its memory, valid for the call only:
  // the frames from `first` on, their codes one after the other, and the sound that came with them.
  self.mode13HandOn = (first, codes, lengths, palettes, samples) => {
    if (lengths.length) {
      const frames = { type: 'frames', first, codes: codes.slice(), lengths: lengths.slice(), palettes: palettes.slice() };
      self.postMessage(frames, [frames.codes.buffer, frames.lengths.buffer, frames.palettes.buffer]);
    }
    if (samples.length) {
      const copy = samples.slice();
      sound.postMessage({ type: 'sound', samples: copy }, [copy.buffer]);
    }
  };

  try {
    importScripts('mode13.js');
    const module = await createMode13({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance),
          (error) => self.postMessage({ type: 'failed', message: String(error) }));
        return {};
      },
    });
    const started = performance.now();
    const code = module._mode13_record(rate);
    sound.postMessage({ type: 'end' });
    recorded = module;
    onRecorded();
    self.postMessage({ type: 'done', code, ms: performance.now() - started });
  } catch (error) {
    self.postMessage({ type: 'failed', message: String(error && error.message ? error.message : error) });
  }
};
