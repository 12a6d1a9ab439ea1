#pragma once
// A recorded frame's machine as JSON, the schema `mode13 --inspect` prints (see the README): the
// frame and its time, the player, the card's voices, the palette and the card accesses since the
// frame before. Keys keep their names and meaning; new keys may come.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/show_recording.h"

namespace mode13 {

// Frame n of a recording that keeps states (1..frames_recorded()); empty when it has none there.
std::string machine_state_json(const ShowRecording& recording, std::uint64_t n);

// `s` as a JSON string: in quotes, with its quotes and backslashes escaped.
std::string json_string(std::string_view s);

}  // namespace mode13
