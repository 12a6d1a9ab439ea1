#pragma once
// The show's length in frames: title 1230, three text pages 190 + 200 + 200, picture 280, large
// mesh 300, small mesh with its closing ramps 1066.
#include <array>
#include <cstdint>

namespace mode13 {
constexpr int ShowFrames = 3466;

// The scenes in the order they play, each with its first frame, for a player's scene keys and
// title.
struct SceneStart {
  const char* name;
  std::uint64_t first_frame;
};
constexpr std::array<SceneStart, 7> ShowScenes{{
    {"title", 1},
    {"text page 1", 1231},
    {"picture", 1421},
    {"text page 2", 1701},
    {"large mesh", 1901},
    {"text page 3", 2201},
    {"small mesh", 2401},
}};

// The scene frame n belongs to (the first for frames before 1).
constexpr std::size_t scene_of_frame(std::uint64_t n) {
  std::size_t i = 0;
  while (i + 1 < ShowScenes.size() && ShowScenes[i + 1].first_frame <= n) ++i;
  return i;
}
}  // namespace mode13
