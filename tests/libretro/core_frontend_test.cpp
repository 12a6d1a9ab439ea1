// mode13_libretro.so through a frontend of the tests' own: every frame's picture and sound over
// stretches of the show against the program's --frames and --export, a saved moment restored, a
// module as content against --module, the pad and the core options.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "host/common/png_frame.h"
#include "host/program_run.h"
#include "platform/machine_clock.h"
#include "platform/virtual_time.h"
#include "retro_frontend.h"

namespace mode13 {
namespace {

using namespace mode13::testing;

constexpr std::uint64_t ShowLength = 3466;
constexpr std::int64_t Rate = 48000;

// The first sound frame of frame n's sound, as the export splits the sound.
std::int64_t first_sound_of(std::uint64_t n) {
  return units_before(MachineClock::retrace_start(n - 1), Rate);
}
std::size_t sound_frames_of(std::uint64_t n) {
  return static_cast<std::size_t>(first_sound_of(n + 1) - first_sound_of(n));
}

// The picture as the core hands it: each pixel its palette colour, 0x00RRGGBB.
std::vector<std::uint32_t> xrgb_of(const FrameImage& f) {
  const std::array<std::uint32_t, 256> argb = palette_argb(f.palette);
  std::vector<std::uint32_t> out(f.pixels.size());
  std::transform(f.pixels.begin(), f.pixels.end(), out.begin(),
                 [&](std::uint8_t i) { return argb[i] & 0x00FFFFFFu; });
  return out;
}

std::vector<char> bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Scratch {
  const char* outer_tmpdir = std::getenv("TMPDIR");
  std::string outer = outer_tmpdir ? outer_tmpdir : "";
  fs::path dir = fs::temp_directory_path() / ("mode13-libretro-" + std::to_string(::getpid()));
  fs::path tmp = dir / "tmp";
  Scratch() {
    fs::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);  // where the core writes its temporary module copy
  }
  ~Scratch() {
    if (outer_tmpdir) {
      ::setenv("TMPDIR", outer.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    fs::remove_all(dir);
  }
};

// Frames from..to as the program writes them (--frames) and their sound (--export).
struct Exported {
  std::uint64_t from = 0, to = 0;
  std::map<std::uint64_t, std::vector<std::uint32_t>> pictures;
  std::vector<std::int16_t> sound;

  // Frame n's sound out of the part's.
  std::vector<std::int16_t> sound_of(std::uint64_t n) const {
    const auto at = 2 * static_cast<std::size_t>(first_sound_of(n) - first_sound_of(from));
    return {sound.begin() + static_cast<std::ptrdiff_t>(at),
            sound.begin() + static_cast<std::ptrdiff_t>(at + 2 * sound_frames_of(n))};
  }
};

Exported program_export(const Scratch& s, std::uint64_t from, std::uint64_t to,
                        std::vector<std::string> options = {}) {
  const fs::path out = s.dir / ("export-" + std::to_string(from) + "-" + std::to_string(to));
  fs::create_directories(out);
  options.insert(options.end(), {"--frames", out.string(), "--export", (out / "part.wav").string(),
                                 "--from", std::to_string(from), "--to", std::to_string(to)});
  const Outcome o = run_program(options, s.tmp);
  EXPECT_EQ(o.status, 0) << o.err;
  Exported e;
  e.from = from;
  e.to = to;
  for (std::uint64_t n = from; n <= to; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(n));
    FrameImage f;
    EXPECT_TRUE(read_frame_png((out / name).string(), f)) << name;
    e.pictures[n] = xrgb_of(f);
  }
  const std::vector<char> wav = bytes_of(out / "part.wav");
  e.sound.resize((wav.size() - 44) / 2);
  std::memcpy(e.sound.data(), wav.data() + 44, 2 * e.sound.size());
  fs::remove_all(out);
  return e;
}

// Every frame of `e` as the core hands it: picture and sound. Returns how many differed.
int compare_stretch(RetroFrontend& f, const Exported& e) {
  int differing = 0;
  for (std::uint64_t n = e.from; n <= e.to; ++n) {
    const RetroFrame& frame = f.run();
    EXPECT_EQ(frame.width, 320u);
    EXPECT_EQ(frame.height, 200u);
    const bool same = frame.pixels == e.pictures.at(n) && frame.sound == e.sound_of(n);
    if (!same && differing++ < 3) {
      ADD_FAILURE() << "frame " << n << ": " << (frame.pixels == e.pictures.at(n) ? "" : "picture ")
                    << (frame.sound == e.sound_of(n) ? "" : "sound ") << "differs ("
                    << frame.sound.size() / 2 << " sound frames, " << sound_frames_of(n)
                    << " exported)";
    }
  }
  return differing;
}

void play(RetroFrontend& f, std::uint64_t frames) {
  for (std::uint64_t i = 0; i < frames; ++i) f.run();
}

std::uint64_t digest(const RetroFrame& frame) {
  // Eight bytes a step: a frame is a quarter of a megabyte.
  std::uint64_t h = 1469598103934665603u;
  const auto mix = [&h](const void* data, std::size_t bytes) {
    const auto* b = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < bytes; i += 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, b + i, std::min<std::size_t>(8, bytes - i));
      h = (h ^ w) * 1099511628211u;
      h ^= h >> 29;
    }
    h = (h ^ bytes) * 1099511628211u;
  };
  mix(frame.pixels.data(), 4 * frame.pixels.size());
  mix(frame.sound.data(), 2 * frame.sound.size());
  return h;
}

// The whole show played once through the core without a button: each frame's digest and the
// sound, which the other tests tie to the exports.
struct Reference {
  std::vector<std::uint64_t> digests;  // [n - 1]: frame n with its sound
  std::vector<std::int16_t> sound;
  std::vector<std::uint64_t> pictures;  // [n - 1]: frame n's picture alone
};

const Reference& reference() {
  static const Reference r = [] {
    Reference ref;
    RetroFrontend f;
    EXPECT_TRUE(f.load());
    for (std::uint64_t n = 1; n <= ShowLength; ++n) {
      RetroFrame frame = f.run();
      ref.digests.push_back(digest(frame));
      ref.sound.insert(ref.sound.end(), frame.sound.begin(), frame.sound.end());
      frame.sound.clear();
      ref.pictures.push_back(digest(frame));
    }
    return ref;
  }();
  return r;
}

bool shows(const RetroFrame& frame, std::uint64_t n) {
  return digest(frame) == reference().digests[n - 1];
}
bool shows_silently(const RetroFrame& frame, std::uint64_t n) {
  RetroFrame picture = frame;
  const bool silent =
      std::all_of(frame.sound.begin(), frame.sound.end(), [](std::int16_t s) { return s == 0; });
  picture.sound.clear();
  return silent && frame.sound.size() == 2 * sound_frames_of(n) &&
         digest(picture) == reference().pictures[n - 1];
}

struct CoreFrontendTest : ::testing::Test {
  Scratch scratch;
};

TEST_F(CoreFrontendTest, PlaysEveryFrameAndSampleAsTheExportsHaveThemAndLoopsToTheStart) {
  const Exported start = program_export(scratch, 1, 60);
  const Exported mesh = program_export(scratch, 1880, 1960);
  const Exported end = program_export(scratch, 3440, ShowLength);

  RetroFrontend f;
  ASSERT_TRUE(f.load()) << ::testing::PrintToString(f.log());
  EXPECT_TRUE(f.no_content_supported());
  EXPECT_EQ(f.pixel_format(), RETRO_PIXEL_FORMAT_XRGB8888);
  retro_system_av_info av{};
  RetroFrontend::api().get_system_av_info(&av);
  EXPECT_EQ(av.geometry.base_width, 320u);
  EXPECT_EQ(av.geometry.base_height, 200u);
  EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 4.0f / 3.0f);
  EXPECT_DOUBLE_EQ(av.timing.fps, 125875.0 / 1796.0);
  EXPECT_EQ(av.timing.sample_rate, 48000.0);
  retro_system_info info{};
  RetroFrontend::api().get_system_info(&info);
  EXPECT_STREQ(info.library_name, "mode13");
  EXPECT_STREQ(info.valid_extensions, "mod");
  EXPECT_TRUE(info.need_fullpath);

  EXPECT_EQ(compare_stretch(f, start), 0);
  EXPECT_TRUE(f.polled());
  play(f, mesh.from - start.to - 1);
  EXPECT_EQ(compare_stretch(f, mesh), 0);
  play(f, end.from - mesh.to - 1);
  EXPECT_EQ(compare_stretch(f, end), 0);
  // The show never ends: after its last frame it plays again from its first.
  EXPECT_EQ(compare_stretch(f, start), 0);
}

TEST_F(CoreFrontendTest, ASavedMomentRestoredPlaysOnWithTheSameFramesAndSound) {
  reference();  // before this test's frontend: the core is one per process
  RetroFrontend f;
  ASSERT_TRUE(f.load());
  play(f, 1999);
  const std::vector<std::uint8_t> state = f.serialize();
  ASSERT_FALSE(state.empty());
  const auto play_on = [&f] {
    std::vector<std::uint64_t> d;
    for (int i = 0; i < 40; ++i) d.push_back(digest(f.run()));
    return d;
  };
  const std::vector<std::uint64_t> first = play_on();
  EXPECT_EQ(first.front(), reference().digests[2000 - 1]);
  EXPECT_EQ(first.back(), reference().digests[2039 - 1]);

  ASSERT_TRUE(f.unserialize(state));
  EXPECT_EQ(play_on(), first);
  // In another run of the core, and after a stretch elsewhere, the same.
  f.unload();
  ASSERT_TRUE(f.load());
  play(f, 7);
  ASSERT_TRUE(f.unserialize(state));
  EXPECT_EQ(play_on(), first);

  // A paused moment stays paused.
  f.press(RETRO_DEVICE_ID_JOYPAD_START);
  const std::vector<std::uint8_t> paused = f.serialize();
  play(f, 3);
  ASSERT_TRUE(f.unserialize(paused));
  EXPECT_TRUE(shows_silently(f.run(), 2040));

  // What the core did not write is refused, and the show plays on where it was.
  for (std::vector<std::uint8_t> bad :
       {std::vector<std::uint8_t>(state.size(), 0xAB),
        std::vector<std::uint8_t>(state.begin(), state.end() - 1)}) {
    EXPECT_FALSE(f.unserialize(bad));
  }
  std::vector<std::uint8_t> past_the_end = state;
  past_the_end[4] = past_the_end[5] = 0xFF;  // frame 65535 and on
  EXPECT_FALSE(f.unserialize(past_the_end));
  EXPECT_TRUE(shows_silently(f.run(), 2040));
}

TEST_F(CoreFrontendTest, AModuleAsContentPlaysAsModuleDoes) {
  // The show's module with every note but the first channel's removed: music of its own.
  std::vector<char> m = bytes_of(fs::path(MODE13_SOURCE_DIR) / "assets" / "module.mod");
  for (std::size_t row = 0; row < 11 * 64; ++row)
    for (std::size_t c = 1; c < 4; ++c) std::memset(&m[1084 + row * 16 + c * 4], 0, 2);
  const fs::path drums = scratch.dir / "drums.mod";
  std::ofstream(drums, std::ios::binary).write(m.data(), static_cast<std::streamsize>(m.size()));
  const Exported start = program_export(scratch, 1, 40, {"--module", drums.string()});
  const Exported mesh = program_export(scratch, 1880, 1920, {"--module", drums.string()});
  reference();

  RetroFrontend f;
  ASSERT_TRUE(f.load(drums.string())) << ::testing::PrintToString(f.log());
  EXPECT_EQ(compare_stretch(f, start), 0);
  play(f, mesh.from - start.to - 1);
  EXPECT_EQ(compare_stretch(f, mesh), 0);
  const auto own = reference().sound.begin() + 2 * first_sound_of(mesh.from);
  EXPECT_FALSE(std::equal(mesh.sound.begin(), mesh.sound.end(), own)) << "the show's own music";
  EXPECT_TRUE(fs::is_empty(scratch.tmp)) << "a module given is read in place";
  f.unload();

  // A module that is not there is refused, in a line naming it.
  const std::string missing = (scratch.dir / "missing.mod").string();
  EXPECT_FALSE(f.load(missing));
  ASSERT_FALSE(f.log().empty());
  EXPECT_NE(f.log().back().find(missing + ": cannot be opened"), std::string::npos)
      << f.log().back();
}

// Plays to frame n (the next run shows it).
void play_to(RetroFrontend& f, std::uint64_t n) { play(f, n - 1); }

// The frame 5 s (350 frames) after or before frame n, within the show: a seek by whole frames, so
// that there and back returns to the very frame.
std::uint64_t frame_seconds_from(std::uint64_t n, int seconds) {
  const std::int64_t to = static_cast<std::int64_t>(n) + (seconds / 5) * 350;
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(to, 1, ShowLength));
}

TEST_F(CoreFrontendTest, ThePadPausesSeeksGoesByScenesAndTurnsLoopOff) {
  struct Press {
    std::uint64_t at;  // the frame about to be shown
    unsigned button;
    std::uint64_t shows;  // the frame the press shows at once, with its sound
  };
  reference();
  const Press presses[] = {
      {100, RETRO_DEVICE_ID_JOYPAD_RIGHT, frame_seconds_from(100, 5)},
      {2000, RETRO_DEVICE_ID_JOYPAD_LEFT, frame_seconds_from(2000, -5)},
      {100, RETRO_DEVICE_ID_JOYPAD_LEFT, 1},
      {3300, RETRO_DEVICE_ID_JOYPAD_RIGHT, ShowLength},
      {100, RETRO_DEVICE_ID_JOYPAD_R, 1231},         // title: to the first text page
      {2500, RETRO_DEVICE_ID_JOYPAD_R, ShowLength},  // the last scene: to the last frame
      {1300, RETRO_DEVICE_ID_JOYPAD_L, 1},           // just into a scene: the one before
      {1700, RETRO_DEVICE_ID_JOYPAD_L, 1421},        // well into the picture: its start
  };
  for (const Press& p : presses) {
    SCOPED_TRACE("frame " + std::to_string(p.at) + ", button " + std::to_string(p.button));
    RetroFrontend f;
    ASSERT_TRUE(f.load());
    play_to(f, p.at);
    EXPECT_TRUE(shows(f.run(1u << p.button), p.shows));
    // Held, it acts once; released, the show plays on.
    // (The last frame is followed by the first.)
    const std::uint64_t next = p.shows < ShowLength ? p.shows + 1 : 1;
    EXPECT_TRUE(shows(f.run(1u << p.button), next));
    EXPECT_TRUE(shows(f.run(), next + 1));
    EXPECT_FALSE(f.messages().empty());
  }

  RetroFrontend f;
  ASSERT_TRUE(f.load());
  play_to(f, 500);
  // Start: the frame stays, in silence, until Start again plays on from it.
  EXPECT_TRUE(shows_silently(f.run(1u << RETRO_DEVICE_ID_JOYPAD_START), 500));
  ASSERT_FALSE(f.messages().empty());
  EXPECT_NE(f.messages().back().find(" - paused"), std::string::npos) << f.messages().back();
  EXPECT_NE(f.messages().back().find(" - loop"), std::string::npos) << "loop is on at first";
  EXPECT_TRUE(shows_silently(f.run(), 500));
  EXPECT_TRUE(shows_silently(f.run(), 500));
  EXPECT_TRUE(shows(f.run(1u << RETRO_DEVICE_ID_JOYPAD_START), 500));
  EXPECT_TRUE(shows(f.run(), 501));

  // Select: loop off, so the last frame stays (in silence) until Start plays from the start.
  f.press(RETRO_DEVICE_ID_JOYPAD_SELECT);
  EXPECT_EQ(f.messages().back().find(" - loop"), std::string::npos) << f.messages().back();
  play(f, ShowLength - 504);
  EXPECT_TRUE(shows(f.run(), ShowLength));
  EXPECT_TRUE(shows_silently(f.run(), ShowLength));
  EXPECT_TRUE(shows_silently(f.run(), ShowLength));
  EXPECT_TRUE(shows(f.run(1u << RETRO_DEVICE_ID_JOYPAD_START), 1));
  EXPECT_TRUE(shows(f.run(), 2));

  // The frontend's reset: the first frame.
  play(f, 10);
  RetroFrontend::api().reset();
  EXPECT_TRUE(shows(f.run(), 1));
}

TEST_F(CoreFrontendTest, TheOptionsSetTheCardFilterAndTheVolume) {
  for (const unsigned version : {2u, 0u}) {
    SCOPED_TRACE("core options version " + std::to_string(version));
    RetroFrontend f(version);
    const std::map<std::string, std::vector<std::string>> declared = {
        {"mode13_card_filter", {"on", "off"}},
        {"mode13_volume", {"100", "90", "80", "70", "60", "50", "40", "30", "20", "10", "0"}},
    };
    EXPECT_EQ(f.declared(), declared);
  }

  const Exported unfiltered = program_export(scratch, 1880, 1900, {"--card-filter", "off"});
  reference();
  RetroFrontend f;
  ASSERT_TRUE(f.load());
  play_to(f, 1880);
  f.set_option("mode13_card_filter", "off");
  EXPECT_EQ(compare_stretch(f, unfiltered), 0);
  f.set_option("mode13_card_filter", "on");
  EXPECT_TRUE(shows(f.run(), 1901));

  // Half the volume: each sample halved as the live player does, the picture as it was.
  f.set_option("mode13_volume", "50");
  const RetroFrame half = f.run();
  ASSERT_EQ(half.sound.size(), 2 * sound_frames_of(1902));
  const auto full = reference().sound.begin() + 2 * first_sound_of(1902);
  for (std::size_t i = 0; i < half.sound.size(); ++i)
    ASSERT_EQ(half.sound[i], static_cast<std::int16_t>(full[static_cast<std::ptrdiff_t>(i)] / 2));
  EXPECT_TRUE(std::any_of(half.sound.begin(), half.sound.end(), [](auto s) { return s != 0; }));
  RetroFrame picture = half;
  picture.sound.clear();
  EXPECT_EQ(digest(picture), reference().pictures[1902 - 1]);

  // A moment keeps its settings: restored where the menu says otherwise, they hold again, and
  // the menu shows them.
  f.set_option("mode13_card_filter", "off");
  f.run();
  const std::vector<std::uint8_t> state = f.serialize();
  const RetroFrame after = f.run();
  f.set_option("mode13_volume", "100");
  f.set_option("mode13_card_filter", "on");
  EXPECT_TRUE(shows(f.run(), 1905));
  ASSERT_TRUE(f.unserialize(state));
  EXPECT_EQ(f.options().at("mode13_volume"), "50");
  EXPECT_EQ(f.options().at("mode13_card_filter"), "off");
  EXPECT_EQ(digest(f.run()), digest(after));
}

}  // namespace
}  // namespace mode13
