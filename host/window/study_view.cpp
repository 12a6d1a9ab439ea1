/*
 * Draws one recorded frame's machine state as ImGui panels and, on request, marks on the picture
 * the pixels that differ from the frame before. set_frame chooses the frame and keeps a pointer to
 * its image; build then looks up that frame's snapshot and passes it to the panels, which are made
 * anew at each call. Clicks change nothing here but the view's own checkboxes: they leave a wish
 * in seek_ or mute_, which the window collects with take_seek and take_mute. The muted channels
 * shown change only when set_muted brings the new mask back.
 */
#include "host/window/study_view.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/live_player.h"
#include "app/show_length.h"

namespace mode13 {

namespace {

// The mask keeps the result at two digits whatever is passed: 10 gives "0A" and 0x1FF gives "FF".
std::string hex2(unsigned v) {
  char t[8];
  std::snprintf(t, sizeof t, "%02X", v & 0xFF);
  return t;
}

float f(int v) { return static_cast<float>(v); }

const ImU32 Highlight = IM_COL32(70, 90, 150, 255);
const ImVec4 Dim(0.6f, 0.6f, 0.6f, 1.0f);
const ImVec4 Warn(1.0f, 0.75f, 0.3f, 1.0f);

}  // namespace

// As wide as the picture is high, but never under 480: a height of 400 gives 480, one of 1080
// gives 1080.
int StudyView::side_width(int height) {
  // Room for the voices' table at the overlay's font for this height.
  return std::max(480, height);
}

// Only the image's address is kept, so the image has to stay alive and in place until the next
// build is done. The address is taken anew even for the same frame, while the frame before is read
// only when n changes, which spares a read at each redraw of a paused picture. Frame 1 has none
// before it, so before_ is null there.
void StudyView::set_frame(std::uint64_t n, const FrameImage& image) {
  image_ = &image;
  if (n == frame_) return;
  frame_ = n;
  before_ = n > 1 ? previous_.read(n - 1) : nullptr;
}

// Frames count from 1; a frame_ of 0 means that none has been set yet, so there is nothing to look
// up.
bool StudyView::visible(OverlayClock::time_point) const { return open_ && frame_ != 0; }

// Lays out the window, fills it from the frame's snapshot and last draws the change marks, which
// need no snapshot and so appear even for a frame without one.
void StudyView::build(OverlayClock::time_point, const OverlayArea& area) {
  const MachineSnapshot* m = recording_.state(frame_);
  const float line = area.text_height;
  const int width = side_width(area.window.h);
  ImVec2 at, size;
  if (beside_) {
    // From the picture's right edge to the window's.
    const int x = std::min(area.window.w - 1,
                           std::max(area.picture.x + area.picture.w, area.window.w - width));
    // In a 1600 x 720 window whose picture ends at 960, side_width gives 720 and x is max(960,
    // 880) = 960, so the panels get the remaining 640. The larger of the two keeps them off the
    // picture and no wider than side_width; the limit of the window's width less 1 leaves them at
    // least one pixel.
    at = ImVec2(f(x), 0);
    size = ImVec2(f(area.window.w - x), f(area.window.h));
  } else {
    // Over the picture, leaving its left part and the seek bar's band free.
    const int w = std::min(width, area.window.w * 3 / 5);
    // In a 1280 x 1024 window the wanted width is 1024, but three fifths of the window is 768, so
    // the panels start at x = 512. The height stops three text lines short of the foot.
    at = ImVec2(static_cast<float>(area.window.w - w), 0);
    size = ImVec2(static_cast<float>(w), static_cast<float>(area.window.h) - 3 * line);
  }
  // Kept for contains, which the window may ask between two builds; it has to match the place and
  // size given to ImGui below.
  drawn_ = {static_cast<int>(at.x), static_cast<int>(at.y), static_cast<int>(size.x),
            static_cast<int>(size.y)};
  ImGui::SetNextWindowPos(at);
  ImGui::SetNextWindowSize(size);
  ImGui::SetNextWindowBgAlpha(beside_ ? 1.0f : 0.8f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("study view", nullptr, flags)) {
    // Half the overlay's lines: the panels hold many more than the messages do.
    if (line >= 26) ImGui::SetWindowFontScale(0.5f);
    ImGui::Text("frame %llu   %s   %s", static_cast<unsigned long long>(frame_),
                clock_text(recording_.first_sound_of(frame_), recording_.rate()).c_str(),
                ShowScenes[scene_of_frame(frame_)].name);
    if (!sound_note_.empty()) ImGui::TextColored(Warn, "%s", sound_note_.c_str());
    // A frame may have no recorded state; the panels take a reference, so they are called only
    // past this test.
    if (!m) {
      ImGui::TextColored(Dim, "no state recorded for this frame");
    } else {
      pattern_panel(*m);
      voices_panel(*m);
      // ImGui wants EndTabBar and EndTabItem only after a Begin that returned true. Only the
      // chosen tab's panel runs, so the others cost nothing.
      if (ImGui::BeginTabBar("more")) {
        if (ImGui::BeginTabItem("Palette")) {
          palette_panel();
          ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Screen")) {
          screen_panel(area);
          ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Card accesses")) {
          accesses_panel();
          ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Scenes")) {
          scenes_panel();
          ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
      }
    }
  }
  // End is due whether or not Begin returned true, so it stands outside the block.
  ImGui::End();
  // The pixels that changed since the frame before, marked on the picture.
  if (mark_changes_ && image_ && before_ && area.picture.w > 0) {
    // The foreground list is drawn after the windows, and it takes window coordinates, hence the
    // scaling from screen pixels by sx and sy.
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    const float sx = f(area.picture.w) / ScreenWidth;
    const float sy = f(area.picture.h) / ScreenHeight;
    for (int y = 0; y < ScreenHeight; ++y) {
      int x = 0;
      while (x < ScreenWidth) {
        const int i = y * ScreenWidth + x;
        if (image_->pixels[i] == (*before_)[i]) {
          ++x;
          continue;
        }
        // Neighbouring changed pixels are joined into one rectangle, which keeps the draw list
        // short when much of the picture changes. If pixels 10, 11 and 12 differ, end stops at 13;
        // with an sx of 3 the mark runs from 30 to 39 right of the picture's edge.
        int end = x + 1;
        while (end < ScreenWidth &&
               image_->pixels[y * ScreenWidth + end] != (*before_)[y * ScreenWidth + end])
          ++end;
        const float left = f(area.picture.x), top = f(area.picture.y);
        draw->AddRectFilled(ImVec2(left + f(x) * sx, top + f(y) * sy),
                            ImVec2(left + f(end) * sx, top + f(y + 1) * sy),
                            IM_COL32(255, 0, 255, 110));
        x = end;
      }
    }
  }
}

// A window of rows around the one being played, with a column for each channel. Header clicks ask
// for a mute and row clicks for a seek; both are only noted for the window to collect.
void StudyView::pattern_panel(const MachineSnapshot& m) {
  const PlayerSnapshot& p = m.player;
  const ModuleSnapshot* module = recording_.module();
  if (!ImGui::CollapsingHeader("Pattern", ImGuiTreeNodeFlags_DefaultOpen)) return;
  ImGui::Text("order %u/%u   pattern %u   row %u   tick %u   speed %u   tempo %u", p.order,
              module ? module->song_length : 0, p.pattern, p.row, p.tick, p.speed, p.tempo);
  // Without a module there are no cells to show, and before the player has started its row means
  // nothing yet.
  if (!module || module->channel_count == 0 || !p.started) {
    ImGui::TextColored(Dim, "no row read yet");
    return;
  }
  const int channels = module->channel_count;
  if (!ImGui::BeginTable("pattern", channels + 1,
                         ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingFixedFit))
    return;
  // As wide as its header, which the font scale would otherwise cut by a pixel.
  ImGui::TableSetupColumn("row", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("row").x);
  // Column 0 holds the row number, so channel index c sits in column c + 1 throughout this table.
  for (int c = 0; c < channels; ++c) ImGui::TableSetupColumn("");
  // The channels' headers: a click mutes the channel, or unmutes it; with Ctrl, plays it alone.
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
  ImGui::TableSetColumnIndex(0);
  ImGui::TextUnformatted("row");
  for (int c = 0; c < channels; ++c) {
    ImGui::TableSetColumnIndex(c + 1);
    // The shift binds before the &, so this tests bit c: a mask of 5 mutes channels 1 and 3.
    const bool muted = muted_ >> c & 1;
    // ImGui does not show what follows ## but counts it in the item's id.
    const std::string label =
        (muted ? "muted " : "channel ") + std::to_string(c + 1) + "##ch" + std::to_string(c);
    if (ImGui::Selectable(label.c_str(), muted))
      mute_ = muted_after_click(muted_, c, channels, ImGui::GetIO().KeyCtrl);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("click: mute / unmute; Ctrl+click: solo / all again");
  }
  // Six rows either side make 13 lines. Rows outside 0..63 are drawn empty rather than skipped, so
  // the current row stays in the middle: at row 2 the loop runs from -4 to 8 and the first four
  // lines are blank.
  constexpr int Around = 6;
  for (int r = p.row - Around; r <= p.row + Around; ++r) {
    ImGui::TableNextRow();
    if (r < 0 || r > 63) {
      ImGui::TableSetColumnIndex(0);
      ImGui::TextUnformatted("");
      continue;
    }
    if (r == p.row) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, Highlight);
    ImGui::TableSetColumnIndex(0);
    // Room for two digits and the closing zero; r is within 0..63 here.
    char number[4];
    std::snprintf(number, sizeof number, "%02d", r);
    const std::string label = std::string(number) + "##row" + std::to_string(r);
    if (ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_SpanAllColumns)) {
      // Looked up by order and not by pattern, since a song may play one pattern at several
      // orders. When no frame is found, the click does nothing.
      if (const auto n = recording_.first_frame_reading(p.order, static_cast<std::uint8_t>(r)))
        seek_ = *n;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("click: go to the moment this row is read");
    // Each cell is 4 bytes, so the third channel (c = 2) starts at byte 8 of the row. A null row
    // leaves its cells blank.
    const std::uint8_t* cells = pattern_row(*module, p.pattern, r);
    for (int c = 0; c < channels; ++c) {
      ImGui::TableSetColumnIndex(c + 1);
      if (!cells) continue;
      const std::string text = pattern_cell_text(cells + 4u * c);
      if (muted_ >> c & 1) ImGui::TextColored(Dim, "%s", text.c_str());
      else ImGui::TextUnformatted(text.c_str());
    }
  }
  ImGui::EndTable();
}

// One table row for each active voice, with voice v shown as driven by channel v + 1 as long as
// the module has that many channels. The stopped voices at the end are folded into one line.
void StudyView::voices_panel(const MachineSnapshot& m) {
  if (!ImGui::CollapsingHeader("Voices", ImGuiTreeNodeFlags_DefaultOpen)) return;
  ImGui::Text("%d active voices, %.1f chip frames a second", m.active_voices,
              GusStandIn::chip_frame_rate_with(m.active_voices));
  ImGui::SameLine();
  ImGui::Checkbox("every voice", &all_voices_);
  if (!ImGui::BeginTable(
          "voices", 7,
          ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg))
    return;
  for (const char* name :
       {"voice", "", "position in sample / loop", "frequency", "Hz", "level", "pan"})
    ImGui::TableSetupColumn(name);
  ImGui::TableHeadersRow();
  const float bar_width = ImGui::GetTextLineHeight() * 9;
  const int channels = m.player.channel_count;
  // The voices no channel drives and that stand stopped make one line, unless asked for.
  int quiet_from = m.active_voices;
  // Walks down from the last active voice past those that are stopped and beyond the channels.
  // With 14 active voices, 4 channels and voice 5 the highest running, it ends at 6: voices 0 to 5
  // get rows and the rest become "6..13". With every voice asked for, it stays at active_voices,
  // which v never reaches.
  while (!all_voices_ && quiet_from > channels &&
         !control_running(m.voices[static_cast<std::size_t>(quiet_from - 1)].voice_control))
    --quiet_from;
  for (int v = 0; v < m.active_voices && v < static_cast<int>(m.voices.size()); ++v) {
    const VoiceSnapshot& x = m.voices[static_cast<std::size_t>(v)];
    const bool running = control_running(x.voice_control);
    ImGui::TableNextRow();
    // A single quiet voice gets its ordinary row, as folding it would save no line.
    if (v == quiet_from && quiet_from + 1 < m.active_voices) {
      ImGui::TableSetColumnIndex(0);
      ImGui::TextColored(Dim, "%d..%d", v, m.active_voices - 1);
      ImGui::TableSetColumnIndex(1);
      ImGui::TextColored(Dim, "stop");
      ImGui::TableSetColumnIndex(2);
      ImGui::TextColored(Dim, "driven by no channel, stopped");
      break;
    }
    ImGui::TableSetColumnIndex(0);
    if (v < channels) ImGui::Text("%2d ch %d", v, v + 1);
    else ImGui::TextColored(Dim, "%2d", v);
    ImGui::TableSetColumnIndex(1);
    ImGui::TextColored(running ? ImVec4(0.4f, 1, 0.4f, 1) : Dim, running ? "run" : "stop");
    // The bar: the sample from its first byte to the loop's end, the loop in a lighter shade, the
    // position a line.
    ImGui::TableSetColumnIndex(2);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    // Shapes put on the draw list are no ImGui items. This empty item reserves their space and is
    // what the hover test after the bar refers to.
    ImGui::Dummy(ImVec2(bar_width, h));
    // Only a voice with a channel has a known sample start; the bar of any other begins at address
    // 0.
    const double start =
        v < channels ? m.player.channels[static_cast<std::size_t>(v)].sample_start : 0;
    // Positions carry ten fractional bits: a raw value of 2560 is byte 2.5.
    const double end = x.loop_end / 1024.0, loop = x.loop_start / 1024.0, pos = x.position / 1024.0;
    // Also keeps x_of from dividing by zero when the sample has no length.
    if (end > start) {
      ImDrawList* draw = ImGui::GetWindowDrawList();
      // Maps a sample address to the bar: from 1000 to 3000, address 1500 lies a quarter along.
      // The clamp holds a loop or position outside the sample at the bar's ends.
      const auto x_of = [&](double a) {
        return p0.x +
               static_cast<float>(std::clamp((a - start) / (end - start), 0.0, 1.0)) * bar_width;
      };
      draw->AddRectFilled(p0, ImVec2(p0.x + bar_width, p0.y + h), IM_COL32(50, 50, 60, 255));
      if (x.voice_control & gf1::control::Loop)
        draw->AddRectFilled(ImVec2(x_of(loop), p0.y), ImVec2(x_of(end), p0.y + h),
                            IM_COL32(60, 110, 160, 255));
      draw->AddRectFilled(ImVec2(x_of(pos) - 1, p0.y), ImVec2(x_of(pos) + 1, p0.y + h),
                          running ? IM_COL32(255, 230, 80, 255) : IM_COL32(140, 140, 140, 255));
    }
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("position %.3f, loop %.0f..%.0f, sample from %.0f", pos, loop, end, start);
    ImGui::TableSetColumnIndex(3);
    ImGui::Text("%5u", x.frequency);
    ImGui::TableSetColumnIndex(4);
    ImGui::Text("%7.0f", voice_byte_rate(x.frequency, m.active_voices));
    ImGui::TableSetColumnIndex(5);
    // A silent level has no finite value in decibels, so it is written out as -inf. The ramp mark
    // is two characters in all three cases, which keeps the column steady.
    const double db = level_db(x.level);
    const char* ramp = !control_running(x.ramp_control)             ? "  "
                       : (x.ramp_control & gf1::control::Backwards) ? " v"
                                                                    : " ^";
    if (std::isfinite(db)) ImGui::Text("%6.1f dB%s", db, ramp);
    else ImGui::Text("  -inf dB%s", ramp);
    ImGui::TableSetColumnIndex(6);
    ImGui::Text("%2u", x.pan);
  }
  ImGui::EndTable();
}

// All 256 entries in rows of 16, compared with the frame before. Frame 1 is compared with nothing,
// so none of its entries is marked.
void StudyView::palette_panel() {
  const auto palette = recording_.palette(frame_);
  const bool compare = frame_ > 1;
  const auto before = compare ? recording_.palette(frame_ - 1) : palette;
  ImGui::TextColored(Dim, "entries that changed since the frame before have a white frame");
  const float side = ImGui::GetTextLineHeight() * 1.2f;
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t r = palette[3 * i], g = palette[3 * i + 1], b = palette[3 * i + 2];
    // The components are 6-bit, 0 to 63, so 63 becomes full intensity.
    const ImVec4 colour(r / 63.0f, g / 63.0f, b / 63.0f, 1.0f);
    // ImGui starts a new line by itself; staying on the line except at multiples of 16 gives the
    // 16 columns.
    if (i % 16) ImGui::SameLine(0, 2);
    // All the buttons share one label, so the entry's number has to make their ids differ.
    ImGui::PushID(i);
    ImGui::ColorButton("##entry", colour, ImGuiColorEditFlags_NoTooltip, ImVec2(side, side));
    ImGui::PopID();
    const bool changed =
        compare && (before[3 * i] != r || before[3 * i + 1] != g || before[3 * i + 2] != b);
    // GetItemRectMin and the hover test below refer to the last item, so both must follow the
    // colour button with no other item between.
    if (changed)
      ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                          IM_COL32(255, 255, 255, 255), 0, 0, 2);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("entry %d: %u, %u, %u (6-bit)  #%s%s%s%s", i, r, g, b,
                        hex2(palette_component_to_8bit(r)).c_str(),
                        hex2(palette_component_to_8bit(g)).c_str(),
                        hex2(palette_component_to_8bit(b)).c_str(), changed ? "  changed" : "");
  }
}

void StudyView::screen_panel(const OverlayArea& area) {
  ImGui::Checkbox("mark the pixels that changed since the frame before", &mark_changes_);
  // before_ is set only in set_frame, after image_, so a non-null before_ means there is an image
  // too.
  if (mark_changes_ && before_) {
    int changed = 0;
    for (int i = 0; i < FrameBytes; ++i) changed += image_->pixels[i] != (*before_)[i];
    ImGui::Text("%d pixels changed", changed);
  }
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const SDL_Rect& pic = area.picture;
  const int mx = static_cast<int>(std::floor(mouse.x)), my = static_cast<int>(std::floor(mouse.y));
  if (!image_ || pic.w <= 0 || mouse.x < -1e6f || mx < pic.x || my < pic.y || mx >= pic.x + pic.w ||
      my >= pic.y + pic.h) {
    ImGui::TextColored(Dim, "point at the picture to see its pixel");
    return;
  }
  // Scales the pointer's offset in the picture down to a screen pixel: in a picture three times
  // the screen's width, offset 100 gives pixel 33.
  const int x = std::clamp((mx - pic.x) * ScreenWidth / pic.w, 0, ScreenWidth - 1);
  const int y = std::clamp((my - pic.y) * ScreenHeight / pic.h, 0, ScreenHeight - 1);
  const unsigned index = image_->pixels[y * ScreenWidth + x];
  // Three bytes an entry, so index 5 starts at byte 15.
  const std::uint8_t* c = image_->palette.data() + 3 * index;
  ImGui::Text("x %d  y %d  index %u  colour %u, %u, %u  #%s%s%s", x, y, index, c[0], c[1], c[2],
              hex2(palette_component_to_8bit(c[0])).c_str(),
              hex2(palette_component_to_8bit(c[1])).c_str(),
              hex2(palette_component_to_8bit(c[2])).c_str());
  ImGui::ColorButton("##pixel", ImVec4(c[0] / 63.0f, c[1] / 63.0f, c[2] / 63.0f, 1),
                     ImGuiColorEditFlags_NoTooltip,
                     ImVec2(ImGui::GetTextLineHeight() * 3, ImGui::GetTextLineHeight() * 1.5f));
}

void StudyView::accesses_panel() {
  const auto accesses = recording_.card_accesses(frame_);
  ImGui::Text(
      "%zu accesses since the frame before (interrupt, chip frame, access, port, register, value)",
      accesses.size());
  if (!ImGui::BeginChild("accesses", ImVec2(0, 0), false)) {
    // EndChild is due even when BeginChild returned false, unlike the tables and tabs.
    ImGui::EndChild();
    return;
  }
  // The clipper works out which lines are in view, and only those are turned into text, so a frame
  // with thousands of accesses stays cheap to draw.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(accesses.size()));
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
      ImGui::TextUnformatted(accesses[static_cast<std::size_t>(i)].line().c_str());
  ImGui::EndChild();
}

void StudyView::scenes_panel() {
  const std::size_t now = scene_of_frame(frame_);
  for (std::size_t i = 0; i < ShowScenes.size(); ++i) {
    const SceneStart& s = ShowScenes[i];
    const std::string label =
        "frame " + std::to_string(s.first_frame) + "   " +
        clock_text(recording_.first_sound_of(s.first_frame), recording_.rate()) + "   " + s.name;
    // Both this and a click on a pattern row set seek_, and the later one holds until the window
    // takes it.
    if (ImGui::Selectable(label.c_str(), i == now)) seek_ = s.first_frame;
  }
}

}  // namespace mode13
