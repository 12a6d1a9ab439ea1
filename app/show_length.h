#pragma once
// The show's length in frames: title 1230, three text pages 190 + 200 + 200, picture 280, large mesh
// 300, small mesh with its closing ramps 1066.
namespace mode13 {
constexpr int ShowFrames = 3466;
}  // namespace mode13
