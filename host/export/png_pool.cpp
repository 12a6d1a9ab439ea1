#include "host/export/png_pool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

#include "host/common/output_file.h"
#include "host/common/png_frame.h"
#include "host/common/thread_start.h"

namespace mode13 {

unsigned FramePngPool::default_workers() {
  // The processors this process may run on (taskset, a container's cpuset), not all the machine
  // has: more workers than those only take turns.
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    cores = static_cast<unsigned>(CPU_COUNT(&allowed));
  return std::clamp(cores, 1u, 16u);
}

FramePngPool::FramePngPool(unsigned workers, const StopRequest* stop, Writer write)
    : stop_(stop), write_(std::move(write)) {
  if (!write_)
    write_ = [](const std::string& path, std::span<const std::uint8_t> bytes) {
      return write_output_file(path, bytes);
    };
  if (workers == 0) workers = default_workers();
  limit_ = frames_in_hand(workers);
  // The writing thread takes signals as the show's thread does, so that whichever runs first after
  // a signal records the stop: the writing then ends with the file in hand. The workers take none:
  // they write nothing.
  const std::string failure = start_lead_and_workers(
      writer_, [this] { write_in_order(); }, workers_, workers, [this] { compress(); });
  if (!failure.empty()) {
    stop_threads();
    throw std::runtime_error("cannot start the threads that write the frames: " + failure);
  }
}

FramePngPool::~FramePngPool() { stop_threads(); }

void FramePngPool::stop_threads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  job_queued_.notify_all();
  ready_.notify_all();
  for (std::thread& t : workers_) t.join();
  if (writer_.joinable()) writer_.join();
}

void FramePngPool::wait_a_while(std::condition_variable& cv, std::unique_lock<std::mutex>& lock) {
  cv.wait_for(lock, std::chrono::milliseconds(50));
}

bool FramePngPool::add(std::string path, const FrameImage& frame) {
  // Most of the show's frames that are not new repeat the one before exactly: a still picture.
  const bool repeat =
      previous_ && previous_->pixels == frame.pixels && previous_->palette == frame.palette;
  if (!repeat) previous_ = std::make_shared<const FrameImage>(frame);
  std::unique_lock<std::mutex> lock(mutex_);
  while (entries_.size() >= limit_ && failure_.empty() && !stop_requested())
    wait_a_while(written_, lock);
  if (!failure_.empty() || stop_requested()) return false;
  Entry& e = entries_.emplace_back();
  e.path = std::move(path);
  if (repeat) {
    e.repeat = e.ready = true;
    ready_.notify_one();
  } else {
    e.picture = previous_;
    jobs_.push_back(&e);
    job_queued_.notify_one();
  }
  return true;
}

std::string FramePngPool::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!entries_.empty() && failure_.empty() && !stop_requested()) wait_a_while(written_, lock);
  return failure_;
}

std::uint64_t FramePngPool::compressions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return compressions_;
}

void FramePngPool::compress() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    job_queued_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    // The entry stays where it is until it is written, and only its worker touches it till ready.
    Entry& e = *jobs_.front();
    jobs_.pop_front();
    std::shared_ptr<const FrameImage> picture = std::move(e.picture);
    lock.unlock();
    std::vector<std::uint8_t> png;
    std::string error;
    try {
      png = encode_frame_png(*picture);
    } catch (const std::exception& x) {
      error = x.what();
    }
    picture.reset();
    lock.lock();
    e.png = std::move(png);
    e.error = std::move(error);
    e.ready = true;
    ++compressions_;
    ready_.notify_one();
  }
}

// The frames in order, each whole (see write_output_file); the first that fails ends the writing.
void FramePngPool::write_in_order() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A stop request ends the writing here: what is left waits for the destructor.
    ready_.wait(lock, [&] {
      return stopping_ ||
             (failure_.empty() && !stop_requested() && !entries_.empty() && entries_.front().ready);
    });
    if (stopping_) return;
    // Only this thread takes entries off the front, so the front stays put while it is written.
    Entry& e = entries_.front();
    lock.unlock();
    std::string err = e.error;
    if (err.empty()) {
      if (!e.repeat) last_png_ = std::move(e.png);
      err = write_(e.path, last_png_);
    }
    lock.lock();
    if (!err.empty()) failure_ = e.path + ": " + err;
    entries_.pop_front();
    written_.notify_one();
  }
}

}  // namespace mode13
