/*
 * Two text layers for the overlay. The message layer works out its opacity from the time since
 * show() and draws its text on a dark band, below the status line if there is one. The text box
 * wraps its lines into rows, keeps them while the width and text height stay the same, and draws
 * them in two columns on a shaded box. Both queue their dark backgrounds through the overlay and
 * write the text with ImGui's foreground list.
 */
#include "host/window/overlay_text.h"

#include <imgui.h>

#include <algorithm>

namespace mode13 {

namespace {

// A line of text on a dark band, so it reads on any picture.
void banded_text(Overlay& overlay, ImDrawList* draw, ImVec2 at, const std::string& text,
                 float opacity, float pad) {
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  overlay.fill({static_cast<int>(at.x - pad), static_cast<int>(at.y - pad / 2),
                static_cast<int>(size.x + 2 * pad), static_cast<int>(size.y + pad)},
               {0, 0, 0, 255}, 0.6f * opacity);
  draw->AddText(at, IM_COL32(255, 255, 255, static_cast<int>(opacity * 255.0f)), text.c_str());
}

}  // namespace

void MessageLayer::show(std::string text, OverlayClock::time_point now) {
  message_ = std::move(text);
  shown_at_ = now;
}

// At an age of 1350 ms the fade is 150 of 300 ms in, so 0.5. A time before shown_at_ counts as
// fully shown.
float MessageLayer::opacity(OverlayClock::time_point now) const {
  if (message_.empty() || now < shown_at_) return message_.empty() ? 0.0f : 1.0f;
  const auto age = now - shown_at_;
  if (age < Shown) return 1.0f;
  if (age >= Shown + Fading) return 0.0f;
  return 1.0f - std::chrono::duration<float>(age - Shown) / Fading;
}

bool MessageLayer::visible(OverlayClock::time_point now) const {
  return !status_.empty() || opacity(now) > 0.0f;
}

std::optional<OverlayClock::time_point> MessageLayer::next_change(
    OverlayClock::time_point now) const {
  // The status line has no timing of its own, so it never asks for a redraw here.
  if (opacity(now) <= 0.0f) return std::nullopt;
  // Steady until the fade, then a step every 20 ms.
  if (now < shown_at_ + Shown) return shown_at_ + Shown;
  return now + std::chrono::milliseconds(20);
}

void MessageLayer::build(OverlayClock::time_point now, const OverlayArea& area) {
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  const float pad = area.text_height / 2;
  ImVec2 at{static_cast<float>(area.picture.x) + 2 * pad,
            static_cast<float>(area.picture.y) + 2 * pad};
  if (!status_.empty()) {
    banded_text(*area.overlay, draw, at, status_, 1.0f, pad);
    // A band is one and a half text heights high, so a step of two leaves half a height between
    // them.
    at.y += area.text_height * 2;
  }
  if (const float o = opacity(now); o > 0.0f)
    banded_text(*area.overlay, draw, at, message_, o, pad);
}

void TextBoxLayer::wrap(int width, float text_height) {
  const float pad = text_height, gap = text_height * 2;
  left_ = 0;
  for (const auto& [a, b] : lines_) left_ = std::max(left_, ImGui::CalcTextSize(a.c_str()).x);
  // The second column wraps at its words to fit the picture.
  const float room = std::max(text_height * 10, static_cast<float>(width) - left_ - gap - 4 * pad);
  rows_.clear();
  right_ = 0;
  for (const auto& [a, b] : lines_) {
    std::string text, word, first = a;
    // Only the first row of a line carries the first column. The heading mark comes from the line
    // itself, as later rows have an empty first column too.
    const auto flush = [&] {
      rows_.push_back({first, text, a.empty()});
      right_ = std::max(right_, ImGui::CalcTextSize(text.c_str()).x);
      first.clear();
      text.clear();
    };
    // Runs one past the end, so the last word is placed like one followed by a space.
    for (std::size_t at = 0; at <= b.size(); ++at) {
      if (at < b.size() && b[at] != ' ') {
        word += b[at];
        continue;
      }
      const std::string longer = text.empty() ? word : text + " " + word;
      // A word wider than the room gets a row to itself, unbroken, and widens right_.
      if (!text.empty() && ImGui::CalcTextSize(longer.c_str()).x > room) {
        flush();
        text = word;
      } else {
        text = longer;
      }
      word.clear();
    }
    // Runs even for an empty second column, so each line gives at least one row.
    flush();
  }
  wrapped_for_ = std::pair(width, text_height);
}

void TextBoxLayer::build(OverlayClock::time_point, const OverlayArea& area) {
  // An empty wrapped_for_ equals no pair, so new lines are wrapped at the next build.
  if (wrapped_for_ != std::pair(area.picture.w, area.text_height))
    wrap(area.picture.w, area.text_height);
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  const float line = area.text_height * 1.25f, pad = area.text_height;
  const float gap = area.text_height * 2;
  const float w = left_ + gap + right_ + 2 * pad;
  const float h = line * static_cast<float>(rows_.size()) + 2 * pad;
  // Centred on the picture; a window too small for it shows its top left.
  const float x = std::max(
      0.0f, static_cast<float>(area.picture.x) + (static_cast<float>(area.picture.w) - w) / 2);
  const float y = std::max(
      0.0f, static_cast<float>(area.picture.y) + (static_cast<float>(area.picture.h) - h) / 2);
  area.overlay->shade(
      {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)}, 0.8f,
      0.8f);
  float ty = y + pad;
  for (const Row& r : rows_) {
    if (r.heading) {
      draw->AddText({x + pad, ty}, IM_COL32(255, 220, 120, 255), r.b.c_str());
    } else {
      draw->AddText({x + pad, ty}, IM_COL32(150, 200, 255, 255), r.a.c_str());
      draw->AddText({x + pad + left_ + gap, ty}, IM_COL32(255, 255, 255, 255), r.b.c_str());
    }
    ty += line;
  }
}

}  // namespace mode13
