#pragma once
// The overlay's text layers: a message that shows for a moment and fades, as players confirm a
// seek or a volume change, under a line that stays while it is on (a clock); and a box of lines
// over the picture until it is put away (help).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/window/overlay.h"

namespace mode13 {

class MessageLayer : public OverlayLayer {
 public:
  static constexpr auto Shown = std::chrono::milliseconds(1200);
  static constexpr auto Fading = std::chrono::milliseconds(300);

  // Replaces the message on screen; "" takes it away.
  void show(std::string text, OverlayClock::time_point now);
  // The line that stays; "" for none.
  void set_status(std::string text) { status_ = std::move(text); }
  // 1 while shown, falling to 0 as it fades.
  float opacity(OverlayClock::time_point now) const;

  bool visible(OverlayClock::time_point now) const override;
  void build(OverlayClock::time_point now, const OverlayArea& area) override;
  std::optional<OverlayClock::time_point> next_change(OverlayClock::time_point now) const override;

 private:
  std::string message_;
  std::string status_;
  OverlayClock::time_point shown_at_{};
};

class TextBoxLayer : public OverlayLayer {
 public:
  // Each line as two columns (a key and what it does, say); a line with an empty first column is
  // a heading.
  void set_lines(std::vector<std::pair<std::string, std::string>> lines) {
    lines_ = std::move(lines);
    wrapped_for_.reset();
  }
  void set_open(bool open) { open_ = open; }
  bool open() const { return open_; }

  bool visible(OverlayClock::time_point) const override { return open_; }
  void build(OverlayClock::time_point now, const OverlayArea& area) override;

 private:
  struct Row {
    std::string a, b;
    bool heading;
  };
  // The lines as rows for a picture `width` pixels wide at a text height of `text_height`.
  void wrap(int width, float text_height);

  std::vector<std::pair<std::string, std::string>> lines_;
  bool open_ = false;
  // The lines wrapped, kept until the picture's width, the text height or the lines change.
  std::vector<Row> rows_;
  float left_ = 0, right_ = 0;                        // the columns' widths
  std::optional<std::pair<int, float>> wrapped_for_;  // the width and text height of rows_
};

}  // namespace mode13
