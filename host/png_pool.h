#pragma once
// Frame PNGs for --frames: compressed by a pool of worker threads while the show runs on, and
// written by the show's own thread in frame order, so the files appear in order, a failure leaves
// every frame before it and none after, and a signal stops the writing with the file in hand.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/png_frame.h"
#include "host/stop_request.h"

namespace mode13 {

class FramePngPool {
 public:
  // `workers` threads compress; 0 takes one a core. Once `stop` is requested nothing more is
  // written: a signal ends the writing with the file in hand, as it ends the show.
  explicit FramePngPool(unsigned workers = 0, const StopRequest* stop = nullptr);
  ~FramePngPool();  // abandons what is not yet written (a run that was stopped)
  FramePngPool(const FramePngPool&) = delete;
  FramePngPool& operator=(const FramePngPool&) = delete;

  // Queues a copy of the frame for `path` and writes those compressed whose turn has come; waits
  // while the workers are too far behind, so memory stays bounded. Returns false once a frame has
  // failed or a stop is requested (the run should stop). Called from one thread only, as is
  // finish().
  bool add(std::string path, const FrameImage& frame);
  // Waits until every queued frame is written (or a stop is requested); returns the first failure
  // ("path: reason") or "".
  std::string finish();

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

 private:
  struct Job {
    std::uint64_t order;
    std::string path;
    FrameImage frame;
  };
  struct Compressed {
    std::string path;
    std::vector<std::uint8_t> png;
    std::string error;
  };
  void work();
  void write_ready(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable job_queued_;      // for the workers: one each job, so only one wakes
  std::condition_variable compressed_one_;  // for the writing thread
  std::deque<Job> jobs_;
  std::map<std::uint64_t, Compressed> compressed_;  // waiting for their turn to be written
  std::uint64_t queued_ = 0;
  std::uint64_t written_ = 0;  // frames 0 .. written_ - 1 (in queue order) are on disk
  bool stopping_ = false;
  std::string failure_;
  bool stop_requested() const { return stop_ && stop_->requested(); }

  const StopRequest* stop_;
  std::size_t limit_;
  std::vector<std::thread> threads_;
};

}  // namespace mode13
