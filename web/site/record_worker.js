// The show recorded off the page's thread: one plain run of the show's module, as fast as the
// machine goes, while the page stays free. What has come is sent on every few milliseconds: the
// frames' codes to the page, which keeps its own copy of the recording, and the sound straight to
// the audio thread, which plays it. The recording keeps the machine's state at every frame: once it
// is over, a message { frame } is answered with that frame's state as `mode13 --inspect` prints it.
'use strict';

let recorded = null;  // the module, once the run is over
const answer = (frame) => {
  const json = recorded ? recorded.UTF8ToString(recorded._mode13_state_json(frame)) : '';
  self.postMessage({ type: 'state', frame, json });
};

self.onmessage = async (e) => {
  // Asked while the run goes on, the answer waits for its end: the run holds this thread until then.
  if (e.data.frame !== undefined) return answer(e.data.frame);
  const { wasm, rate, sound } = e.data;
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
    self.postMessage({ type: 'done', code, ms: performance.now() - started });
  } catch (error) {
    self.postMessage({ type: 'failed', message: String(error && error.message ? error.message : error) });
  }
};
