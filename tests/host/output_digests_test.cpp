// The whole show's output against the committed digests in output_digests.txt: every frame's
// indices and palette, and the sound exactly as a WAV export holds it. A change that moves any of
// it fails here until the digests are regenerated on purpose (scripts/regenerate-digests) and the
// commit says why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include "app/show_length.h"
#include "host/common/show_session.h"
#include "platform/machine_clock.h"
#include "platform/sound_output.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

const fs::path DigestFile = fs::path(MODE13_SOURCE_DIR) / "tests/host/output_digests.txt";
constexpr const char* RegenerateCommand = "scripts/regenerate-digests";

class Sha256 {
 public:
  Sha256() : ctx_(av_sha_alloc()) { av_sha_init(ctx_, 256); }
  ~Sha256() { av_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(const std::uint8_t* data, std::size_t size) { av_sha_update(ctx_, data, size); }
  // Hex; `digits` cuts it short (a frame needs no more than 64 bits to tell it moved).
  std::string hex(std::size_t digits = 64) {
    std::uint8_t d[32];
    av_sha_final(ctx_, d);
    av_sha_init(ctx_, 256);
    std::string s;
    char two[3];
    for (const std::uint8_t b : d) {
      std::snprintf(two, sizeof two, "%02x", b);
      s += two;
    }
    return s.substr(0, digits);
  }

 private:
  AVSHA* ctx_;
};

template <std::size_t N>
std::string digest_of(const std::array<std::uint8_t, N>& bytes) {
  Sha256 sha;
  sha.add(bytes.data(), bytes.size());
  return sha.hex(16);
}

// The sound as a WAV export writes it: little-endian 16-bit stereo up to the end of the last frame.
struct SoundDigest final : SoundOutput {
  std::int64_t limit = 0;
  std::int64_t frames = 0;
  Sha256 sha;
  std::vector<std::uint8_t> bytes;
  void write_frames(const std::int16_t* samples, std::size_t count) override {
    const auto take = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(count), limit - frames));
    bytes.resize(take * 4);
    for (std::size_t i = 0; i < take * 2; ++i) {
      const auto v = static_cast<std::uint16_t>(samples[i]);
      bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    sha.add(bytes.data(), bytes.size());
    frames += static_cast<std::int64_t>(take);
  }
};

// One headless run of the show, in this process, as digest lines.
std::vector<std::string> digests_of_the_show() {
  const fs::path tmp = fs::temp_directory_path() / ("mode13-digests-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  SessionConfig config;  // no ULTRASND, no module named: the show as it ships
  config.temp_directory = tmp.string();
  StopRequest stop;
  std::vector<std::string> lines;
  {
    ShowSession session(config, stop);
    SoundDigest sound;
    sound.limit = units_before(MachineClock::retrace_start(ShowFrames), config.sample_rate);
    session.on_sound(sound);
    session.on_frame([&](std::uint64_t n, const FrameImage& frame) {
      if (n <= static_cast<std::uint64_t>(ShowFrames))
        lines.push_back("frame " + std::to_string(n) + " " + digest_of(frame.pixels) + " " +
                        digest_of(frame.palette));
      return true;
    });
    EXPECT_EQ(session.run(), 0);
    lines.push_back("sound " + std::to_string(sound.frames) + " " + sound.sha.hex());
  }
  fs::remove_all(tmp);
  return lines;
}

std::vector<std::string> committed_digests() {
  std::vector<std::string> lines;
  std::ifstream in(DigestFile);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

void write_digests(const std::vector<std::string>& lines) {
  std::ofstream out(DigestFile);
  out << "# The show's output, checked by tests/host/output_digests_test.cpp; regenerate with "
      << RegenerateCommand
      << ".\n"
         "# frame N <indices> <palette>: the first 64 bits of the SHA-256 of its 64000 indices and "
         "of its\n"
         "# 768 palette bytes (6-bit components). sound <frames> <SHA-256 of the WAV export's "
         "data>, which is\n"
         "# also `tail -c +45 show.wav | sha256sum` of `mode13 --export show.wav`.\n";
  for (const auto& l : lines) out << l << '\n';
}

// What moved, for a reader: the first frames that differ, how many, and whether the sound did.
std::string differences(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  std::ostringstream s;
  std::vector<std::string> moved;
  std::size_t count = 0;
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string w = i < want.size() ? want[i] : "(none)";
    const std::string g = i < got.size() ? got[i] : "(none)";
    if (w == g) continue;
    ++count;
    if (moved.size() < 8) moved.push_back("  was: " + w + "\n  now: " + g);
  }
  s << count << " of " << std::max(want.size(), got.size()) << " digest lines differ from "
    << DigestFile.string() << "; the first:\n";
  for (const auto& m : moved) s << m << '\n';
  s << "If the change is meant to alter the output, regenerate the file with `" << RegenerateCommand
    << "` and say why in the commit.";
  return s.str();
}

TEST(OutputDigests, EveryFrameAndTheWholeSoundMatchTheCommittedDigests) {
  const std::vector<std::string> got = digests_of_the_show();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(ShowFrames) + 1);
  if (std::getenv("MODE13_WRITE_DIGESTS")) {
    write_digests(got);
    std::printf("wrote %s\n", DigestFile.c_str());
    return;
  }
  const std::vector<std::string> want = committed_digests();
  EXPECT_TRUE(want == got) << differences(want, got);
}

}  // namespace
}  // namespace mode13
