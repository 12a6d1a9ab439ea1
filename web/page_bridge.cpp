/*
 * Forwards the show's calls to methods of the page's Module.page object. Frames and sound cross as
 * views into the WebAssembly heap, not copies, so their contents hold only until that memory is
 * reused.
 */
#include "web/page_bridge.h"

#include <emscripten/emscripten.h>

// The page passes its own object as Module.page when it creates the module.
EM_JS(void, js_put_frame, (std::uint32_t n, const std::uint8_t* pixels, const std::uint8_t* palette), {
  Module.page.putFrame(n, HEAPU8.subarray(pixels, pixels + 64000),
                       HEAPU8.subarray(palette, palette + 768));
});
// HEAP16 is indexed in 16-bit units, so the byte address is halved: address 4096 becomes index
// 2048, and 3 stereo frames end at 2054.
EM_JS(void, js_queue_sound, (const std::int16_t* samples, std::size_t frames), {
  Module.page.queueSound(HEAP16.subarray(samples >> 1, (samples >> 1) + 2 * frames));
});
EM_JS(void, js_flush_sound, (), { Module.page.flushSound(); });
EM_JS(double, js_sound_frames_heard, (), { return Module.page.soundFramesHeard(); });
EM_JS(int, js_stop_requested, (), { return Module.page.stopRequested() ? 1 : 0; });

namespace mode13::page {

void put_frame(std::uint32_t n, const std::uint8_t* pixels, const std::uint8_t* palette) {
  js_put_frame(n, pixels, palette);
}
void queue_sound(const std::int16_t* interleaved, std::size_t frames) {
  js_queue_sound(interleaved, frames);
}
void flush_sound() { js_flush_sound(); }
// The count crosses as a double, which is exact up to 2^53.
std::int64_t sound_frames_heard() { return static_cast<std::int64_t>(js_sound_frames_heard()); }
bool stop_requested() { return js_stop_requested() != 0; }

}  // namespace mode13::page
