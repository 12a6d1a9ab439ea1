// Video export: the whole show as MP4, MKV and WebM, checked the way a user's tools see the files
// (ffprobe's report, decoded pictures and sound), plus the exporter's errors and the command line.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "app/show_length.h"
#include "host/cli/options.h"
#include "host/common/frame_scaling.h"
#include "host/common/png_frame.h"
#include "host/export/export_progress.h"
#include "host/video/video_export.h"
#include "platform/machine_clock.h"
#include "probe_facts.h"
#include "program_run.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using namespace mode13::testing;

constexpr double FrameSeconds =
    static_cast<double>(MachineClock::DotsPerFrame) / MachineClock::DotClock;
constexpr double ShowSeconds = ShowFrames * FrameSeconds;  // 49.4533 s

// Runs a tool (no shell), its output caught.
Outcome run(const std::vector<std::string>& args, const fs::path& tmpdir) {
  RunSettings s;
  s.program = args.front();
  return run_program({args.begin() + 1, args.end()}, tmpdir, s);
}

// ffprobe's flat report as key -> value, quotes removed.
std::map<std::string, std::string> probe(const fs::path& file, const fs::path& tmpdir) {
  const Outcome r = run({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                         "stream=index,codec_type,codec_name,width,height,r_frame_rate,start_time,"
                         "duration,nb_read_packets,sample_rate:stream_tags=DURATION",
                         "-of", "flat", file.string()},
                        tmpdir);
  EXPECT_EQ(r.status, 0) << r.err;
  return flat_probe_facts(r.out);
}

double rational(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return std::stod(text);
  return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// A stream's length: its duration where the container keeps one, else its DURATION tag (the end
// time) less its start.
double stream_seconds(const std::map<std::string, std::string>& f, int index) {
  const std::string key = "streams.stream." + std::to_string(index) + ".";
  auto it = f.find(key + "duration");
  if (it != f.end() && it->second != "N/A") return std::stod(it->second);
  const std::string tag = f.at(key + "tags.DURATION");  // HH:MM:SS.fraction
  const double end = std::stod(tag.substr(0, 2)) * 3600 + std::stod(tag.substr(3, 2)) * 60 +
                     std::stod(tag.substr(6));
  return end - std::stod(f.at(key + "start_time"));
}

// What a player gets from a file: each picture's presentation time, chosen pictures as RGB, and the
// sound as the left channel with the time of its first sample.
struct Decoded {
  std::vector<double> picture_times;
  std::map<int, std::vector<std::uint8_t>> pictures;  // frame number -> RGB24
  int width = 0, height = 0;
  std::vector<float> left;
  double sound_start = 0;
  int sample_rate = 0;
};

Decoded decode(const fs::path& file, const std::vector<int>& wanted_frames) {
  Decoded d;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, file.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << file;
    return d;
  }
  avformat_find_stream_info(in, nullptr);
  AVCodecContext* dec[2] = {};
  int stream_of[2] = {-1, -1};  // video, audio
  for (int kind = 0; kind < 2; ++kind) {
    const AVCodec* codec = nullptr;
    stream_of[kind] = av_find_best_stream(in, kind == 0 ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO,
                                          -1, -1, &codec, 0);
    if (stream_of[kind] < 0) continue;
    dec[kind] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec[kind], in->streams[stream_of[kind]]->codecpar);
    dec[kind]->pkt_timebase = in->streams[stream_of[kind]]->time_base;
    avcodec_open2(dec[kind], codec, nullptr);
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwrContext* to_float = nullptr;
  bool first_sound = true;
  auto take = [&](int kind) {
    while (avcodec_receive_frame(dec[kind], frame) == 0) {
      const AVRational tb = in->streams[stream_of[kind]]->time_base;
      const double t = static_cast<double>(frame->best_effort_timestamp) * av_q2d(tb);
      if (kind == 0) {
        d.picture_times.push_back(t);
        const int n = static_cast<int>(d.picture_times.size());
        if (std::find(wanted_frames.begin(), wanted_frames.end(), n) != wanted_frames.end()) {
          d.width = frame->width;
          d.height = frame->height;
          std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame->width) * frame->height * 3);
          SwsContext* s = sws_getContext(
              frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
              frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
          const int* coefficients = sws_getCoefficients(
              frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
          sws_setColorspaceDetails(s, coefficients, frame->color_range == AVCOL_RANGE_JPEG,
                                   coefficients, 1, 0, 1 << 16, 1 << 16);
          std::uint8_t* dst[1] = {rgb.data()};
          const int stride[1] = {frame->width * 3};
          sws_scale(s, frame->data, frame->linesize, 0, frame->height, dst, stride);
          sws_freeContext(s);
          d.pictures[n] = std::move(rgb);
        }
      } else {
        if (first_sound) {
          d.sound_start = t;
          d.sample_rate = frame->sample_rate;
          // Interleaved float stereo (the files are stereo), of which the left channel is kept.
          AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
          swr_alloc_set_opts2(&to_float, &stereo, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                              &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                              frame->sample_rate, 0, nullptr);
          swr_init(to_float);
          first_sound = false;
        }
        std::vector<float> buf(static_cast<std::size_t>(frame->nb_samples) * 2 + 64);
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(buf.data())};
        const int got =
            swr_convert(to_float, out, frame->nb_samples + 32,
                        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        for (int i = 0; i < got; ++i) d.left.push_back(buf[2 * i]);
      }
    }
  };
  while (av_read_frame(in, pkt) >= 0) {
    for (int kind = 0; kind < 2; ++kind)
      if (pkt->stream_index == stream_of[kind] && dec[kind]) {
        avcodec_send_packet(dec[kind], pkt);
        take(kind);
      }
    av_packet_unref(pkt);
  }
  for (int kind = 0; kind < 2; ++kind)
    if (dec[kind]) {
      avcodec_send_packet(dec[kind], nullptr);
      take(kind);
      avcodec_free_context(&dec[kind]);
    }
  swr_free(&to_float);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avformat_close_input(&in);
  return d;
}

// The show's frame scaled as the export scales it (sharp scaling), as RGB24.
std::vector<std::uint8_t> scaled_rgb(const FrameImage& frame, int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  FrameScaler(width, height, FrameScaler::Method::Sharp)
      .colours(frame, rgb.data(), 3 * width, PixelLayout::Rgb24);
  return rgb;
}

double mean_abs_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / static_cast<double>(a.size());
}

// The first sample whose magnitude reaches `threshold`, or -1.
long first_onset(const std::vector<float>& s, float threshold) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::fabs(s[i]) >= threshold) return static_cast<long>(i);
  return -1;
}

}  // namespace
}  // namespace mode13

namespace mode13 {
namespace {

struct FormatCase {
  const char* ext;
  const char* size;  // "" for the default
  int width, height;
  const char* video_codec;
  const char* audio_codec;
};

// The default size once (MP4); smaller sizes show the same for the other two and keep the run
// short.
const FormatCase Formats[] = {
    {".mp4", "", 1600, 1200, "h264", "aac"},
    {".mkv", "640x480", 640, 480, "h264", "aac"},
    {".webm", "320x240", 320, 240, "vp9", "opus"},
};

// Frames from the title, the large mesh and the small mesh; each is compared with its neighbours
// too.
const std::vector<int> CheckedFrames = {1000, 2000, 3000};

// Matroska has no mark for AAC's 1024 samples of encoder delay, so that stream carries them in
// front and both streams start that much later, in step; MP4's edit list and Opus's pre-skip hide
// it.
double unmarked_encoder_delay(const FormatCase& c) {
  return c.ext == std::string(".mkv") ? 1024.0 / 48000 : 0.0;
}

// One export of the whole show per format, the WAV of the same run and the PNGs of the checked
// frames, made once for all the tests that read them.
class VideoExportFiles : public ::testing::TestWithParam<FormatCase> {
 public:
  static inline fs::path dir;
  static inline fs::path tmpdir;
  static inline std::map<std::string, Outcome> exports;

  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("mode13-video-" + std::to_string(::getpid()));
    tmpdir = dir / "tmp";
    fs::create_directories(tmpdir);
    for (const FormatCase& c : Formats) {
      std::vector<std::string> args{"--export", (dir / (std::string("show") + c.ext)).string()};
      if (*c.size) args.insert(args.end(), {"--size", c.size});
      exports[c.ext] = run_program(args, tmpdir);
    }
    exports[".wav"] = run_program({"--export", (dir / "show.wav").string()}, tmpdir);
    for (const int n : CheckedFrames)
      for (const int m : {n - 1, n, n + 1})
        run_program({"--frame", std::to_string(m), "--png", png(m).string()}, tmpdir);
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }
  static fs::path png(int n) { return dir / ("frame-" + std::to_string(n) + ".png"); }
  fs::path video() const { return dir / (std::string("show") + GetParam().ext); }
};

TEST_P(VideoExportFiles, ExportedQuietlyAndCompletely) {
  const Outcome& r = exports[GetParam().ext];
  EXPECT_EQ(r.status, 0) << r.err;
  // stderr is no terminal here: no progress bar, nothing at all.
  EXPECT_EQ(r.err, "");
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().rfind(".show", 0), std::string::npos)
        << "left behind: " << e.path();
  EXPECT_TRUE(fs::is_empty(tmpdir));
}

TEST_P(VideoExportFiles, ProbeShowsEveryFrameAtTheRetraceRateAndSoundOfTheSameLength) {
  const FormatCase& c = GetParam();
  const auto f = probe(video(), tmpdir);
  ASSERT_EQ(f.count("streams.stream.0.codec_type"), 1u);
  ASSERT_EQ(f.count("streams.stream.1.codec_type"), 1u);
  EXPECT_EQ(f.count("streams.stream.2.codec_type"), 0u);
  const int v = f.at("streams.stream.0.codec_type") == "video" ? 0 : 1, a = 1 - v;
  const auto at = [&](int s, const std::string& k) {
    return f.at("streams.stream." + std::to_string(s) + "." + k);
  };
  EXPECT_EQ(at(v, "codec_type"), "video");
  EXPECT_EQ(at(a, "codec_type"), "audio");
  EXPECT_EQ(at(v, "codec_name"), c.video_codec);
  EXPECT_EQ(at(a, "codec_name"), c.audio_codec);
  EXPECT_EQ(at(v, "width"), std::to_string(c.width));
  EXPECT_EQ(at(v, "height"), std::to_string(c.height));
  EXPECT_EQ(at(v, "nb_read_packets"), "3466");
  // 70.086 frames a second: 25175000 / 359200 exactly where the container keeps the rational.
  EXPECT_NEAR(rational(at(v, "r_frame_rate")), 70.0863, 0.0001) << at(v, "r_frame_rate");
  if (c.ext == std::string(".mp4")) {
    EXPECT_EQ(at(v, "r_frame_rate"), "125875/1796");
    // The index comes first, so the file plays while it downloads.
    EXPECT_EQ(contents_of(video()).substr(36, 4), "moov");
  }
  const double video_seconds = stream_seconds(f, v), audio_seconds = stream_seconds(f, a);
  EXPECT_NEAR(video_seconds, ShowSeconds, 0.002);
  const double hidden_delay = unmarked_encoder_delay(c);
  EXPECT_NEAR(audio_seconds - hidden_delay, video_seconds, FrameSeconds);
  const double video_end = std::stod(at(v, "start_time")) + video_seconds;
  const double audio_end = std::stod(at(a, "start_time")) + audio_seconds;
  EXPECT_NEAR(audio_end, video_end, FrameSeconds);
  EXPECT_NEAR(std::stod(at(v, "start_time")), hidden_delay, 0.001);
  std::cout << c.ext << ": video " << at(v, "nb_read_packets") << " frames at "
            << at(v, "r_frame_rate") << " (" << video_seconds << " s from " << at(v, "start_time")
            << "), audio " << at(a, "codec_name") << " " << at(a, "sample_rate") << " Hz "
            << audio_seconds << " s from " << at(a, "start_time") << "\n";
}

TEST_P(VideoExportFiles, DecodedFramesAreTheShowsFramesAtTheirTimes) {
  const FormatCase& c = GetParam();
  const Decoded d = decode(video(), CheckedFrames);
  ASSERT_EQ(d.picture_times.size(), 3466u);
  // Frame n at (n - 1) frame durations from the first (to the millisecond where the container
  // rounds).
  for (std::size_t i = 0; i < d.picture_times.size(); ++i)
    ASSERT_NEAR(d.picture_times[i] - d.picture_times[0], static_cast<double>(i) * FrameSeconds,
                0.0006)
        << i;
  EXPECT_NEAR(d.picture_times[0], unmarked_encoder_delay(c), 0.001);
  ASSERT_EQ(d.width, c.width);
  ASSERT_EQ(d.height, c.height);
  for (const int n : CheckedFrames) {
    FrameImage frame, before, after;
    ASSERT_TRUE(read_frame_png(png(n).string(), frame));
    ASSERT_TRUE(read_frame_png(png(n - 1).string(), before));
    ASSERT_TRUE(read_frame_png(png(n + 1).string(), after));
    const auto& picture = d.pictures.at(n);
    const double own = mean_abs_difference(picture, scaled_rgb(frame, c.width, c.height));
    EXPECT_LT(own, 2.0) << "frame " << n;
    // Where the neighbours differ, the decoded picture is nearer its own frame than theirs.
    for (const FrameImage* other : {&before, &after}) {
      const auto other_rgb = scaled_rgb(*other, c.width, c.height);
      const double apart = mean_abs_difference(other_rgb, scaled_rgb(frame, c.width, c.height));
      if (apart > 0.5) {
        EXPECT_LT(own, mean_abs_difference(picture, other_rgb)) << "frame " << n;
      }
    }
    std::cout << c.ext << " frame " << n << ": mean absolute difference " << own << "\n";
  }
}

TEST_P(VideoExportFiles, SoundIsTheWavsSoundFromFrameOne) {
  const Decoded d = decode(video(), {});
  const std::string wav = contents_of(dir / "show.wav");
  ASSERT_GT(wav.size(), 44u);
  std::vector<float> left;
  for (std::size_t i = 44; i + 3 < wav.size(); i += 4) {
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[i]) |
                                                  static_cast<std::uint8_t>(wav[i + 1]) << 8);
    left.push_back(static_cast<float>(sample) / 32768.0f);
  }
  ASSERT_EQ(d.sample_rate, 48000);
  // The sound ends with the last picture, as the WAV ends with the last frame; a decoder may add
  // the padding of the encoder's last block (1024 samples at most here).
  const double wav_end = static_cast<double>(left.size()) / 48000;
  const double sound_end =
      d.sound_start + static_cast<double>(d.left.size()) / 48000 - d.picture_times[0];
  EXPECT_GT(sound_end, wav_end - 0.001);
  EXPECT_LT(sound_end, wav_end + 1024.0 / 48000 + 0.001);
  const long reference = first_onset(left, 0.05f);
  if (reference < 0)
    GTEST_SKIP() << "the show's sound is still silent: the onset check needs a note";
  // The first note, lined up with the WAV by cross-correlation (a lossy codec smears a threshold),
  // is heard at the same time from the first picture, to a fraction of a millisecond.
  const long start = std::max(0L, reference - 960), window = 4800, reach = 1440;
  const double decoded_origin =
      (d.sound_start - d.picture_times[0]) * 48000;  // WAV index of decoded 0
  long best_lag = 0;
  double best = -1e30;
  for (long lag = -reach; lag <= reach; ++lag) {
    double sum = 0;
    for (long i = start; i < start + window; ++i) {
      const long j = static_cast<long>(std::lround(static_cast<double>(i + lag) - decoded_origin));
      if (j >= 0 && j < static_cast<long>(d.left.size()))
        sum += static_cast<double>(left[i]) * d.left[j];
    }
    if (sum > best) {
      best = sum;
      best_lag = lag;
    }
  }
  EXPECT_LE(std::abs(best_lag), 24) << "samples";  // half a millisecond
  const double t_ref = static_cast<double>(reference) / 48000;
  const double t_dec = static_cast<double>(reference + best_lag) / 48000;
  EXPECT_EQ(static_cast<int>(t_dec / FrameSeconds) + 1, static_cast<int>(t_ref / FrameSeconds) + 1);
  std::cout << GetParam().ext << ": first note at " << t_ref << " s (frame "
            << static_cast<int>(t_ref / FrameSeconds) + 1 << "); the video's sound lags it by "
            << best_lag << " samples\n";
}

INSTANTIATE_TEST_SUITE_P(EachFormat, VideoExportFiles, ::testing::ValuesIn(Formats),
                         [](const auto& test) { return std::string(test.param.ext + 1); });

}  // namespace
}  // namespace mode13

namespace mode13 {
namespace {

// A white flash in frame 100 and a click at the start of frame 100's sound, everything else black
// and silent: in the file the click is heard when the flash is seen.
TEST(VideoExportSync, AFlashAndItsClickStayTogether) {
  struct Case {
    const char* ext;
    std::uint32_t rate;
  } cases[] = {
      {".mp4", 48000}, {".mkv", 48000}, {".webm", 48000}, {".webm", 44100}, {".mp4", 44100}};
  constexpr int Frames = 200, Flash = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " at " + std::to_string(c.rate) + " Hz");
    const fs::path file =
        fs::temp_directory_path() / ("mode13-sync-" + std::to_string(::getpid()) + c.ext);
    std::ofstream(file).close();
    const std::int64_t sound_frames = units_before(MachineClock::retrace_start(Frames), c.rate);
    {
      VideoExport e(file.string(), file.filename().string(), *video_format_for_extension(c.ext),
                    160, 120, c.rate, sound_frames);
      ASSERT_EQ(e.error(), "");
      FrameImage black, white;
      white.palette[0] = white.palette[1] = white.palette[2] = 63;
      // The sound of frame n covers [(n - 1) T, n T); it is produced before frame n is seen.
      std::int64_t written = 0;
      for (int n = 1; n <= Frames; ++n) {
        const std::int64_t until = units_before(MachineClock::retrace_start(n), c.rate);
        std::vector<std::int16_t> block(static_cast<std::size_t>(2 * (until - written)));
        for (std::int64_t i = written; i < until; ++i) {
          const std::int64_t since_click =
              i - units_before(MachineClock::retrace_start(Flash - 1), c.rate);
          const bool loud = since_click >= 0 && since_click < c.rate / 100;
          const auto v =
              static_cast<std::int16_t>(loud ? ((since_click / 12) % 2 ? 20000 : -20000) : 0);
          block[2 * (i - written)] = block[2 * (i - written) + 1] = v;
        }
        e.write_frames(block.data(), static_cast<std::size_t>(until - written));
        written = until;
        e.add_picture(n == Flash ? white : black);
      }
      // Past the limit: dropped.
      std::vector<std::int16_t> extra(2000, 30000);
      e.write_frames(extra.data(), 1000);
      ASSERT_TRUE(e.finish()) << e.error();
      EXPECT_EQ(e.pictures(), Frames);
    }
    const Decoded d = decode(file, {Flash - 1, Flash});
    fs::remove(file);
    ASSERT_EQ(d.picture_times.size(), static_cast<std::size_t>(Frames));
    ASSERT_EQ(d.pictures.count(Flash), 1u);
    EXPECT_GT(d.pictures.at(Flash)[3 * 60 * 160 + 3 * 80], 240);
    EXPECT_LT(d.pictures.at(Flash - 1)[3 * 60 * 160 + 3 * 80], 20);
    const long onset = first_onset(d.left, 0.2f);
    ASSERT_GE(onset, 0);
    const double heard = d.sound_start + static_cast<double>(onset) / d.sample_rate;
    const double seen = d.picture_times[Flash - 1];
    EXPECT_NEAR(heard - seen, 0.0, 0.0015)
        << "heard at " << heard << " s, seen at " << seen << " s";
    // All of the sound and none of what came past the limit: it ends with the last picture (a
    // decoder may add the padding of the encoder's last block).
    const double sound_end =
        d.sound_start + static_cast<double>(d.left.size()) / d.sample_rate - d.picture_times[0];
    EXPECT_GT(sound_end, Frames * FrameSeconds - 0.001);
    EXPECT_LT(sound_end, Frames * FrameSeconds + 1024.0 / 48000 + 0.001);
    EXPECT_LT(
        first_onset(std::vector<float>(d.left.begin() + onset + d.sample_rate / 50, d.left.end()),
                    0.2f),
        0);
  }
}

TEST(VideoExportErrors, AFullDiskAndAMissingEncoderAreClearErrors) {
  {
    VideoExport e("/dev/full", "show.mp4", *video_format_for_extension(".mp4"), 160, 120, 48000,
                  1 << 20);
    FrameImage frame;
    for (int n = 0; n < 100 && e.error().empty(); ++n) e.add_picture(frame);
    EXPECT_FALSE(e.finish());
    EXPECT_NE(e.error().find("show.mp4: cannot be written: No space left on device"),
              std::string::npos)
        << e.error();
  }
  {
    const VideoFormat missing{"mp4", "no-such-h264-encoder", "H.264", "aac", "AAC"};
    const fs::path file =
        fs::temp_directory_path() / ("mode13-missing-" + std::to_string(::getpid()) + ".mp4");
    std::ofstream(file).close();
    VideoExport e(file.string(), "show.mp4", missing, 160, 120, 48000, 1000);
    fs::remove(file);
    EXPECT_EQ(e.error(),
              "show.mp4: this system's FFmpeg has no H.264 encoder (no-such-h264-encoder)");
    EXPECT_FALSE(e.finish());
  }
  {
    VideoExport e("/no/such/folder/x.webm", "x.webm", *video_format_for_extension(".webm"), 160,
                  120, 48000, 1000);
    EXPECT_NE(e.error().find("x.webm: cannot be written: No such file or directory"),
              std::string::npos)
        << e.error();
  }
  EXPECT_EQ(video_format_for_extension(".avi"), nullptr);
  EXPECT_EQ(video_format_for_extension(".wav"), nullptr);
}

TEST(VideoExportCommandLine, SizeIsRefusedUnlessEvenAndFourByThree) {
  const auto parse = [](std::vector<const char*> args) {
    args.insert(args.begin(), "mode13");
    return parse_command_line(static_cast<int>(args.size()), args.data());
  };
  for (const char* bad : {"1280x961", "1000x960", "641x480", "640x482", "abc", "640x480x2", "640",
                          "0x0", "-640x-480", "8000x6000"}) {
    const ParseOutcome out = parse({"--export", "show.mp4", "--size", bad});
    EXPECT_FALSE(out.options) << bad;
    EXPECT_EQ(out.exit_code, 2) << bad;
    EXPECT_EQ(out.error.rfind(std::string("mode13: --size ") + bad + ": ", 0), 0u) << out.error;
    EXPECT_EQ(out.error.find('\n'), std::string::npos) << out.error;
  }
  // Only for a video export.
  for (const auto& args : std::vector<std::vector<const char*>>{
           {"--size", "640x480"}, {"--export", "show.wav", "--size", "640x480"}}) {
    const ParseOutcome out = parse(args);
    EXPECT_EQ(out.exit_code, 2);
    EXPECT_NE(out.error.find("video export"), std::string::npos) << out.error;
  }
  struct Good {
    const char* size;
    int w, h;
  } good[] = {
      {"640x480", 640, 480}, {"426x320", 426, 320}, {"1920x1440", 1920, 1440}, {"", 1600, 1200}};
  for (const Good& g : good) {
    const ParseOutcome out = *g.size ? parse({"--export", "show.MKV", "--size", g.size})
                                     : parse({"--export", "show.webm"});
    ASSERT_TRUE(out.options) << g.size << ": " << out.error;
    EXPECT_EQ(out.options->video_width, g.w);
    EXPECT_EQ(out.options->video_height, g.h);
  }
  // One export a run.
  for (const auto& args :
       std::vector<std::vector<const char*>>{{"--export", "show.wav", "--export", "show.mp4"}}) {
    const ParseOutcome two = parse(args);
    EXPECT_EQ(two.exit_code, 2) << two.error;
    EXPECT_EQ(two.error,
              "mode13: --export takes one file a run (a video carries the sound too; run again for "
              "another)");
  }
}

TEST(VideoExportProgress, TheBarShowsFramesSpeedAndTimeLeft) {
  EXPECT_EQ(ExportProgress::line("show.mp4", 1733, 3466, 49.45, 12.3625),
            "show.mp4 [############------------] 1733/3466 frames  2.0x  0:12 left");
  EXPECT_EQ(ExportProgress::line("show.mp4", 3466, 3466, 49.45, 24.725),
            "show.mp4 [########################] 3466/3466 frames  2.0x  done in 25 s");
  EXPECT_EQ(ExportProgress::line("a.webm", 0, 3466, 49.45, 0.0),
            "a.webm [------------------------] 0/3466 frames  0.0x  0:00 left");
}

struct ExportRun : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-export-" + std::to_string(::getpid()));
  fs::path tmpdir = dir / "tmp";
  void SetUp() override { fs::create_directories(tmpdir); }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path() != tmpdir) names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(ExportRun, OnATerminalAProgressBarIsDrawn) {
  const std::string target = (dir / "small.mp4").string();
  RunSettings s;
  s.on_terminal = true;
  const Outcome r = run_program({"--export", target, "--size", "160x120"}, tmpdir, s);
  const std::string& seen = r.terminal;
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << seen;
  EXPECT_NE(seen.find("\rsmall.mp4 ["), std::string::npos) << seen;
  EXPECT_NE(seen.find("3466/3466 frames"), std::string::npos) << seen;
  EXPECT_NE(seen.find(" left"), std::string::npos) << seen;
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(ExportRun, SigintMidExportLeavesNeitherTheFileNorItsTemporary) {
  const std::string target = (dir / "show.mp4").string();
  Program p({"--export", target}, tmpdir);
  // Wait until the temporary file has grown past its header, then interrupt.
  const bool writing = p.wait_while_running_until([&] {
    for (const auto& name : files())
      if (std::error_code ec;
          name.rfind(".show.mp4.", 0) == 0 && fs::file_size(dir / name, ec) > 100000 && !ec)
        return true;
    return false;
  });
  p.send(SIGINT);
  const Outcome r = p.wait();
  EXPECT_TRUE(writing);
  ASSERT_TRUE(r.exited) << "killed by signal " << r.signal;
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(files(), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(tmpdir));
}

TEST_F(ExportRun, RefusalsAreOneLineAndLeaveNoFile) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--export", (dir / "show.avi").string()}, 2, "show.avi: unknown export format .avi"},
      {{"--export", (dir / "no" / "such" / "show.mp4").string()}, 1, "show.mp4: cannot be written"},
      {{"--export", (dir / "show.webm").string(), "--size", "641x481"}, 2, "--size 641x481"},
  };
  for (const Case& c : cases) {
    const Outcome r = run_program(c.args, tmpdir);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_EQ(files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace mode13
