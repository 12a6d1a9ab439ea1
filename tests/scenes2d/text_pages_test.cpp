#include "scenes2d/text_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "scene_fixtures.h"

namespace mode13 {
namespace {

using test::pixel;

struct PageCase {
  int page;
  std::uint64_t frames;
  std::vector<std::pair<int, int>> lines;  // each line's face corner (column, row)
};

class TextPage : public testing::TestWithParam<PageCase> {};

TEST_P(TextPage, DrawsItsLinesHoldsAndLeavesOtherColoursAlone) {
  const PageCase& c = GetParam();
  Machine machine{MachineConfig{}};
  set_video_mode(machine.vga, 0x13);
  // Starting components run from 1 to 63 and are never 0, and entries 254 and 255 start at (7, 8,
  // 9) and (10, 11, 12), so each entry the scene sets ends up visibly different.
  std::array<std::uint8_t, 768> before{};
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(i % 63 + 1);
  write_palette_entries(machine.vga, 0, 256, before.data());

  // Every line: a dot, a blank, a dot; so each line's place and the blank's advance show.
  const std::vector<std::uint8_t> line{test::SmallDot, SmallFontBlank, test::SmallDot,
                                       GlyphStringEnd};
  PageAssets assets{test::small_font_fixture(), {}};
  assets.page_strings.fill(line);

  auto buffers = std::make_unique<FrameBuffers>();
  buffers->back_buffer.fill(3);  // the previous scene's leftovers
  Frame first_frame{};
  const std::uint64_t taken = test::frames_taken(machine, [&] {
    test::FrameWatcher watcher(machine, [&](std::uint64_t n, const VgaStandIn& vga) {
      // Frame 1 is captured as the first retrace begins, so the page has to be on the screen
      // before the scene's first wait.
      if (n == 1) first_frame = vga.screen();
    });
    text_page_scene(machine.vga, *buffers, assets, c.page);
  });
  EXPECT_EQ(taken, c.frames);

  const Frame& page = buffers->back_buffer;
  // A dot gives two pixels: its face, 255, at the corner and a 254 one column left and one row up.
  // The second dot sits 26 columns on, the advance of the first dot plus that of the blank.
  for (const auto& [column, row] : c.lines) {
    EXPECT_EQ(pixel(page, column, row), 255) << column << "," << row;
    EXPECT_EQ(pixel(page, column - 1, row - 1), 254);
    EXPECT_EQ(pixel(page, column + 26, row), 255);
    EXPECT_EQ(pixel(page, column + 25, row - 1), 254);
  }
  // Two dots of two pixels make 4 per line, so page 1 has 12 non-zero pixels. The count also
  // proves that the leftover 3s were cleared and nothing stray was drawn.
  EXPECT_EQ(std::count(page.begin(), page.end(), 0),
            FrameBytes - 4 * static_cast<std::ptrdiff_t>(c.lines.size()));
  EXPECT_EQ(first_frame, page);  // the whole page shows at once

  const auto& screen = machine.vga.screen();
  // Page 1 ends on a blank screen while the back buffer still holds its text; the other pages stay
  // on show.
  if (c.page == 1) {
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](std::uint8_t v) { return v == 0; }));
  } else {
    EXPECT_EQ(screen, page);
  }

  // Comparing the full palette shows that only entries 0, 254 and 255 changed.
  std::array<std::uint8_t, 768> after = before;
  std::fill_n(after.begin(), 3, 0);
  std::fill_n(after.begin() + 254 * 3, 3, 32);
  std::fill_n(after.begin() + 255 * 3, 3, 63);
  EXPECT_EQ(machine.vga.palette(), after);
}

INSTANTIATE_TEST_SUITE_P(Pages, TextPage,
                         testing::Values(PageCase{1, 190, {{48, 50}, {110, 80}, {30, 110}}},
                                         PageCase{2, 200, {{18, 50}, {48, 80}, {14, 120}}},
                                         PageCase{3, 200, {{68, 93}, {20, 180}}}));

TEST(TextPage, AnUnknownPageDoesNothing) {
  Machine machine{MachineConfig{}};
  auto buffers = std::make_unique<FrameBuffers>();
  buffers->back_buffer.fill(3);
  PageAssets assets{test::small_font_fixture(), {}};
  const std::uint64_t taken = test::frames_taken(machine, [&] {
    // 0 and 4 lie just outside the valid pages 1 to 3.
    for (const int page : {0, 4, -1}) text_page_scene(machine.vga, *buffers, assets, page);
  });
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(buffers->back_buffer[0], 3);
}

TEST(SlideOutPage, MovesThePageUpFiveRowsAFrame) {
  Machine machine{MachineConfig{}};
  auto buffers = std::make_unique<FrameBuffers>();
  // Since 7 and 256 share no factor, no two of the 200 rows are alike, and a row copied from the
  // wrong place shows up.
  const auto back_value = [](int x, int y) { return static_cast<std::uint8_t>((7 * y + x) % 256); };
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      buffers->back_buffer[static_cast<std::size_t>(ScreenWidth * y + x)] = back_value(x, y);
    }
  }
  const Frame page = buffers->back_buffer;
  // After step i, screen row r shows BackBuffer row r + 5 i where that exists; below, the rows the
  // earlier steps left, which are always BackBuffer rows 195..199.
  const auto check_step = [&](const Frame& screen, int i) {
    for (int r = 0; r < ScreenHeight; ++r) {
      // In step 39, row 2 shows row 197 by the first branch; row 7 also shows 195 + 2 = 197, left
      // there by step 38.
      const int from = r < 200 - 5 * i ? r + 5 * i : 195 + r % 5;
      for (int x = 0; x < ScreenWidth; ++x) {
        if (pixel(screen, x, r) != back_value(x, from)) {
          ADD_FAILURE() << "step " << i << " row " << r << " column " << x;
          return;
        }
      }
    }
  };
  Frame step0{};
  const std::uint64_t taken = test::frames_taken(machine, [&] {
    test::FrameWatcher watcher(machine, [&](std::uint64_t n, const VgaStandIn& vga) {
      // Each step is copied after a retrace, so frame n shows step n - 2 and frame 1 precedes them
      // all.
      if (n == 2) step0 = vga.screen();
      if (n >= 2) check_step(vga.screen(), static_cast<int>(n) - 2);
    });
    slide_out_page(*buffers, machine.vga);
  });
  EXPECT_EQ(taken, 40u);
  EXPECT_EQ(step0, page);  // step 0 copies the whole page unchanged
  // Step 39 lands after the 40th and last retrace, where the watcher can't see it, so it is
  // checked here.
  check_step(machine.vga.screen(), 39);
  for (int x = 0; x < ScreenWidth; ++x) {  // step 39: rows 195..199 reach screen rows 0..4
    for (int r = 0; r < 5; ++r)
      ASSERT_EQ(pixel(machine.vga.screen(), x, r), back_value(x, 195 + r));
  }
  EXPECT_EQ(buffers->back_buffer, page);
}

}  // namespace
}  // namespace mode13
