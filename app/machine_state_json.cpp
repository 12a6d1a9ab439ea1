/*
 * Builds one recorded frame's JSON by appending to a single string from front to back. The state
 * looked up first decides whether there is any result; the frame's times and scene, the player,
 * the card's voices, the palette and the port accesses follow. Helpers turn values into JSON text
 * before they are appended. Commas and brackets are placed by hand, so the order of the appends is
 * the order of the output.
 */
#include "app/machine_state_json.h"

#include <cmath>
#include <cstdio>

#include "app/show_length.h"

namespace mode13 {

namespace {

constexpr int SchemaVersion = 1;

// A position in 1/1024 bytes as an exact decimal number of bytes.
std::string bytes_of(std::uint32_t units) {
  std::string s = std::to_string(units >> 10);
  const std::uint32_t fraction = units & 1023;
  if (fraction) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010u", fraction * 9765625u);
    std::string f = digits;
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return s;
}

std::string number(double v, int decimals) {
  // JSON has no infinity or NaN, so these become null; a voice at level 0, which is -infinity dB,
  // ends up here.
  if (!std::isfinite(v)) return "null";
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

const char* boolean(bool b) { return b ? "true" : "false"; }

double seconds_of_dots(std::int64_t dots) {
  return static_cast<double>(dots) / static_cast<double>(MachineClock::DotClock);
}

}  // namespace

// The three characters a"b come out as the six characters "a\"b".
std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string machine_state_json(const ShowRecording& recording, std::uint64_t n) {
  const MachineSnapshot* m = recording.state(n);
  if (!m) return {};
  std::string j;
  const auto add = [&j](const std::string& s) { j += s; };
  // The value goes in as it stands, so text must pass through json_string first. key("row", "5")
  // appends "row": 5 and a comma; the last key of an object passes true, since JSON allows no
  // comma before the closing brace.
  const auto key = [&j](const char* name, const std::string& value, bool last = false) {
    j += "\"";
    j += name;
    j += "\": ";
    j += value;
    if (!last) j += ", ";
  };
  // Times are counted in whole dots and divided only when printed, so no rounding builds up over
  // the frames. Frame 1 has time 0 and a retrace_time of one frame's length.
  const auto dots = static_cast<std::int64_t>(n) * MachineClock::DotsPerFrame;
  add("{");
  key("schema", std::to_string(SchemaVersion));
  key("frame", std::to_string(n));
  key("time", number(seconds_of_dots(dots - MachineClock::DotsPerFrame), 6));
  key("retrace_time", number(seconds_of_dots(dots), 6));
  key("scene", json_string(ShowScenes[scene_of_frame(n)].name));
  add("\n\"player\": {");
  const PlayerSnapshot& p = m->player;
  key("started", boolean(p.started));
  key("order", std::to_string(p.order));
  key("pattern", std::to_string(p.pattern));
  key("row", std::to_string(p.row));
  key("tick", std::to_string(p.tick));
  key("speed", std::to_string(p.speed));
  key("tempo", std::to_string(p.tempo));
  key("tick_rate", std::to_string(p.tick_rate));
  add("\"channels\": [");
  // channel_count must not exceed the 8 entries of the channels array.
  for (std::size_t c = 0; c < p.channel_count; ++c) {
    const ChannelSnapshot& ch = p.channels[c];
    add(c ? ",\n  {" : "\n  {");
    // Channels are numbered from 1 here, the card's voices below from 0.
    key("channel", std::to_string(c + 1));
    key("note", json_string(note_name(ch.period)));
    key("period", std::to_string(ch.period));
    key("frequency", std::to_string(ch.frequency));
    key("sample", std::to_string(ch.sample));
    key("sample_start", std::to_string(ch.sample_start));
    key("volume", std::to_string(ch.volume));
    key("effect", std::to_string(ch.effect));
    key("effect_param", std::to_string(ch.effect_param));
    key("trigger", std::to_string(ch.trigger), true);
    add("}");
  }
  add("]},\n\"card\": {");
  key("active_voices", std::to_string(m->active_voices));
  key("timer_interrupts", std::to_string(m->timer_interrupts));
  key("chip_frame", std::to_string(m->chip_frame));
  key("chip_frame_rate", number(GusStandIn::chip_frame_rate_with(m->active_voices), 1));
  add("\"voices\": [");
  // Voices beyond active_voices are listed too, with active false.
  for (std::size_t v = 0; v < m->voices.size(); ++v) {
    const VoiceSnapshot& x = m->voices[v];
    add(v ? ",\n  {" : "\n  {");
    key("voice", std::to_string(v));
    key("active", boolean(static_cast<int>(v) < m->active_voices));
    key("running", boolean(control_running(x.voice_control)));
    key("position", bytes_of(x.position));
    key("loop_start", bytes_of(x.loop_start));
    key("loop_end", bytes_of(x.loop_end));
    key("voice_control", std::to_string(x.voice_control));
    // The mask leaves a bit, not 0 or 1; the conversion to bool makes any nonzero result true.
    key("loop", boolean(x.voice_control & gf1::control::Loop));
    key("bidirectional", boolean(x.voice_control & gf1::control::Bidirectional));
    key("backwards", boolean(x.voice_control & gf1::control::Backwards));
    key("frequency", std::to_string(x.frequency));
    key("bytes_per_second", number(voice_byte_rate(x.frequency, m->active_voices), 2));
    key("level", std::to_string(x.level));
    key("level_db", number(level_db(x.level), 2));
    key("ramp_start", std::to_string(x.ramp_start));
    key("ramp_end", std::to_string(x.ramp_end));
    key("ramp_rate", std::to_string(x.ramp_rate));
    key("ramp_control", std::to_string(x.ramp_control));
    key("ramping", boolean(control_running(x.ramp_control)));
    // In the ramp's control the direction bit means a falling level.
    key("ramp_down", boolean(x.ramp_control & gf1::control::Backwards));
    key("pan", std::to_string(x.pan), true);
    add("}");
  }
  add("]},\n\"palette\": [");
  const auto palette = recording.palette(n);
  for (int i = 0; i < 256; ++i) {
    char entry[24];
    // Entry 0 starts a line without a comma, entries 8, 16 and so on start one after a comma, and
    // the rest follow on the same line. The longest entry, 4 separator characters and [255, 255,
    // 255], takes 20 bytes with its terminator.
    std::snprintf(entry, sizeof entry, "%s[%u, %u, %u]", i ? (i % 8 ? ", " : ",\n  ") : "\n  ",
                  palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
    add(entry);
  }
  add("],\n\"card_accesses\": [");
  const auto accesses = recording.card_accesses(n);
  for (std::size_t i = 0; i < accesses.size(); ++i)
    add((i ? ",\n  " : "\n  ") + json_string(accesses[i].line()));
  add("]}\n");
  return j;
}

}  // namespace mode13
