#pragma once
// Frame PNGs for --frames: compressed by a pool of worker threads and written by one writing
// thread in frame order, while the show runs on. The files appear in order, a failure leaves every
// frame before it and none after, and a signal stops the writing with the file in hand. A frame
// the same as the one before it (pixels and palette) is not compressed again: its file gets the
// same bytes.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/common/frame_image.h"
#include "host/common/stop_request.h"

namespace mode13 {

class FramePngPool {
 public:
  // Writes a frame's bytes as the whole of its file; returns "" or the reason.
  using Writer = std::function<std::string(const std::string& path, std::span<const std::uint8_t>)>;

  // `workers` threads compress; 0 takes one a core. Once `stop` is requested nothing more is
  // written: a signal ends the writing with the file in hand, as it ends the show. Frames are
  // written by `write`, by default as every output is (write_output_file). Throws
  // std::runtime_error when a thread cannot be started (low memory), with those already started
  // stopped and joined.
  explicit FramePngPool(unsigned workers = 0, const StopRequest* stop = nullptr, Writer write = {});
  ~FramePngPool();  // abandons what is not yet written (a run that was stopped)
  FramePngPool(const FramePngPool&) = delete;
  FramePngPool& operator=(const FramePngPool&) = delete;

  // Queues the frame for `path`; waits while too many frames are in hand, so memory stays
  // bounded. Returns false once a frame has failed or a stop is requested (the run should stop).
  // Called from one thread only, as is finish().
  bool add(std::string path, const FrameImage& frame);
  // Waits until every queued frame is written (or a stop is requested); returns the first failure
  // ("path: reason") or "".
  std::string finish();

  unsigned workers() const { return static_cast<unsigned>(workers_.size()); }
  // The workers a pool takes when asked for 0 (one a processor this process may use), and the
  // frames a pool has in hand at most (queued, compressing, or compressed and waiting for their
  // turn to be written): enough, some 4 MB, that a thread woken late on a busy machine does not
  // hold up the others.
  static unsigned default_workers();
  static std::size_t frames_in_hand(unsigned workers) {
    return std::max<std::size_t>(64, 4 * static_cast<std::size_t>(workers));
  }
  // The frames compressed so far: a frame that repeats the one before it is not.
  std::uint64_t compressions() const;

 private:
  // One frame from add() to its file. `picture` is null for a repeat of the frame before.
  struct Entry {
    std::string path;
    std::shared_ptr<const FrameImage> picture;
    std::vector<std::uint8_t> png;
    std::string error;
    bool repeat = false;
    bool ready = false;  // compressed (or a repeat): its turn to be written may come
  };
  void compress();
  void stop_threads();
  void write_in_order();
  bool stop_requested() const { return stop_ && stop_->requested(); }
  // Waits on `cv` a while: a signal wakes no one, so the stop request is looked at now and then.
  static void wait_a_while(std::condition_variable& cv, std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable job_queued_;  // for the workers: one each job, so only one wakes
  std::condition_variable ready_;       // for the writing thread
  std::condition_variable written_;     // for add() and finish()
  std::deque<Entry> entries_;           // in frame order, from the next to be written
  std::deque<Entry*> jobs_;             // entries waiting for a worker
  std::uint64_t compressions_ = 0;
  bool stopping_ = false;
  std::string failure_;

  // Only add()'s thread touches this: the frame added last, to see a repeat.
  std::shared_ptr<const FrameImage> previous_;
  // Only the writing thread touches this: the bytes written last, for a repeat.
  std::vector<std::uint8_t> last_png_;

  const StopRequest* stop_;
  Writer write_;
  std::size_t limit_;
  std::vector<std::thread> workers_;
  std::thread writer_;
};

}  // namespace mode13
