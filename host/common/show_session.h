#pragma once
// One run of the show on a fresh machine, with the host watching each frame as it begins and
// taking the card's sound as it comes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/show.h"
#include "app/show_recording.h"
#include "host/common/card_log.h"
#include "host/common/frame_image.h"
#include "host/common/stop_request.h"
#include "platform/machine.h"
#include "platform/sound_output.h"

namespace mode13 {

struct SessionConfig {
  std::string module_path;
  std::uint32_t sample_rate = 48000;
  std::vector<std::string> environment;  // the process environment, name=value
  std::string temp_directory;            // the host's temporary directory
  bool card_filter = true;               // the card's analogue output stage
  std::string card_log;                  // --card-log: where every access to the card's ports goes
  bool sound = true;  // whether the run wants the sound; without it the card builds no output stage
  // Channels of the music left out of the sound (bit c for channel c + 1, which drives voice c):
  // their voices play on at no level. The picture and the card's state are the same.
  std::uint32_t muted_channels = 0;
  // Whether the run says what became of the music (the show's own run does; another run of the
  // same show, for its sound alone, has nothing new to say).
  bool report_music = true;
};

// Builds the session's configuration from the process environment (TMPDIR, and ULTRASND among the
// rest, which places the card where the show looks for it).
SessionConfig session_config_from_process(const std::string& module_path, std::uint32_t rate,
                                          bool card_filter = true,
                                          const std::string& card_log = {});

class ShowSession : private FrameSink, private SoundOutput {
 public:
  // Called with each frame as retrace n begins; may ask the show to end by returning false.
  using FrameHandler = std::function<bool(std::uint64_t n, const FrameImage& frame)>;

  ShowSession(const SessionConfig& config, StopRequest& stop);
  ~ShowSession() override;

  void on_frame(FrameHandler handler) { frame_handlers_.push_back(std::move(handler)); }
  // The card's sound, in order and at the session's rate, goes to `output` too until the session
  // ends.
  void on_sound(SoundOutput& output);
  // Records the run into `recording`, every frame (then `after`, as for ShowRecorder) before the
  // frame handlers see it, and the sound; the recording is finished when the run ends.
  void record(ShowRecording& recording, ShowRecorder::AfterFrame after = {});
  // Runs the show to its end or until stopped; returns run_show's exit code.
  int run();
  // The same for the sound alone: no scene is drawn, and each frame handed over is the screen
  // start-up cleared.
  int run_sound_only();
  // Puts the card log in place, once the run has ended well (a log not finished when the session
  // goes is thrown away, and a file it was to replace kept); "" or the one line saying why not.
  std::string finish_card_log();
  // Why the card log could not be written so far ("path: why"), or "".
  std::string card_log_error() const { return card_log_ ? card_log_->error() : ""; }

  Machine& machine() { return *machine_; }
  Show& show() { return *show_; }
  bool stopped_by_host() const { return stopped_by_host_; }

 private:
  template <typename Run>
  int run_with(Run run);
  void retrace_started(std::uint64_t n) override;
  void write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) override;

  StopRequest& stop_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<Show> show_;
  std::unique_ptr<CardLog> card_log_;
  std::vector<FrameHandler> frame_handlers_;
  std::vector<SoundOutput*> sound_outputs_;
  std::unique_ptr<ShowRecorder> recorder_;
  ShowRecording* recording_ = nullptr;
  FrameImage frame_;
  std::optional<std::uint64_t> pixels_version_;  // the screen's version that frame_'s pixels show
  bool stopped_by_host_ = false;
  bool report_music_ = true;
};

}  // namespace mode13
