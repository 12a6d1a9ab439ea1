#include "host/png_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "host/output_file.h"

namespace mode13 {

FramePngPool::FramePngPool(unsigned workers, const StopRequest* stop) : stop_(stop) {
  if (workers == 0) workers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  // A few frames a worker in hand: enough to keep them busy, 64 KB each.
  limit_ = 4 * static_cast<std::size_t>(workers);
  // The workers take no signals (they inherit this mask), so a signal reaches the show's thread,
  // which does all the writing and so stops it at once.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

FramePngPool::~FramePngPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  job_queued_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool FramePngPool::add(std::string path, const FrameImage& frame) {
  std::unique_lock<std::mutex> lock(mutex_);
  jobs_.push_back(Job{queued_++, std::move(path), frame});
  job_queued_.notify_one();
  // Write what is ready; wait (writing as frames come) while the workers are too far behind.
  write_ready(lock);
  while (queued_ - written_ >= limit_ && failure_.empty() && !stop_requested()) {
    // A signal wakes no one here: look at the stop request now and then.
    compressed_one_.wait_for(lock, std::chrono::milliseconds(50));
    write_ready(lock);
  }
  return failure_.empty() && !stop_requested();
}

std::string FramePngPool::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  write_ready(lock);
  while (written_ < queued_ && failure_.empty() && !stop_requested()) {
    compressed_one_.wait_for(lock, std::chrono::milliseconds(50));
    write_ready(lock);
  }
  return failure_;
}

void FramePngPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    job_queued_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    Compressed done{std::move(job.path), {}, {}};
    try {
      done.png = encode_frame_png(job.frame);
    } catch (const std::exception& e) {
      done.error = e.what();
    }
    lock.lock();
    compressed_.emplace(job.order, std::move(done));
    compressed_one_.notify_one();
  }
}

// Writes, in order, every compressed frame whose turn has come (on the caller's thread, the
// show's).
void FramePngPool::write_ready(std::unique_lock<std::mutex>& lock) {
  for (auto next = compressed_.find(written_);
       next != compressed_.end() && failure_.empty() && !stop_requested();
       next = compressed_.find(written_)) {
    Compressed c = std::move(next->second);
    compressed_.erase(next);
    lock.unlock();
    const std::string err = c.error.empty() ? write_output_file(c.path, c.png) : c.error;
    lock.lock();
    if (!err.empty()) failure_ = c.path + ": " + err;
    else ++written_;
  }
}

}  // namespace mode13
