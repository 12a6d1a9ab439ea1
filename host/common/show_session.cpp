#include "host/common/show_session.h"

#include <cstdlib>
#include <stdexcept>

#include "host/common/error_line.h"
#include "host/common/music_report.h"

extern char** environ;

namespace mode13 {

SessionConfig session_config_from_process(const std::string& module_path, std::uint32_t rate,
                                          bool card_filter, const std::string& card_log) {
  SessionConfig c;
  c.module_path = module_path;
  c.sample_rate = rate;
  c.card_filter = card_filter;
  c.card_log = card_log;
  for (char** e = environ; e && *e; ++e) c.environment.emplace_back(*e);
  const char* tmp = std::getenv("TMPDIR");
  c.temp_directory = (tmp && *tmp) ? tmp : "/tmp";
  return c;
}

ShowSession::ShowSession(const SessionConfig& config, StopRequest& stop) : stop_(stop) {
  MachineConfig mc;
  mc.dos.environment = config.environment;
  mc.dos.stop_requested = [&stop] { return stop.requested(); };
  mc.sample_rate = config.sample_rate;
  mc.card_filter = config.card_filter;
  mc.host_sound = config.sound;
  // The card sits where the show will look for it: ULTRASND has one reading, the show's own.
  read_gus_port_from_environment(environment_block_of(config.environment), mc.gus_base_port);
  machine_ = std::make_unique<Machine>(mc);
  machine_->gus.set_muted_voices(config.muted_channels);
  report_music_ = config.report_music;
  if (!config.card_log.empty()) {
    card_log_ = std::make_unique<CardLog>(config.card_log, machine_->clock, &stop);
    if (!card_log_->error().empty()) throw std::runtime_error(card_log_->error());
    machine_->gus.set_port_watcher(card_log_.get());
  }
  ShowConfig sc;
  sc.temp_directory = config.temp_directory;
  sc.module_path = config.module_path;
  show_ = std::make_unique<Show>(*machine_, sc);
  machine_->clock.set_frame_sink(this);
}

ShowSession::~ShowSession() {
  machine_->gus.set_output(nullptr);
  machine_->gus.set_port_watcher(nullptr);
  machine_->clock.set_frame_sink(nullptr);
}

void ShowSession::on_sound(SoundOutput& output) {
  if (sound_outputs_.empty()) machine_->gus.set_output(this);
  sound_outputs_.push_back(&output);
}

void ShowSession::write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) {
  for (SoundOutput* output : sound_outputs_) output->write_frames(interleaved_stereo, frames);
}

void ShowSession::record(ShowRecording& recording, ShowRecorder::AfterFrame after) {
  recorder_ = std::make_unique<ShowRecorder>(recording, *show_, std::move(after));
  recording_ = &recording;
  on_sound(recording);
}

int ShowSession::run() {
  return run_with([this] { return run_show(*show_); });
}

int ShowSession::run_sound_only() {
  return run_with([this] { return mode13::run_sound_only(*show_); });
}

template <typename Run>
int ShowSession::run_with(Run run) {
  // A recording is finished however the run ends.
  struct Finish {
    ShowRecording* recording;
    ~Finish() {
      if (recording) recording->finish();
    }
  } finish{recording_};
  const int status = run();
  machine_->gus.set_port_watcher(nullptr);
  return status;
}

std::string ShowSession::finish_card_log() {
  if (!card_log_) return {};
  std::string failure = card_log_->finish();
  card_log_.reset();
  return failure;
}

void ShowSession::retrace_started(std::uint64_t n) {
  // Start-up is over when the first frame begins: time to say what became of the music.
  if (n == 1 && !stop_.requested()) {
    if (const std::string refusal = module_refusal_after_start_up(*show_); !refusal.empty())
      throw std::runtime_error(refusal);
    const std::string report = report_music_ ? music_report(*show_) : "";
    if (!report.empty()) print_error_line(report);
  }
  // The recorder reads the screen itself; the frame is copied only for the handlers.
  if (recorder_) recorder_->retrace_started(n);
  bool go_on = true;
  if (!frame_handlers_.empty()) {
    const VgaStandIn& vga = machine_->vga;
    // A screen nothing has written since the last frame is the picture already in hand; the
    // palette can change without a write to the screen, and is small.
    if (!pixels_version_ || *pixels_version_ != vga.screen_version()) {
      frame_.pixels = vga.screen();
      pixels_version_ = vga.screen_version();
    }
    frame_.palette = vga.palette();
    for (auto& handler : frame_handlers_) go_on = handler(n, frame_) && go_on;
  }
  if (!go_on || stop_.requested()) {
    stopped_by_host_ = true;
    throw ShowStopped{};
  }
}

}  // namespace mode13
