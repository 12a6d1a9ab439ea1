/*
 * Runs a sound-only session on a worker thread and hands its samples over once. While the worker
 * runs, it alone writes made_ and failed_, and setting done_ is the last thing it does. start,
 * through cancel, and take both join the thread before they touch those two, so plain fields need
 * no lock.
 */
#include "host/window/study_sound.h"

#include <exception>

#include "app/sound_collector.h"

namespace mode13 {

void ChannelSoundMaker::start(SessionConfig config, std::uint32_t muted,
                              std::int64_t sound_frames) {
  // The old worker must be joined before the stop flag is lowered again, or it could run on into
  // the new sound's fields.
  cancel();
  stop_.window_closed.store(false);
  done_.store(false);
  muted_ = muted;
  failed_ = false;
  made_ = std::make_shared<std::vector<std::int16_t>>();
  config.muted_channels = muted;
  config.card_log.clear();  // the log is the show's run's
  config.report_music = false;
  thread_ = std::thread([this, config, sound_frames] {
    try {
      ShowSession session(config, stop_);
      SoundCollector collector(*made_, static_cast<std::size_t>(sound_frames));
      session.on_sound(collector);
      session.run_sound_only();
      // A run that ends short of the asked length counts as failed.
      if (!collector.full()) failed_ = true;
    } catch (const std::exception&) {
      failed_ = true;
    }
    done_.store(true);
  });
}

void ChannelSoundMaker::cancel() {
  stop_.window_closed.store(true);
  if (thread_.joinable()) thread_.join();
  done_.store(false);
}

std::optional<std::pair<ChannelSoundMaker::Sound, std::uint32_t>> ChannelSoundMaker::take() {
  if (!thread_.joinable() || !done_.load()) return std::nullopt;
  thread_.join();
  done_.store(false);
  if (stop_.requested()) return std::nullopt;
  if (failed_) return std::pair<Sound, std::uint32_t>{nullptr, muted_};
  return std::pair<Sound, std::uint32_t>{std::move(made_), muted_};
}

}  // namespace mode13
