#include "app/show_recording.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/show.h"

namespace mode13 {

namespace {

// A frame's code is a list of spans, each a tag (length << 2 | kind, seven bits a byte, low first)
// and what its kind needs: the show's frames are mostly flat areas and, from one frame to the next,
// mostly unchanged, so this keeps the whole show in a few megabytes and decodes at memory speed.
enum SpanKind : unsigned {
  Unchanged = 0,  // as in the frame before
  Fill = 1,       // one byte, repeated
  Literal = 2,    // the bytes as they stand
};
// Shorter runs are cheaper as part of a literal.
constexpr std::size_t MinRun = 4;

void put_span(std::vector<std::uint8_t>& out, SpanKind kind, std::size_t length) {
  std::size_t tag = length << 2 | kind;
  while (tag >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(tag | 0x80));
    tag >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(tag));
}

// The length of the run from byte i on in which `frame` equals the frame before. Eight bytes are
// compared at a time, here and in fill_from: the show's frames are mostly long runs, and a byte at
// a time made recording a frame cost more than rendering it.
std::size_t run_from(const std::uint8_t* frame, const std::uint8_t* other, std::size_t i) {
  static_assert(std::endian::native == std::endian::little, "the first byte is the low byte");
  std::size_t n = 0;
  for (; i + n + 8 <= FrameBytes; n += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, frame + i + n, 8);
    std::memcpy(&b, other + i + n, 8);
    if (a != b) return n + static_cast<std::size_t>(std::countr_zero(a ^ b)) / 8;
  }
  while (i + n < FrameBytes && frame[i + n] == other[i + n]) ++n;
  return n;
}

// The length of the run from byte i on of bytes equal to frame[i].
std::size_t fill_from(const std::uint8_t* frame, std::size_t i) {
  const std::uint64_t repeated = frame[i] * std::uint64_t{0x0101010101010101};
  std::size_t n = 1;
  for (; i + n + 8 <= FrameBytes; n += 8) {
    std::uint64_t a;
    std::memcpy(&a, frame + i + n, 8);
    if (a != repeated) return n + static_cast<std::size_t>(std::countr_zero(a ^ repeated)) / 8;
  }
  while (i + n < FrameBytes && frame[i + n] == frame[i]) ++n;
  return n;
}

// `before` is the frame before, or null for a key frame.
std::vector<std::uint8_t> encode(const std::uint8_t* frame, const std::uint8_t* before) {
  std::vector<std::uint8_t> out;
  std::size_t literal_from = 0;
  const auto end_literal = [&](std::size_t end) {
    if (end == literal_from) return;
    put_span(out, Literal, end - literal_from);
    out.insert(out.end(), frame + literal_from, frame + end);
  };
  std::size_t i = 0;
  while (i < FrameBytes) {
    const std::size_t unchanged = before ? run_from(frame, before, i) : 0;
    const std::size_t fill = fill_from(frame, i);
    if (unchanged >= MinRun && unchanged >= fill) {
      end_literal(i);
      put_span(out, Unchanged, unchanged);
      i += unchanged;
      literal_from = i;
    } else if (fill >= MinRun) {
      end_literal(i);
      put_span(out, Fill, fill);
      out.push_back(frame[i]);
      i += fill;
      literal_from = i;
    } else {
      ++i;
    }
  }
  end_literal(FrameBytes);
  out.shrink_to_fit();
  return out;
}

// Applies a frame's code to `frame`, which holds the frame before (anything, for a key frame).
void decode(const std::vector<std::uint8_t>& code, std::uint8_t* frame) {
  std::size_t at = 0, i = 0;
  while (at < code.size() && i < FrameBytes) {
    std::size_t tag = 0;
    for (int shift = 0; at < code.size(); shift += 7) {
      const std::uint8_t b = code[at++];
      tag |= std::size_t{b & 0x7Fu} << shift;
      if (!(b & 0x80)) break;
    }
    const std::size_t length = std::min(tag >> 2, FrameBytes - i);
    switch (tag & 3) {
      case Fill:
        std::memset(frame + i, code[at++], length);
        break;
      case Literal:
        std::memcpy(frame + i, code.data() + at, length);
        at += length;
        break;
      default:
        break;
    }
    i += length;
  }
}

}  // namespace

ShowRecording::ShowRecording(std::uint64_t frames, std::uint32_t rate, bool keep_states)
    : rate_(rate),
      slots_(static_cast<std::size_t>(frames)),
      samples_(2 *
               static_cast<std::size_t>(units_before(MachineClock::retrace_start(frames), rate))),
      states_(keep_states ? static_cast<std::size_t>(frames) : 0) {}

void ShowRecording::add_frame(std::uint64_t n, std::span<const std::uint8_t, FrameBytes> pixels,
                              std::span<const std::uint8_t, 768> palette,
                              const MachineSnapshot& state, std::vector<CardAccessRecord> accesses,
                              const ModuleSnapshot* module) {
  const std::uint64_t done = frames_recorded_.load(std::memory_order_relaxed);
  if (n != done + 1 || n > length()) return;
  if (!states_.empty()) {
    const std::size_t i = static_cast<std::size_t>(n - 1);
    states_[i] = state;
    slots_[i].has_state = true;
    accesses.shrink_to_fit();
    slots_[i].accesses = std::move(accesses);
    if (module) module_ = *module;
  }
  add_frame(n, pixels, palette);
}

std::optional<std::uint64_t> ShowRecording::first_frame_reading(std::uint8_t order,
                                                                std::uint8_t row) const {
  const std::uint64_t n = first_frames_reading(order, row, row).front();
  return n ? std::optional<std::uint64_t>(n) : std::nullopt;
}

std::vector<std::uint64_t> ShowRecording::first_frames_reading(std::uint8_t order,
                                                               std::uint8_t first_row,
                                                               std::uint8_t last_row) const {
  std::vector<std::uint64_t> found(last_row >= first_row ? last_row - first_row + 1u : 0u, 0);
  std::size_t missing = found.size();
  for (std::uint64_t n = 1; missing && n <= frames_recorded(); ++n) {
    const MachineSnapshot* m = state(n);
    if (!m || !m->player.started || m->player.order != order || m->player.row < first_row ||
        m->player.row > last_row)
      continue;
    std::uint64_t& at = found[m->player.row - first_row];
    if (!at) {
      at = n;
      --missing;
    }
  }
  return found;
}

std::size_t ShowRecording::state_bytes() const {
  std::size_t total = states_.size() * sizeof(MachineSnapshot) + module_.patterns.size();
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames_recorded()); ++i)
    total += slots_[i].accesses.size() * sizeof(CardAccessRecord);
  return total;
}

void ShowRecording::add_frame(std::uint64_t n, std::span<const std::uint8_t, FrameBytes> pixels,
                              std::span<const std::uint8_t, 768> palette) {
  const std::uint64_t done = frames_recorded_.load(std::memory_order_relaxed);
  if (n != done + 1 || n > length()) return;
  Slot& slot = slots_[static_cast<std::size_t>(n - 1)];
  const bool key = (n - 1) % KeyFrameInterval == 0;
  slot.code = encode(pixels.data(), key ? nullptr : previous_.data());
  std::copy(palette.begin(), palette.end(), slot.palette.begin());
  std::copy(pixels.begin(), pixels.end(), previous_.begin());
  frames_recorded_.store(n, std::memory_order_release);
}

void ShowRecording::add_encoded_frame(std::uint64_t n, std::span<const std::uint8_t> code,
                                      std::span<const std::uint8_t, 768> palette) {
  const std::uint64_t done = frames_recorded_.load(std::memory_order_relaxed);
  if (n != done + 1 || n > length()) return;
  Slot& slot = slots_[static_cast<std::size_t>(n - 1)];
  slot.code.assign(code.begin(), code.end());
  std::copy(palette.begin(), palette.end(), slot.palette.begin());
  frames_recorded_.store(n, std::memory_order_release);
}

void ShowRecording::write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) {
  const std::int64_t done = sound_recorded_.load(std::memory_order_relaxed);
  const auto room = static_cast<std::size_t>(sound_length() - done);
  const std::size_t n = std::min(frames, room);
  std::copy(interleaved_stereo, interleaved_stereo + 2 * n,
            samples_.data() + 2 * static_cast<std::size_t>(done));
  sound_recorded_.store(done + static_cast<std::int64_t>(n), std::memory_order_release);
}

std::size_t ShowRecording::copy_sound(std::int64_t from, std::int16_t* interleaved_stereo,
                                      std::size_t frames) const {
  const std::int64_t there = sound_recorded();
  if (from < 0 || from >= there) return 0;
  const std::size_t n = std::min(frames, static_cast<std::size_t>(there - from));
  const std::int16_t* start = samples_.data() + 2 * static_cast<std::size_t>(from);
  std::copy(start, start + 2 * n, interleaved_stereo);
  return n;
}

std::size_t ShowRecording::encoded_bytes() const {
  std::size_t total = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames_recorded()); ++i)
    total += slots_[i].code.size();
  return total;
}

const std::array<std::uint8_t, FrameBytes>* FrameReader::read(std::uint64_t n) {
  if (n < 1 || n > recording_.frames_recorded()) return nullptr;
  if (n == current_) return &pixels_;
  const std::uint64_t key =
      (n - 1) / ShowRecording::KeyFrameInterval * ShowRecording::KeyFrameInterval + 1;
  // On from the frame in hand when it lies between the key frame and n; else from the key frame.
  std::uint64_t from = current_ >= key && current_ < n ? current_ + 1 : key;
  for (; from <= n; ++from)
    decode(recording_.slots_[static_cast<std::size_t>(from - 1)].code, pixels_.data());
  current_ = n;
  return &pixels_;
}

ShowRecorder::ShowRecorder(ShowRecording& recording, Show& show, AfterFrame after)
    : recording_(recording), show_(show), after_(std::move(after)) {
  if (recording.keeps_states())
    accesses_ = std::make_unique<CardAccessCapture>(show.machine.gus, show.machine.clock);
}

void ShowRecorder::retrace_started(std::uint64_t n) {
  const VgaStandIn& vga = show_.machine.vga;
  if (accesses_) {
    MachineSnapshot state = snapshot_of(show_);
    state.timer_interrupts = std::max(state.timer_interrupts, accesses_->timer_interrupts());
    std::optional<ModuleSnapshot> module;
    if (n == 1) module = module_snapshot_of(show_);
    recording_.add_frame(n, vga.screen(), vga.palette(), state, accesses_->take(),
                         module ? &*module : nullptr);
  } else {
    recording_.add_frame(n, vga.screen(), vga.palette());
  }
  if (after_) after_(n);
}

int record_show(Show& show, ShowRecording& recording, ShowRecorder::AfterFrame after) {
  ShowRecorder recorder(recording, show, std::move(after));
  // Attached for the run only, whatever way it ends.
  struct Attached {
    Machine& machine;
    ShowRecording& recording;
    Attached(Machine& m, ShowRecording& r, FrameSink& frames) : machine(m), recording(r) {
      machine.clock.set_frame_sink(&frames);
      machine.gus.set_output(&recording);
    }
    ~Attached() {
      machine.clock.set_frame_sink(nullptr);
      machine.gus.set_output(nullptr);
      recording.finish();
    }
  } attached(show.machine, recording, recorder);
  return run_show(show);
}

}  // namespace mode13
