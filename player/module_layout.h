#pragma once
// A module file's layout, as the loader reads it and the host's report on the music checks it. Two
// layouts: 31 samples, with a four-letter signature ("M.K." and the like) at byte 1080 and the
// patterns from byte 1084; and the older one, 15 samples without a signature, the patterns from
// byte 600. Words are big-endian.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace mode13::module_layout {

constexpr std::size_t HeaderBytes = 1084;  // the 31-sample layout's header
constexpr std::size_t OldHeaderBytes = 600;
constexpr std::size_t SignatureAt = 1080;
// 128 pattern numbers, after the song's length and its restart position.
constexpr std::size_t OrderListAt = 952;
constexpr std::size_t OldOrderListAt = 472;
constexpr int Samples = 31;
constexpr int OldSamples = 15;
constexpr std::uint32_t PatternBytesPerChannel = 256;  // 64 rows of 4 bytes

// The patterns a module holds: one past the highest its order list names (all 128 entries count).
template <class OrderList>
constexpr std::uint32_t pattern_count(const OrderList& order_list) {
  return 1u + *std::max_element(std::begin(order_list), std::end(order_list));
}
constexpr std::uint32_t pattern_bytes(std::uint32_t count, std::uint32_t channels) {
  return count * PatternBytesPerChannel * channels;
}

constexpr std::size_t header_bytes(bool has_31_samples) {
  return has_31_samples ? HeaderBytes : OldHeaderBytes;
}
constexpr int sample_count(bool has_31_samples) { return has_31_samples ? Samples : OldSamples; }

constexpr std::uint16_t big_endian16(const std::uint8_t* b) {
  return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

// A sample's 30 bytes: its name (22), its length in words, finetune, volume, and its loop's start
// and length, in words in the 31-sample layout and in bytes in the older one.
struct SampleHeader {
  const std::uint8_t* bytes;

  std::uint32_t stored_bytes() const { return 2u * big_endian16(bytes + 22); }
  std::uint8_t finetune() const { return bytes[24]; }
  std::uint8_t volume() const { return bytes[25]; }
  std::uint32_t loop_start(bool has_31_samples) const {
    return (has_31_samples ? 2u : 1u) * big_endian16(bytes + 26);
  }
  std::uint32_t loop_length(bool has_31_samples) const {
    return (has_31_samples ? 2u : 1u) * big_endian16(bytes + 28);
  }
};

// Sample k's header (k from 0) in a module's header; the sample headers start at byte 20.
constexpr SampleHeader sample_header(const std::uint8_t* header, int k) {
  return {header + 20 + 30 * static_cast<std::size_t>(k)};
}

}  // namespace mode13::module_layout
