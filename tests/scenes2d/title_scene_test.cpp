#include "scenes2d/title_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "scene_fixtures.h"

namespace mode13 {
namespace {

using test::pixel;

TEST(AgeBackBuffer, APixelIsGoneAfterTheAgingsLeftToItsWrap) {
  struct Case {
    std::uint8_t entry;
    int agings_to_vanish;
  };
  for (const Case c : {Case{240, 16}, Case{249, 7}, Case{254, 2}, Case{255, 1}, Case{1, 255}}) {
    SCOPED_TRACE(int{c.entry});
    auto buffers = std::make_unique<FrameBuffers>();
    buffers->back_buffer[1234] = c.entry;
    for (int i = 1; i < c.agings_to_vanish; ++i) {
      age_back_buffer(*buffers);
      ASSERT_EQ(buffers->back_buffer[1234], c.entry + i);
    }
    age_back_buffer(*buffers);
    EXPECT_EQ(buffers->back_buffer[1234], 0);
    age_back_buffer(*buffers);
    EXPECT_EQ(buffers->back_buffer[1234], 0);  // the background stays background
  }
}

TEST(AgeBackBuffer, AWrapNeverCarriesIntoANeighbour) {
  // A pattern of odd length puts every pair of neighbours at both alignments.
  static constexpr std::uint8_t pattern[] = {255, 1, 255, 255, 0, 255, 254};
  static constexpr std::uint8_t aged[] = {0, 2, 0, 0, 0, 0, 255};
  auto buffers = std::make_unique<FrameBuffers>();
  for (std::size_t i = 0; i < FrameBytes; ++i) buffers->back_buffer[i] = pattern[i % 7];
  age_back_buffer(*buffers);
  for (std::size_t i = 0; i < FrameBytes; ++i) ASSERT_EQ(buffers->back_buffer[i], aged[i % 7]) << i;
}

struct Place {
  int column;
  int row;
  bool operator==(const Place&) const = default;
};

// Top-left corner of the pixels holding `entry`, if any.
std::optional<Place> top_left_of(const Frame& f, std::uint8_t entry) {
  std::optional<Place> found;
  for (int y = 0; y < ScreenHeight && !found; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      if (pixel(f, x, y) != entry) continue;
      if (!found) found = Place{x, y};
      found->column = std::min(found->column, x);
    }
  }
  if (found) {
    for (int y = found->row; y < ScreenHeight; ++y) {
      for (int x = 0; x < found->column; ++x) {
        if (pixel(f, x, y) == entry) found->column = x;
      }
    }
  }
  return found;
}

// Where a one-glyph line at (x, y) shows on the screen, if it does.
std::optional<Place> visible(int x, int y) {
  if (x >= ScreenWidth || y <= -BigGlyphHeight || y >= ScreenHeight) return std::nullopt;
  return Place{x, std::max(y, 0)};
}

struct ExpectedFrame {
  std::optional<Place> line1;
  std::optional<Place> line2;
};

// Every shown frame of a pair, from its phases.
std::vector<ExpectedFrame> expected_pair_frames(int l) {
  const auto& sine = test::sine_fixture();
  std::vector<ExpectedFrame> frames;
  for (int i = 0; i < 112; ++i) {
    frames.push_back({visible(20, 100 + sine[static_cast<std::size_t>((192 + 2 * i) % 256)]), {}});
  }
  for (int x2 = 400; x2 >= l + 8; x2 -= 8) frames.push_back({visible(20, 10), visible(x2, 110)});
  for (int i = 0; i < 40; ++i) frames.push_back({visible(20, 10), visible(l, 110)});
  for (int y1 = 18; y1 <= 90; y1 += 8) frames.push_back({visible(20, y1), visible(l, 110)});
  for (int y2 = 118; y2 <= 230; y2 += 8) frames.push_back({visible(20, 88), visible(l, y2)});
  for (int y1 = 88; y1 <= 336; y1 += 8) frames.push_back({visible(20, y1), {}});
  return frames;
}

class LinePair : public testing::TestWithParam<std::uint8_t> {};

TEST_P(LinePair, EveryPhaseShowsTheLinesAtTheirPlacesAndTakesItsFrames) {
  const std::uint8_t wide = GetParam();
  const int l = wide ? 0 : 80;
  Machine machine{MachineConfig{}};
  auto buffers = std::make_unique<FrameBuffers>();
  // Line 1 is drawn in 240 and line 2 in 1, so fresh pixels of each line stand out from trails.
  const std::vector<std::uint8_t> line1{test::BigSolid, GlyphStringEnd};
  const std::vector<std::uint8_t> line2{test::BigSolidOne, GlyphStringEnd};
  std::vector<ExpectedFrame> seen;
  std::optional<std::uint8_t> first_hold_trail;
  const std::size_t slide_frames = wide ? 50 : 40;
  const std::uint64_t taken = test::frames_taken(machine, [&] {
    test::FrameWatcher watcher(machine, [&](std::uint64_t n, const VgaStandIn& vga) {
      // Frame n shows what was presented after retrace n - 1.
      if (n < 2) return;
      seen.push_back({top_left_of(vga.screen(), 240), top_left_of(vga.screen(), 1)});
      if (n - 1 == 112 + slide_frames + 1) first_hold_trail = pixel(vga.screen(), l + 40, 120);
    });
    show_line_pair(machine.vga, *buffers, test::big_font_fixture(), test::sine_fixture(), line1,
                   line2, wide);
  });
  EXPECT_EQ(taken, wide ? 299u : 289u);

  const std::vector<ExpectedFrame> expected = expected_pair_frames(l);
  ASSERT_EQ(expected.size(), 112 + slide_frames + 40 + 10 + 15 + 32);
  ASSERT_GE(seen.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(seen[k].line1, expected[k].line1) << "frame " << k + 1;
    EXPECT_EQ(seen[k].line2, expected[k].line2) << "frame " << k + 1;
  }
  // The pause presents nothing: its frames still show the last one of the fall.
  for (std::size_t k = expected.size(); k < seen.size(); ++k) {
    EXPECT_FALSE(seen[k].line1);
    EXPECT_FALSE(seen[k].line2);
  }
  // Line 2 was shown last at L + 8, then aged by the undisplayed pass that drew it at L, then by
  // the first hold frame: its trail right of the line shows 1 + 2.
  EXPECT_EQ(first_hold_trail, 3);
}

INSTANTIATE_TEST_SUITE_P(Widths, LinePair, testing::Values(std::uint8_t{0}, std::uint8_t{1}));

TEST(LinePairTrails, ALeftPlaceFadesWhileARedrawnPixelKeepsItsEntry) {
  Machine machine{MachineConfig{}};
  auto buffers = std::make_unique<FrameBuffers>();
  const std::vector<std::uint8_t> line{test::BigSolid, GlyphStringEnd};
  // Line 1 ends the bounce at row 11 and stays at row 10 from the slide-in on: its old bottom row
  // 30 ages each frame, its row 29 is redrawn each frame.
  std::vector<std::uint8_t> left_row, kept_row;
  test::FrameWatcher watcher(machine, [&](std::uint64_t n, const VgaStandIn& vga) {
    if (n >= 113 && n <= 113 + 20) {
      left_row.push_back(pixel(vga.screen(), 30, 30));
      kept_row.push_back(pixel(vga.screen(), 30, 29));
    }
  });
  show_line_pair(machine.vga, *buffers, test::big_font_fixture(), test::sine_fixture(), line, line,
                 0);
  ASSERT_EQ(left_row.size(), 21u);
  for (std::size_t i = 0; i < left_row.size(); ++i) {
    // Frame 113 shows the bounce's last frame; frame 113 + i the slide-in's i-th.
    EXPECT_EQ(left_row[i], i < 16 ? 240 + i : 0) << i;
    EXPECT_EQ(kept_row[i], 240) << i;
  }
}

TEST(TitleScene, PlaysFourPairsAndFadesTheBackgroundIn1230Frames) {
  Machine machine{MachineConfig{}};
  set_video_mode(machine.vga, 0x13);
  std::array<std::uint8_t, 768> before{};
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(i % 61 + 1);
  write_palette_entries(machine.vga, 0, 256, before.data());

  std::array<std::uint8_t, BigFontPaletteBytes> font_palette{};
  for (std::size_t i = 0; i < font_palette.size(); ++i) {
    font_palette[i] = static_cast<std::uint8_t>(63 - i);
  }
  // Lines of the title's lengths, in entries 240 and 245 as the real glyphs use 240..249.
  const auto line = [](std::size_t glyphs) {
    std::vector<std::uint8_t> s(glyphs, test::BigSolid);
    s[glyphs / 2] = test::BigChecker;
    s.push_back(GlyphStringEnd);
    return s;
  };
  const std::vector<std::vector<std::uint8_t>> strings{line(5), line(5), line(6), line(4),
                                                       line(6), line(6), line(6), line(9)};
  TitleAssets assets{test::big_font_fixture(), font_palette, {}, test::sine_fixture()};
  for (std::size_t i = 0; i < 8; ++i) assets.title_strings[i] = strings[i];

  auto buffers = std::make_unique<FrameBuffers>();
  buffers->back_buffer.fill(9);  // whatever the previous scene left
  std::vector<std::uint8_t> background_green;
  std::vector<std::uint64_t> non_blank_pause_frames;
  const std::uint64_t pauses_start[] = {250, 289 + 250, 578 + 250, 867 + 260};
  const std::uint64_t taken = test::frames_taken(machine, [&] {
    test::FrameWatcher watcher(machine, [&](std::uint64_t n, const VgaStandIn& vga) {
      background_green.push_back(vga.palette()[1]);
      for (const std::uint64_t start : pauses_start) {
        if (n < start + 1 || n >= start + 40) continue;
        const auto& s = vga.screen();
        if (!std::all_of(s.begin(), s.end(), [](std::uint8_t v) { return v == 0; })) {
          non_blank_pause_frames.push_back(n);
        }
      }
    });
    title_scene(machine.vga, *buffers, assets);
  });
  EXPECT_EQ(taken, 1230u);
  EXPECT_TRUE(non_blank_pause_frames.empty()) << non_blank_pause_frames.front();

  // Entry 0 is (0, 16, 16) through the pairs, then falls a step every four frames; the last
  // step's write lands after the last retrace.
  ASSERT_EQ(background_green.size(), 1230u);
  for (const auto& [frame, green] :
       {std::pair{1, 16}, std::pair{1166, 16}, std::pair{1170, 16}, std::pair{1171, 15},
        std::pair{1174, 15}, std::pair{1175, 14}, std::pair{1230, 1}}) {
    EXPECT_EQ(background_green[frame - 1], green) << "frame " << frame;
  }

  const auto& palette = machine.vga.palette();
  EXPECT_EQ(palette[0], 0);
  EXPECT_EQ(palette[1], 0);
  EXPECT_EQ(palette[2], 0);
  for (std::size_t i = 3; i < 238 * 3; ++i) ASSERT_EQ(palette[i], 0) << i / 3;
  for (std::size_t i = 238 * 3; i < 240 * 3; ++i) EXPECT_EQ(palette[i], before[i]) << i / 3;
  for (std::size_t i = 0; i < 45; ++i) EXPECT_EQ(palette[240 * 3 + i], font_palette[i]) << i;
  for (std::size_t i = 255 * 3; i < 768; ++i) EXPECT_EQ(palette[i], 0);

  const auto all_zero = [](const Frame& f) {
    return std::all_of(f.begin(), f.end(), [](std::uint8_t v) { return v == 0; });
  };
  EXPECT_TRUE(all_zero(buffers->back_buffer));
  EXPECT_TRUE(all_zero(machine.vga.screen()));
}

}  // namespace
}  // namespace mode13
