/*
 * A seek bar along the bottom of the picture, with frames counted from 1. band() and track()
 * derive the layout from the picture and text height, and both drawing and pointer handling use
 * them, so a click lands where the bar is drawn. frame_at() turns a window x into a frame and
 * x_of() turns a frame into the middle of its stretch. Pointer movement, a drag or pinning keeps
 * the bar visible, and build() paints it.
 */
#include "host/window/seek_bar.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace mode13 {

// At a text height of 13 the band is 46 high; the track is 8 high and starts 25 below the band's
// top.
SDL_Rect SeekBar::band(const SDL_Rect& picture, float text_height) {
  const int h = static_cast<int>(std::lround(text_height * 3.5f));
  return {picture.x, picture.y + picture.h - h, picture.w, h};
}

SDL_Rect SeekBar::track(const SDL_Rect& picture, float text_height) {
  const SDL_Rect b = band(picture, text_height);
  const int margin = static_cast<int>(std::lround(text_height));
  const int h = std::max(4, static_cast<int>(std::lround(text_height * 0.6f)));
  return {b.x + margin, b.y + b.h - margin - h, std::max(1, b.w - 2 * margin), h};
}

// With 100 frames on 500 pixels, offsets 0 to 4 give frame 1 and 495 to 499 frame 100. An x
// outside the track is clamped, which lets a drag run past its ends.
std::uint64_t SeekBar::frame_at(int x, const SDL_Rect& t) const {
  // Each frame owns an equal stretch of the track; the ends go to the first and the last.
  const std::int64_t along = std::clamp<std::int64_t>(x - t.x, 0, t.w - 1);
  return 1 + static_cast<std::uint64_t>(along) * length_ / static_cast<std::uint64_t>(t.w);
}

float SeekBar::x_of(std::uint64_t n, const SDL_Rect& t) const {
  return static_cast<float>(t.x) +
         (static_cast<float>(n) - 0.5f) * static_cast<float>(t.w) / static_cast<float>(length_);
}

bool SeekBar::over_band(int x, int y) const {
  const SDL_Rect b = band(picture_, text_height_);
  return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
}

void SeekBar::pointer_moved(int x, int y, OverlayClock::time_point now) {
  pointer_ = {x, y};
  shown_until_ = now + Lingers;
}

// Takes a press anywhere on the band, not just on the track, but none while the bar is hidden.
std::optional<std::uint64_t> SeekBar::press(int x, int y, OverlayClock::time_point now) {
  if (!visible(now) || !over_band(x, y)) return std::nullopt;
  dragging_ = true;
  return frame_at(x, track(picture_, text_height_));
}

// Ignores y, so a drag goes on when the pointer leaves the band.
std::optional<std::uint64_t> SeekBar::drag(int x) {
  if (!dragging_) return std::nullopt;
  return frame_at(x, track(picture_, text_height_));
}

bool SeekBar::visible(OverlayClock::time_point now) const {
  return pinned_ || dragging_ || now < shown_until_ ||
         (pointer_ && over_band(pointer_->first, pointer_->second));
}

std::optional<OverlayClock::time_point> SeekBar::next_change(OverlayClock::time_point now) const {
  // While pinned or dragged, the bar does not hide by time, so there is no moment to wait for.
  if (pinned_ || dragging_ || now >= shown_until_) return std::nullopt;
  return shown_until_;
}

void SeekBar::build(OverlayClock::time_point, const OverlayArea& area) {
  set_geometry(area.picture, area.text_height);
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  const SDL_Rect b = band(area.picture, area.text_height);
  const SDL_Rect t = track(area.picture, area.text_height);
  const auto f = [](int v) { return static_cast<float>(v); };
  area.overlay->shade(b, 0.0f, 0.75f);
  const float top = f(t.y), bottom = f(t.y + t.h);
  const float played = x_of(position_, t);
  // The two fills below meet at this width without overlapping. Frame 50 of 100 on 500 pixels has
  // its middle at 247.5, so 248 pixels are played.
  const int played_w = std::clamp(static_cast<int>(std::lround(played)) - t.x, 0, t.w);
  area.overlay->fill({t.x + played_w, t.y, t.w - played_w, t.h}, {255, 255, 255, 255}, 0.28f);
  area.overlay->fill({t.x, t.y, played_w, t.h}, {230, 60, 60, 255}, 1.0f);
  // The marks stand above and below the track, at each first frame's left edge.
  const float tick = area.text_height * 0.3f;
  for (const std::uint64_t m : marks_) {
    if (m <= 1 || m > length_) continue;
    // Half a stretch back from the middle: frame 51 of 100 on 500 pixels gives 252.5 - 2.5 = 250.
    const float x = std::round(x_of(m, t) - 0.5f * f(t.w) / static_cast<float>(length_));
    draw->AddRectFilled({x - 1, top - tick}, {x + 1, bottom + tick}, IM_COL32(255, 220, 120, 255));
  }
  const float knob = area.text_height * 0.5f;
  draw->AddCircleFilled({played, (top + bottom) / 2}, knob, IM_COL32(255, 255, 255, 255), 16);
  // Under the pointer: the frame a click there goes to.
  if (pointer_ && (over_band(pointer_->first, pointer_->second) || dragging_) && label_) {
    const std::uint64_t n = frame_at(pointer_->first, t);
    const std::string text = label_(n);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const float pad = area.text_height / 2;
    // Centred on the frame, then pushed inwards so the label's padding stays within the band's
    // sides.
    const float x = std::clamp(x_of(n, t) - size.x / 2, f(b.x) + pad, f(b.x + b.w) - size.x - pad);
    const float y = top - tick - pad - size.y - area.text_height * 0.4f;
    area.overlay->fill({static_cast<int>(x - pad), static_cast<int>(y - pad / 2),
                        static_cast<int>(size.x + 2 * pad), static_cast<int>(size.y + pad)},
                       {0, 0, 0, 255}, 0.8f);
    draw->AddText({x, y}, IM_COL32(255, 255, 255, 255), text.c_str());
    // The line stands at the middle of the frame's stretch, not at the pointer, so it moves frame
    // by frame.
    const float hx = x_of(n, t);
    draw->AddLine({hx, top - tick}, {hx, bottom + tick}, IM_COL32(255, 255, 255, 160), 1.0f);
  }
}

}  // namespace mode13
