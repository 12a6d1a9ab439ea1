#pragma once
// What the show's side of the page calls in the page's script (page.js, through Module.page).
#include <cstddef>
#include <cstdint>

namespace mode13::page {

// Hands frame n (indices and six-bit palette) to the page, which shows it when its time is heard.
void put_frame(std::uint32_t n, const std::uint8_t* pixels, const std::uint8_t* palette);
// Appends interleaved 16-bit stereo frames to the sound not yet sent to the audio thread.
void queue_sound(const std::int16_t* interleaved, std::size_t frames);
// Sends the queued sound to the audio thread.
void flush_sound();
// How many sound frames the audio thread has played so far.
std::int64_t sound_frames_heard();
// Whether the page's stop button was pressed.
bool stop_requested();

}  // namespace mode13::page
