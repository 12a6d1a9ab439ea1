// --inspect N: the machine's state at a frame as JSON, checked against the card log (every voice's
// registers are what the log's writes up to that moment make of a fresh card) and against the
// frames a plain headless run writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/common/png_frame.h"
#include "platform/gf1_registers.h"
#include "platform/gus_stand_in.h"
#include "platform/machine_clock.h"
#include "program_run.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;
using namespace mode13::testing;

struct InspectTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("mode13-inspect-" + std::to_string(::getpid()));
  fs::path tmpdir = dir / "tmp";
  void SetUp() override { fs::create_directories(tmpdir); }
  void TearDown() override { fs::remove_all(dir); }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The text of a field's value in a flat JSON object's text: up to the next comma or brace.
std::string field(const std::string& text, const std::string& name, std::size_t from = 0) {
  const std::string key = "\"" + name + "\": ";
  const std::size_t at = text.find(key, from);
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size();
  return text.substr(start, text.find_first_of(",}", start) - start);
}
long number_field(const std::string& text, const std::string& name) {
  const std::string v = field(text, name);
  return v.empty() ? -1 : std::stol(v);
}

// The section of the JSON from `"name": [` to its closing bracket, split into one item a line.
std::vector<std::string> list_items(const std::string& json, const std::string& name) {
  const std::size_t at = json.find("\"" + name + "\": [");
  if (at == std::string::npos) return {};
  std::vector<std::string> items;
  for (std::string line : lines_of(json.substr(at))) {
    if (line.rfind("  ", 0) != 0) {
      if (!items.empty()) break;
      continue;
    }
    while (!line.empty() && (line.back() == ',' || line.back() == ']' || line.back() == '}')) {
      if (line.back() == '}' && line.find('{') != std::string::npos) break;
      line.pop_back();
    }
    items.push_back(line.substr(2));
    if (line.find("]") != std::string::npos && name == "card_accesses") break;
  }
  return items;
}

// Replays the writes of log lines into a fresh card at base 0x220, as the show made them.
void replay(GusStandIn& card, const std::vector<std::string>& log, std::size_t count) {
  std::map<std::string, std::uint16_t> ports;
  for (std::uint16_t offset = 0; offset < 0x110; ++offset)
    if (const char* name = gf1::port_name(offset)) ports[name] = offset;
  for (std::size_t i = 0; i < count; ++i) {
    std::istringstream in(log[i]);
    std::string interrupt, chip_frame, kind, port, reg, value;
    in >> interrupt >> chip_frame >> kind >> port >> reg >> value;
    const auto address = static_cast<std::uint16_t>(0x220 + ports.at(port));
    const auto v = static_cast<std::uint16_t>(std::stoul(value, nullptr, 16));
    if (kind == "out8") card.out8(address, static_cast<std::uint8_t>(v));
    if (kind == "out16") card.out16(address, v);
  }
}

TEST_F(InspectTest, EveryVoiceHoldsWhatTheCardLogsWritesGiveAndThePaletteIsTheFramesOwn) {
  const fs::path log_path = dir / "card.log", sound = dir / "show.wav";
  ASSERT_EQ(
      run_program({"--export", sound.string(), "--card-log", log_path.string()}, tmpdir).status, 0);
  const std::vector<std::string> log = lines_of(contents_of(log_path));
  ASSERT_GT(log.size(), 1000u);

  // Start-up, the title's first notes, the middle of the show, the tunnel, the very end.
  for (const std::string moment : {"1", "300", "15.5s", "1950", "3466"}) {
    SCOPED_TRACE(moment);
    const Outcome o = run_program({"--inspect", moment}, tmpdir);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string& json = o.out;
    const long frame = number_field(json, "frame");
    ASSERT_GE(frame, 1);

    // The frame's accesses are one stretch of the log; the log up to its end is what came before
    // the frame's retrace.
    const std::vector<std::string> accesses = list_items(json, "card_accesses");
    std::size_t end = 0;
    if (accesses.empty()) {
      // No access in the frame: all the log's lines up to its chip frame came before.
      const long chip_frame = number_field(json, "chip_frame");
      while (end < log.size() && std::stol(log[end].substr(log[end].find(' '))) < chip_frame) ++end;
    } else {
      std::vector<std::string> quoted;
      for (const std::string& line : log) quoted.push_back("\"" + line + "\"");
      for (std::size_t i = 0; i + accesses.size() <= quoted.size() && !end; ++i)
        if (std::equal(accesses.begin(), accesses.end(), quoted.begin() + static_cast<long>(i)))
          end = i + accesses.size();
      ASSERT_NE(end, 0u) << "the frame's accesses are not a stretch of the card log";
    }
    MachineClock clock;
    GusStandIn card(clock, 0x220, 48000, true, false);
    replay(card, log, end);
    EXPECT_EQ(number_field(json, "active_voices"), card.active_voices());

    const std::vector<std::string> voices = list_items(json, "voices");
    ASSERT_EQ(voices.size(), 32u);
    for (int v = 0; v < 32; ++v) {
      SCOPED_TRACE("voice " + std::to_string(v));
      const std::string& x = voices[static_cast<std::size_t>(v)];
      const GusStandIn::Voice& want = card.voice(v);
      // What only writes set; the position, the level and the stop bits move with the chip.
      EXPECT_EQ(number_field(x, "voice"), v);
      EXPECT_EQ(number_field(x, "frequency"), want.frequency);
      EXPECT_EQ(std::stod(field(x, "loop_start")) * 1024, static_cast<double>(want.wave.low));
      EXPECT_EQ(std::stod(field(x, "loop_end")) * 1024, static_cast<double>(want.wave.high));
      EXPECT_EQ(number_field(x, "ramp_start"), want.ramp.low);
      EXPECT_EQ(number_field(x, "ramp_end"), want.ramp.high);
      EXPECT_EQ(number_field(x, "ramp_rate"), want.ramp_rate);
      EXPECT_EQ(number_field(x, "pan"), want.pan);
      EXPECT_EQ(field(x, "loop") == "true", (want.wave.control & gf1::control::Loop) != 0);
    }

    // The palette is the one the frame's PNG holds.
    const fs::path png = dir / ("frame-" + std::to_string(frame) + ".png");
    ASSERT_EQ(run_program({"--frame", std::to_string(frame), "--png", png.string()}, tmpdir).status,
              0);
    FrameImage image;
    ASSERT_TRUE(read_frame_png(png.string(), image));
    const std::size_t from = json.find("\"palette\": [");
    ASSERT_NE(from, std::string::npos);
    std::istringstream listed(json.substr(from + 12, json.find("\"card_accesses\"") - from - 12));
    std::vector<int> components;
    for (std::string word; listed >> word;) {
      const std::size_t digit = word.find_first_of("0123456789");
      if (digit != std::string::npos) components.push_back(std::stoi(word.substr(digit)));
    }
    EXPECT_EQ(components, std::vector<int>(image.palette.begin(), image.palette.end()));
  }
}

TEST_F(InspectTest, NamesTheMomentInFramesOrSecondsAndRefusesOthers) {
  const Outcome by_seconds = run_program({"--inspect", "31.4s"}, tmpdir);
  ASSERT_EQ(by_seconds.status, 0);
  EXPECT_EQ(number_field(by_seconds.out, "frame"), 2201);
  EXPECT_EQ(field(by_seconds.out, "scene"), "\"text page 3\"");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--inspect", "0"},
                                               {"--inspect", "3467"},
                                               {"--inspect", "soon"},
                                               {"--inspect", "10", "--export", "x.wav"},
                                               {"--mute-channels", "1,9", "--export", "x.wav"},
                                               {"--mute-channels", "1"}}) {
    const Outcome o = run_program(args, tmpdir);
    EXPECT_EQ(o.status, 2) << args[0] << " " << args[1];
    EXPECT_NE(o.err.find("mode13: "), std::string::npos);
  }
}

// The WAV's samples after its 44-byte header.
std::string samples_of(const fs::path& wav) { return contents_of(wav).substr(44); }

TEST_F(InspectTest, MutedChannelsLeaveTheSoundAndTheRestOfTheMusicPlays) {
  const fs::path plain = dir / "plain.wav", one = dir / "one.wav", all = dir / "all.wav",
                 none = dir / "none.wav";
  ASSERT_EQ(run_program({"--export", plain.string(), "--to", "900"}, tmpdir).status, 0);
  ASSERT_EQ(
      run_program({"--export", one.string(), "--to", "900", "--mute-channels", "2"}, tmpdir).status,
      0);
  ASSERT_EQ(
      run_program({"--export", all.string(), "--to", "900", "--mute-channels", "1,2,3,4"}, tmpdir)
          .status,
      0);
  ASSERT_EQ(run_program({"--export", none.string(), "--to", "900", "--mute-channels", "5"}, tmpdir)
                .status,
            0);
  const std::string p = samples_of(plain), o = samples_of(one), a = samples_of(all);
  ASSERT_EQ(o.size(), p.size());
  EXPECT_NE(o, p);
  EXPECT_NE(o, a);
  // The four channels are the whole music: without them, silence.
  EXPECT_EQ(a, std::string(p.size(), '\0'));
  // A channel the module has not leaves the show's sound.
  EXPECT_EQ(samples_of(none), p);
}

}  // namespace
}  // namespace mode13
