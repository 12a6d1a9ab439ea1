#pragma once
// The study view: the machine at the frame on screen, in panels beside the picture (over it in
// fullscreen): the pattern as a tracker shows it, the card's voices, the palette, the pixel under
// the pointer, the card accesses of the frame and the scenes. It reads the recording's state of
// each frame, so it shows after a seek exactly what playing to that frame shows. Clicks on it ask
// the window for a seek or for channels to be muted; it does neither itself.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/show_recording.h"
#include "host/common/frame_image.h"
#include "host/window/overlay.h"

namespace mode13 {

class StudyView : public OverlayLayer {
 public:
  explicit StudyView(const ShowRecording& recording)
      : recording_(recording), previous_(recording) {}

  bool open() const { return open_; }
  void set_open(bool open) { open_ = open; }
  // Beside the picture (a window) or over it (fullscreen).
  void set_beside(bool beside) { beside_ = beside; }
  // The width the panels take beside a picture `height` pixels high.
  static int side_width(int height);

  // The frame on screen, with its pixels and palette; needed only while the view is open.
  void set_frame(std::uint64_t n, const FrameImage& image);
  // What the sound is: "" the show's own; else a line saying what it is instead.
  void set_sound_note(std::string note) { sound_note_ = std::move(note); }
  // The channels muted now (bit c - 1 for channel c), as the window plays them.
  void set_muted(std::uint32_t muted) { muted_ = muted; }

  // A frame a click asked to go to, once.
  std::optional<std::uint64_t> take_seek() { return std::exchange(seek_, std::nullopt); }
  // The muted channels a click asked for, once.
  std::optional<std::uint32_t> take_mute() { return std::exchange(mute_, std::nullopt); }

  // Whether (x, y) in the window lies on the panels as they were drawn last.
  bool contains(int x, int y) const {
    return open_ && x >= drawn_.x && y >= drawn_.y && x < drawn_.x + drawn_.w &&
           y < drawn_.y + drawn_.h;
  }

  bool visible(OverlayClock::time_point now) const override;
  void build(OverlayClock::time_point now, const OverlayArea& area) override;

 private:
  void pattern_panel(const MachineSnapshot& m);
  void voices_panel(const MachineSnapshot& m);
  void palette_panel();
  void screen_panel(const OverlayArea& area);
  void accesses_panel();
  void scenes_panel();

  const ShowRecording& recording_;
  FrameReader previous_;  // the frame before, for what changed
  bool open_ = false;
  bool beside_ = true;
  bool mark_changes_ = false;
  bool all_voices_ = false;  // the stopped voices no channel drives, one line each
  std::uint64_t frame_ = 0;
  const FrameImage* image_ = nullptr;
  // The frame before's pixels, in previous_'s buffer (until the next set_frame); null: none.
  const std::array<std::uint8_t, FrameBytes>* before_ = nullptr;
  std::string sound_note_;
  std::uint32_t muted_ = 0;
  std::optional<std::uint64_t> seek_;
  std::optional<std::uint32_t> mute_;
  SDL_Rect drawn_{0, 0, 0, 0};
};

}  // namespace mode13
