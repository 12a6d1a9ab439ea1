// Every export of a part of the show (--from 1901 --to 2200), checked as a user's tools see the
// files: frame counts and times from ffprobe and from the files' own delay fields, pictures decoded
// by ffmpeg against the frame PNGs of the same part, and the sound against the WAV of the whole
// show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/common/frame_scaling.h"
#include "host/common/png_frame.h"
#include "platform/machine_clock.h"
#include "probe_facts.h"
#include "program_run.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

constexpr int From = 1901, To = 2200, Frames = To - From + 1;
constexpr double FrameSeconds =
    static_cast<double>(MachineClock::DotsPerFrame) / MachineClock::DotClock;
constexpr double PartSeconds = Frames * FrameSeconds;  // 4.2804 s

// A tool's standard output (ffprobe, ffmpeg), which must succeed; `tmpdir` is its TMPDIR.
std::string output_of(const std::vector<std::string>& args, const fs::path& tmpdir) {
  testing::RunSettings tool;
  tool.program = args.front();
  const testing::Outcome r =
      testing::run_program(std::vector<std::string>(args.begin() + 1, args.end()), tmpdir, tool);
  EXPECT_TRUE(r.exited && r.status == 0) << args[0] << ": " << r.err;
  return r.out;
}

std::vector<double> column_of_numbers(const std::string& text) {
  std::vector<double> v;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (end > at) v.push_back(std::stod(text.substr(at, end - at)));
    at = end + 1;
  }
  return v;
}

// Each frame's delay in seconds, read from the file's own fields: a GIF's graphic control
// extensions (centiseconds), an APNG's fcTL chunks (a fraction of two 16-bit numbers).
std::vector<double> gif_delays(const std::string& g) {
  std::vector<double> delays;
  std::size_t at = 13;
  const auto u8 = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(g.at(i)));
  };
  if (u8(10) & 0x80) at += 3u << ((u8(10) & 7) + 1);  // global colour table
  const auto skip_blocks = [&] {
    while (u8(at) != 0) at += u8(at) + 1;
    ++at;
  };
  while (at < g.size() && u8(at) != 0x3b) {
    if (u8(at) == 0x21) {  // an extension: the graphic control one holds the delay
      if (u8(at + 1) == 0xf9) delays.push_back((u8(at + 4) | u8(at + 5) << 8) / 100.0);
      at += 2;
      skip_blocks();
    } else if (u8(at) == 0x2c) {  // an image, with its own colour table or not
      const unsigned flags = u8(at + 9);
      at += 10;
      if (flags & 0x80) at += 3u << ((flags & 7) + 1);
      ++at;  // LZW code size
      skip_blocks();
    } else {
      ADD_FAILURE() << "not a GIF block at " << at;
      break;
    }
  }
  return delays;
}

std::vector<double> apng_delays(const std::string& p) {
  std::vector<double> delays;
  const auto u32 = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[i + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[i + 2])) << 8 |
           static_cast<unsigned char>(p[i + 3]);
  };
  for (std::size_t at = 8; at + 8 <= p.size();) {
    const std::uint32_t length = u32(at);
    if (p.compare(at + 4, 4, "fcTL") == 0) {
      const std::size_t d = at + 8 + 20;
      const unsigned num = u32(d) >> 16, den = u32(d) & 0xffff;
      delays.push_back(static_cast<double>(num) / (den ? den : 100));
    }
    at += 12 + length;
  }
  return delays;
}

// The part's frames once, as the PNGs of --frames wrote them.
std::vector<FrameImage> part_frames(const fs::path& dir) {
  std::vector<FrameImage> frames(Frames);
  for (int n = From; n <= To; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", n);
    EXPECT_TRUE(read_frame_png((dir / name).string(), frames[n - From])) << name;
  }
  return frames;
}

std::vector<std::uint8_t> scaled(const FrameImage& f, int w, int h, FrameScaler::Method method) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  FrameScaler(w, h, method).colours(f, rgb.data(), 3 * w, PixelLayout::Rgb24);
  return rgb;
}

double mean_abs_difference(const std::uint8_t* a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < b.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / static_cast<double>(b.size());
}

struct Export {
  const char* file;
  std::vector<std::string> options;
};
const Export Exports[] = {
    {"part.mp4", {"--size", "160x120"}},
    {"part.mkv", {"--size", "160x120"}},
    {"part.webm", {"--size", "160x120"}},
    {"part60.mp4", {"--size", "160x120", "--fps", "60"}},
    {"lossless.mkv", {"--size", "320x240", "--lossless"}},
    {"part.gif", {}},
    {"part.apng", {}},
    {"show.wav", {}},  // the whole show's sound, to cut the part's from
};

// The exports a test reads, each made once in this process (CTest runs every test in a process of
// its own, so a test makes only what it needs), all at once; "frames" is the part's PNGs and WAV.
class PartExports : public ::testing::Test {
 public:
  static inline fs::path dir;
  static inline std::map<std::string, testing::Outcome> runs;
  static inline std::vector<FrameImage> frames;

  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("mode13-part-" + std::to_string(::getpid()));
    fs::create_directories(dir / "tmp");
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  // Makes the exports named (and the frames) that are not made yet, and checks that each run was
  // quiet.
  static void make(std::vector<std::string> names) {
    names.push_back("frames");
    std::map<std::string, std::unique_ptr<testing::Program>> running;
    const auto launch = [&](const std::string& name, const std::vector<std::string>& args) {
      if (runs.count(name) || running.count(name)) return;
      running[name] = std::make_unique<testing::Program>(args, dir / "tmp");
    };
    for (const std::string& name : names) {
      if (name == "frames") {
        launch(name,
               {"--frames", (dir / "frames").string(), "--export", (dir / "part.wav").string(),
                "--from", std::to_string(From), "--to", std::to_string(To)});
        continue;
      }
      for (const Export& e : Exports) {
        if (name != e.file) continue;
        std::vector<std::string> args{"--export", (dir / e.file).string()};
        // 31.38 s is within frame 2200.
        if (name != "show.wav") args.insert(args.end(), {"--from", "1901", "--to", "31.38s"});
        args.insert(args.end(), e.options.begin(), e.options.end());
        launch(name, args);
      }
    }
    for (const auto& [name, program] : running) {
      const testing::Outcome& r = runs[name] = program->wait();
      EXPECT_TRUE(r.exited && r.status == 0) << name << ": " << r.err;
      EXPECT_EQ(r.err, "") << name;  // stderr is no terminal: no progress bar, nothing at all
    }
    if (frames.empty()) frames = part_frames(dir / "frames");
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  }

  static std::map<std::string, std::string> probe(const std::string& file) {
    const std::string text =
        output_of({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                   "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_packets,"
                   "sample_rate,pix_fmt",
                   "-of", "flat", (dir / file).string()},
                  dir / "tmp");
    return testing::flat_probe_facts(text);
  }
  // Each picture's time as ffprobe reads it.
  static std::vector<double> picture_times(const std::string& file) {
    return column_of_numbers(
        output_of({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                   "frame=best_effort_timestamp_time", "-of", "csv=p=0", (dir / file).string()},
                  dir / "tmp"));
  }
  // Every picture decoded by ffmpeg as RGB24, one after the other.
  static std::string decoded_pictures(const std::string& file) {
    return output_of({"ffmpeg", "-v", "error", "-i", (dir / file).string(), "-map", "0:v",
                      "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                     dir / "tmp");
  }
  // The WAV of the whole show, cut to the part's samples: those of frames 1901..2200 exactly.
  static std::string part_of_whole_sound() {
    const std::string wav = testing::contents_of(dir / "show.wav");
    const std::int64_t first = units_before(MachineClock::retrace_start(From - 1), 48000);
    const std::int64_t end = units_before(MachineClock::retrace_start(To), 48000);
    return wav.substr(44 + 4 * static_cast<std::size_t>(first),
                      4 * static_cast<std::size_t>(end - first));
  }
};

TEST_F(PartExports, FramesAndWavHoldExactlyThePart) {
  make({"show.wav"});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "frames"))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), static_cast<std::size_t>(Frames));
  EXPECT_EQ(names.front(), "frame-01901.png");
  EXPECT_EQ(names.back(), "frame-02200.png");
  const std::string part = testing::contents_of(dir / "part.wav");
  ASSERT_GT(part.size(), 44u);
  EXPECT_EQ(part.size() - 44, 4u * 205461);  // 48000 Hz: samples 1301253 .. 1506713 of the show
  EXPECT_TRUE(part.compare(44, std::string::npos, part_of_whole_sound()) == 0)
      << "not the whole show's samples";
}

TEST_F(PartExports, LossyVideosHaveThePartsFramesAtTheirTimesAndItsSound) {
  struct Case {
    const char* file;
    int pictures;
    double rate;
    double first_at;  // Matroska keeps AAC's encoder delay in front of both streams
  } cases[] = {{"part.mp4", Frames, 25175000.0 / 359200, 0},
               {"part.mkv", Frames, 25175000.0 / 359200, 1024.0 / 48000},
               {"part.webm", Frames, 25175000.0 / 359200, 0},
               {"part60.mp4", 257, 60, 0}};
  make({"part.mp4", "part.mkv", "part.webm", "part60.mp4"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto f = probe(c.file);
    const int v = f.at("streams.stream.0.codec_type") == "video" ? 0 : 1;
    const std::string vs = "streams.stream." + std::to_string(v) + ".",
                      as = "streams.stream." + std::to_string(1 - v) + ".";
    ASSERT_EQ(f.at(as + "codec_type"), "audio");
    EXPECT_EQ(f.at(vs + "nb_read_packets"), std::to_string(c.pictures));
    EXPECT_EQ(f.at(vs + "width"), "160");
    const std::vector<double> times = picture_times(c.file);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(c.pictures));
    for (std::size_t i = 0; i < times.size(); ++i)
      ASSERT_NEAR(times[i] - times[0], static_cast<double>(i) / c.rate, 0.0006) << i;
    EXPECT_NEAR(times[0], c.first_at, 0.001);
    // ceil(part x rate) pictures: the last starts within one of them of the part's end.
    EXPECT_LT(times.back() - times[0], PartSeconds);
    EXPECT_GT(times.back() - times[0] + 1 / c.rate,
              PartSeconds - 0.001);  // Matroska keeps milliseconds
    // The part's sound: its samples, give or take an encoder's block of delay and padding.
    const std::string sound = output_of({"ffmpeg", "-v", "error", "-i", (dir / c.file).string(),
                                         "-map", "0:a", "-ar", "48000", "-f", "s16le", "-"},
                                        dir / "tmp");
    EXPECT_NEAR(static_cast<double>(sound.size() / 4), 205461, 2048);
    // The first and last pictures are the first and last frames: nearer them than their neighbours.
    const std::string rgb = decoded_pictures(c.file);
    const std::size_t bytes = 160 * 120 * 3;
    ASSERT_EQ(rgb.size(), bytes * c.pictures);
    for (const auto& [picture, frame, neighbour] :
         {std::tuple{0, 0, 1}, std::tuple{c.pictures - 1, Frames - 1, Frames - 2}}) {
      const auto* got = reinterpret_cast<const std::uint8_t*>(rgb.data() + bytes * picture);
      const double own =
          mean_abs_difference(got, scaled(frames[frame], 160, 120, FrameScaler::Method::Sharp));
      const double other =
          mean_abs_difference(got, scaled(frames[neighbour], 160, 120, FrameScaler::Method::Sharp));
      EXPECT_LT(own, 4.0) << "picture " << picture;
      const double apart =
          mean_abs_difference(scaled(frames[frame], 160, 120, FrameScaler::Method::Sharp).data(),
                              scaled(frames[neighbour], 160, 120, FrameScaler::Method::Sharp));
      if (apart > 0.5) {
        EXPECT_LT(own, other) << "picture " << picture;
      }
    }
  }
}

TEST_F(PartExports, LosslessMatroskaIsTheScaledFramesAndTheSamplesExactly) {
  make({"lossless.mkv", "show.wav"});
  const auto f = probe("lossless.mkv");
  EXPECT_EQ(f.at("streams.stream.0.codec_name"), "ffv1");
  EXPECT_EQ(f.at("streams.stream.1.codec_name"), "flac");
  const std::string rgb = decoded_pictures("lossless.mkv");
  const std::size_t bytes = 320 * 240 * 3;
  ASSERT_EQ(rgb.size(), bytes * Frames);
  for (int i = 0; i < Frames; ++i) {
    const std::vector<std::uint8_t> want = scaled(frames[i], 320, 240, FrameScaler::Method::Sharp);
    ASSERT_EQ(rgb.compare(bytes * i, bytes, reinterpret_cast<const char*>(want.data()), bytes), 0)
        << "frame " << From + i;
  }
  const std::vector<double> times = picture_times("lossless.mkv");
  ASSERT_EQ(times.size(), static_cast<std::size_t>(Frames));
  EXPECT_NEAR(times.back() - times.front(), (Frames - 1) * FrameSeconds, 0.001);
  const std::string sound =
      output_of({"ffmpeg", "-v", "error", "-i", (dir / "lossless.mkv").string(), "-map", "0:a",
                 "-f", "s16le", "-"},
                dir / "tmp");
  EXPECT_TRUE(sound == part_of_whole_sound())
      << sound.size() << " bytes of sound, not the part's samples";
}

TEST_F(PartExports, AnimatedImagesShowEachFramesColoursAtItsTime) {
  struct Case {
    const char* file;
    double rate;  // pictures a second: GIF at 50, APNG every frame
    std::vector<double> (*delays)(const std::string&);
    double slack;  // how far a picture may start from its time: half the file's unit
  } cases[] = {{"part.gif", 50, gif_delays, 0.005},
               {"part.apng", 25175000.0 / 359200, apng_delays, 0.00002}};
  make({"part.gif", "part.apng"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<double> delays = c.delays(testing::contents_of(dir / c.file));
    const auto pictures = static_cast<int>(std::ceil(PartSeconds * c.rate - 0.5));
    ASSERT_EQ(static_cast<int>(delays.size()), pictures);
    double at = 0;
    for (int k = 0; k < pictures; ++k) {
      ASSERT_NEAR(at, k / c.rate, c.slack) << "picture " << k;
      if (c.rate == 50) {
        ASSERT_EQ(delays[k], 0.02) << "picture " << k;  // never a 1 cs frame, which players slow
      }
      at += delays[k];
    }
    EXPECT_NEAR(at, PartSeconds, 0.010);
    const std::string rgb = decoded_pictures(c.file);
    const std::size_t bytes = 320 * 240 * 3;
    ASSERT_EQ(rgb.size(), bytes * pictures);
    for (int k = 0; k < pictures; ++k) {
      // The frame shown at the picture's time, its palette's colours exactly, nearest-neighbour
      // scaled.
      const int frame = static_cast<int>(std::floor((k / c.rate + 1e-9) / FrameSeconds));
      const std::vector<std::uint8_t> want =
          scaled(frames[frame], 320, 240, FrameScaler::Method::Nearest);
      ASSERT_EQ(rgb.compare(bytes * k, bytes, reinterpret_cast<const char*>(want.data()), bytes), 0)
          << "picture " << k << ", frame " << From + frame;
    }
  }
}

}  // namespace
}  // namespace mode13
