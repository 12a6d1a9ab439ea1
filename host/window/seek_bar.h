#pragma once
// The seek bar at the foot of the picture, as players have it: the whole length with its marks (the
// scenes), the part played, and under the pointer the frame a click there goes to, named by a
// label the window gives. It shows for a while after the pointer moves, and stays while it is
// pinned (paused), held (a drag) or under the pointer. It maps the pointer to frames and back; what
// a frame is, it does not know.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/window/overlay.h"

namespace mode13 {

class SeekBar : public OverlayLayer {
 public:
  static constexpr auto Lingers = std::chrono::seconds(2);

  void set_length(std::uint64_t frames) { length_ = frames; }
  void set_marks(std::vector<std::uint64_t> first_frames) { marks_ = std::move(first_frames); }
  void set_position(std::uint64_t frame) { position_ = frame; }
  void set_label(std::function<std::string(std::uint64_t)> label) { label_ = std::move(label); }
  void set_pinned(bool pinned) { pinned_ = pinned; }

  // The pointer moved to (x, y) in the window: the bar shows for a while.
  void pointer_moved(int x, int y, OverlayClock::time_point now);
  void pointer_left() { pointer_.reset(); }
  // A press at (x, y): on the bar it starts a drag and gives the frame there.
  std::optional<std::uint64_t> press(int x, int y, OverlayClock::time_point now);
  // While a drag goes on, the frame under the pointer.
  std::optional<std::uint64_t> drag(int x);
  void release() { dragging_ = false; }

  // The band the bar takes at the foot of `picture`, and the frame at x along its track (1 at its
  // left end, the last at its right), for a window whose picture is `picture`.
  static SDL_Rect band(const SDL_Rect& picture, float text_height);
  static SDL_Rect track(const SDL_Rect& picture, float text_height);
  std::uint64_t frame_at(int x, const SDL_Rect& track) const;
  // The track's x for the middle of frame n.
  float x_of(std::uint64_t n, const SDL_Rect& track) const;

  // Where it was last drawn (for the window's hit tests between frames).
  void set_geometry(const SDL_Rect& picture, float text_height) {
    picture_ = picture;
    text_height_ = text_height;
  }
  bool over_band(int x, int y) const;

  bool visible(OverlayClock::time_point now) const override;
  void build(OverlayClock::time_point now, const OverlayArea& area) override;
  std::optional<OverlayClock::time_point> next_change(OverlayClock::time_point now) const override;

 private:
  std::uint64_t length_ = 1;
  std::uint64_t position_ = 1;
  std::vector<std::uint64_t> marks_;
  std::function<std::string(std::uint64_t)> label_;
  bool pinned_ = false;
  bool dragging_ = false;
  std::optional<std::pair<int, int>> pointer_;
  OverlayClock::time_point shown_until_{};
  SDL_Rect picture_{};
  float text_height_ = 13;
};

}  // namespace mode13
