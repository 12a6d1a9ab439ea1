#include "host/cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "app/help_columns.h"
#include "app/key_table.h"
#include "app/show_length.h"
#include "host/cli/moment.h"
#include "host/common/frame_scaling.h"
#include "host/common/video_format.h"
#include "host/export/headless.h"

namespace mode13 {

namespace {

// Whole numbers are read in decimal only: "0x10" is no frame number, "1e1" no scale.
const CLI::Validator Decimal(
    [](const std::string& text) {
      const bool digits = !text.empty() && std::all_of(text.begin(), text.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
      return digits ? std::string() : text + " is not a number: write it in decimal digits";
    },
    "", "decimal");

// A whole number from `low` to `high`, said so in an error.
CLI::Validator whole_number(int low, int high) {
  return CLI::Validator(
      [low, high](const std::string& text) {
        const int v = std::atoi(text.c_str());
        return v >= low && v <= high
                   ? std::string()
                   : text + " is not from " + std::to_string(low) + " to " + std::to_string(high);
      },
      "", "whole number");
}

// One of a few words, said so in an error ("24 is not 60, 50 or 30").
CLI::Validator one_of(std::vector<std::string> words) {
  return CLI::Validator(
      [words](const std::string& text) {
        if (std::find(words.begin(), words.end(), text) != words.end()) return std::string();
        std::string list;
        for (std::size_t i = 0; i < words.size(); ++i)
          list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
        return text + " is not " + list;
      },
      "", "one of");
}

// --help in plain words: an option, the name of its value, and what it does, wrapped for a
// terminal; none of the parser's notes on types, ranges and needs (the descriptions say what
// matters).
class PlainHelp : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* opt) const override {
    if (opt->get_type_size() == 0) return {};
    const std::string type = opt->get_type_name();
    return " " + type.substr(0, type.find(':'));
  }
  std::string make_option(const CLI::Option* opt, bool positional) const override {
    return help_columns("  " + make_option_name(opt, positional) + make_option_opts(opt),
                        make_option_desc(opt), 24);
  }
};

// The edit distance between two words, for "did you mean".
std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The usage error for an argument the program does not know, naming the option it most likely
// meant.
std::string unknown_argument(const CLI::App& app, const std::string& given) {
  // The one word without dashes the program takes is a module to play.
  if (given.empty() || given[0] != '-')
    return "mode13: " + given + ": one module a run (see mode13 --help)";
  const std::string name = given.substr(0, given.find('='));
  std::string nearest, extended;
  std::size_t nearest_distance = 3;  // at most two letters wrong, missing or extra
  for (const CLI::Option* opt : app.get_options()) {
    for (const std::string& long_name : opt->get_lnames()) {
      const std::string candidate = "--" + long_name;
      if (const std::size_t d = edit_distance(name, candidate); d < nearest_distance) {
        nearest = candidate;
        nearest_distance = d;
      }
      // "--full" for "--fullscreen".
      if (extended.empty() && name.size() >= 4 && candidate.rfind(name, 0) == 0)
        extended = candidate;
    }
  }
  const std::string best = nearest_distance <= 1 || extended.empty() ? nearest : extended;
  if (best.empty()) return "mode13: unknown option " + name + " (see mode13 --help)";
  return "mode13: unknown option " + name + " (did you mean " + best + "?)";
}

// A parser's error as one line in the program's own words.
std::string usage_error(const CLI::App& app, const CLI::ParseError& e) {
  std::string what = e.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    // "The following argument(s) was (were) not expected: C B A", the last given first: the one
    // given first is named.
    if (const std::size_t at = what.find(": "); at != std::string::npos)
      return unknown_argument(app, what.substr(what.rfind(' ') + 1));
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) &&
      what.find(" required ") != std::string::npos)
    return "mode13: " + what.substr(0, what.find(':')) + " needs a value (see mode13 --help)";
  if (dynamic_cast<const CLI::RequiresError*>(&e)) {
    if (const std::size_t at = what.find(" requires "); at != std::string::npos)
      what.replace(at, 10, " needs ");
  }
  if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  return "mode13: " + what + " (see mode13 --help)";
}

// The version and, in one line, the terms the program is under (help2man makes the line the manual
// page's copyright section).
const std::string VersionText =
    std::string("mode13 ") + MODE13_VERSION +
    "\nCopyright 2026-2027 the mode13 developers, MIT licence; built in: speexdsp's resampler and "
    "CLI11 (BSD-3-Clause), Dear ImGui (MIT)\n";

// What the command line holds beyond the options' own values: the texts checked after parsing, and
// the options whose presence the checks ask about.
struct TypedOptions {
  std::vector<std::string> exports;
  std::string size;
  std::string fps_text;  // as text: a number reader would also take 0x3c
  std::string from_text;
  std::string to_text;
  std::string card_filter = "on";
  CLI::Option* frames = nullptr;
  CLI::Option* png = nullptr;
  CLI::Option* export_option = nullptr;
  CLI::Option* size_option = nullptr;
  CLI::Option* lossless = nullptr;
  CLI::Option* fps = nullptr;
  CLI::Option* module = nullptr;
  std::string module_file;  // `mode13 FILE.mod`, as a file manager opens a module with the program
  CLI::Option* module_positional = nullptr;
  CLI::Option* from = nullptr;
  CLI::Option* to = nullptr;
  CLI::Option* card_log = nullptr;
  std::string inspect_text;
  CLI::Option* inspect = nullptr;
  std::string mute_text;
  CLI::Option* mute = nullptr;
};

// Every option: its name, its help, where its value goes and the checks it makes on its own.
void declare_options(CLI::App& app, HostOptions& o, TypedOptions& t) {
  app.formatter(std::make_shared<PlainHelp>());
  app.set_help_flag("-h,--help", "This help");
  app.set_version_flag("--version", VersionText, "The version and the licence");
  app.add_flag("--fullscreen", o.fullscreen, "Play fullscreen");
  app.add_option("--scale", o.scale, "Window scale (whole number; default: the largest that fits)")
      ->type_name("N")
      ->check(Decimal)
      ->check(whole_number(1, 16));
  app.add_flag("--no-sound", o.no_sound, "Play without sound");
  app.add_flag("--loop", o.loop, "Play again from the start at the end (key L)");
  app.add_flag("--integer", o.integer_scale,
               "Whole scales only, with borders (default: sharp scaling to any size)");
  app.footer("Keys in the window:\n" + key_help_text());
  t.frames = app.add_option("--frames", o.frames_dir,
                            "No window: write frames 1..3466 as DIR/frame-00001.png ...")
                 ->type_name("DIR");
  CLI::Option* frame =
      app.add_option("--frame", o.frame, "No window: write frame N only (needs --png)")
          ->type_name("N")
          ->check(Decimal)
          ->check(whole_number(1, ShowFrames));
  t.png =
      app.add_option("--png", o.png_path, "The PNG file for --frame (FILE.png)")->type_name("FILE");
  frame->needs(t.png);
  t.png->needs(frame);
  t.export_option = app.add_option("--export", t.exports,
                                   "No window: export to one FILE: FILE.wav the sound; "
                                   "FILE.mp4, .mkv or .webm the show with sound; FILE.gif or "
                                   ".apng an animated image (for a part: see --from)")
                        ->type_name("FILE")
                        // The word after its file is the module to play, not another export.
                        ->allow_extra_args(false);
  t.size_option =
      app.add_option("--size", t.size,
                     "Export size, 4:3 and both even (default 1600x1200; 320x240 for .gif and "
                     ".apng). Exact "
                     "whole-pixel sizes: " +
                         exact_video_sizes() +
                         "; others blend the seams between pixels (animated images: nearest pixel)")
          ->type_name("WxH");
  t.lossless = app.add_flag("--lossless", o.lossless,
                            "With --export FILE.mkv: lossless FFV1 video and FLAC sound");
  t.fps =
      app.add_option(
             "--fps", t.fps_text,
             "Video frame rate for sites that take no other: 60, 50 or 30, each frame the show's "
             "frame at its time (default: the show's own 70.086 frames a second; .gif: 50)")
          ->check(one_of({"60", "50", "30"}))
          ->type_name("N");
  t.module =
      app.add_option("--module", o.module_path, "Play this module file instead of the show's own")
          ->type_name("FILE");
  t.module_positional =
      app.add_option("FILE", t.module_file, "A module to play: the same as --module FILE")
          ->type_name("");
  t.from =
      app.add_option("--from", t.from_text,
                     "The window, and exports, start at this moment: a frame number 1..3466, or "
                     "seconds (12.5s)")
          ->type_name("T");
  t.to = app.add_option("--to", t.to_text, "Exports end with this moment (its frame included)")
             ->type_name("T");
  app.add_option("--rate", o.rate, "Sound output rate in Hz, 8000 to 192000 (default 48000)")
      ->type_name("HZ")
      ->check(Decimal)
      ->check(whole_number(8000, 192000));
  app.add_option("--card-filter", t.card_filter,
                 "The card's analogue output stage, a gentle low-pass (default on)")
      ->check(one_of({"on", "off"}))
      ->type_name("on|off");
  t.card_log = app.add_option("--card-log", o.card_log,
                              "Write every access to the sound card's ports to FILE, in order")
                   ->type_name("FILE");
  t.inspect = app.add_option("--inspect", t.inspect_text,
                             "No window: print the machine's state at this moment as JSON (the "
                             "player, the card's voices, the palette, the card accesses of the "
                             "frame): a frame number 1..3466, or seconds (31.4s)")
                  ->type_name("T");
  t.mute = app.add_option("--mute-channels", t.mute_text,
                          "Silence these channels of the music in --export (1,3: the first and "
                          "the third); the sound is then not the show's, the picture the same")
               ->type_name("LIST");
}

// "1,3": the channels' bits, or the problem.
std::string parse_channel_list(const std::string& text, std::uint32_t& mask) {
  mask = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const bool digits =
        !item.empty() && item.size() <= 1 &&
        std::all_of(item.begin(), item.end(), [](char c) { return c >= '1' && c <= '8'; });
    if (!digits)
      return "--mute-channels " + text + ": must be channel numbers 1..8 with commas (1,3)";
    mask |= 1u << (item[0] - '1');
    at = comma + 1;
  }
  return "";
}

// What the options mean together, and the values that follow from them: "" when they make a run,
// else the problem for the usage line.
std::string check_combinations(const TypedOptions& t, HostOptions& o) {
  o.card_filter = t.card_filter == "on";
  if (t.exports.size() > 1)
    return "--export takes one file a run (a video carries the sound too; run again for another)";
  if (!t.exports.empty()) o.export_path = t.exports.front();
  if (t.module_positional->count()) {
    if (t.module->count()) return "a module once: FILE or --module FILE (see mode13 --help)";
    o.module_path = t.module_file;
  }
  // An empty name names nothing; taken as absent, it would quietly play the show in a window.
  for (const auto& [option, value] :
       {std::pair{t.frames, &o.frames_dir}, std::pair{t.png, &o.png_path},
        std::pair{t.export_option, &o.export_path}, std::pair{t.module, &o.module_path},
        std::pair{t.module_positional, &o.module_path}, std::pair{t.card_log, &o.card_log}}) {
    if (option->count() && value->empty())
      return option->get_name() + ": the name is empty (see mode13 --help)";
  }
  // A file named otherwise would hide what it holds; a device, a pipe or a link to one
  // (/dev/stdout) has no name of its own to keep.
  std::error_code ec;
  const auto kind = std::filesystem::symlink_status(o.png_path, ec).type();
  const bool file_or_nothing =
      kind == std::filesystem::file_type::regular || kind == std::filesystem::file_type::not_found;
  if (!o.png_path.empty() && lower_extension(o.png_path) != ".png" && file_or_nothing)
    return "--png " + o.png_path + ": a frame is written as PNG: name it FILE.png";
  if (!o.export_path.empty()) {
    const std::string ext = lower_extension(o.export_path);
    if (ext != ".wav" && !video_format_for_extension(ext))
      return o.export_path + ": unknown export format " + (ext.empty() ? "(no extension)" : ext) +
             " (use " + export_extensions() + ")";
  }
  if (t.inspect->count()) {
    if (!o.frames_dir.empty() || o.frame || !o.export_path.empty() || t.from->count() ||
        t.to->count() || t.mute->count())
      return "--inspect prints one moment's state: not with --frames, --frame, --export, --from, "
             "--to or --mute-channels";
    const Moment m = parse_moment(t.inspect_text);
    if (!m.frame) return "--inspect " + t.inspect_text + ": " + m.problem + " (see mode13 --help)";
    o.inspect_frame = *m.frame;
  }
  if (t.mute->count()) {
    if (const std::string problem = parse_channel_list(t.mute_text, o.muted_channels);
        !problem.empty())
      return problem;
    if (o.export_path.empty())
      return "--mute-channels is for --export: in the window, click a channel's header in the "
             "study view (Tab)";
  }
  if (o.headless() && (o.fullscreen || o.scale || o.loop || o.integer_scale))
    return "--fullscreen, --scale, --loop and --integer are for the window, not with --frames, "
           "--frame or --export";
  if (t.from->count() || t.to->count()) {
    std::string problem;
    if (o.frames_dir.empty() && o.export_path.empty()) {
      // The window starts at --from and plays on; --to limits what an export covers.
      if (o.frame || t.to->count()) {
        problem = "--to, and --from with --frame, limit --frames and --export";
      } else if (const Moment m = parse_moment(t.from_text); !m.frame) {
        problem = "--from " + t.from_text + ": " + m.problem;
      } else {
        o.from_frame = *m.frame;
      }
    } else {
      const ShowPart part = parse_show_part(
          t.from->count() ? std::optional<std::string_view>(t.from_text) : std::nullopt,
          t.to->count() ? std::optional<std::string_view>(t.to_text) : std::nullopt);
      problem = part.problem;
      o.from_frame = part.from;
      o.to_frame = part.to;
    }
    if (!problem.empty()) return problem + " (see mode13 --help)";
  }
  const std::string ext = lower_extension(o.export_path);
  const VideoFormat* format = video_format_for_extension(ext, o.lossless);
  if (format && is_animated_image(*format)) {
    o.video_width = 320;
    o.video_height = 240;
  }
  if (t.lossless->count() && !format)
    return "--lossless is for a video export to Matroska (--export FILE.mkv)";
  if (t.fps->count()) {
    o.fps = std::stoi(t.fps_text);
    if (!format)
      return "--fps " + std::to_string(o.fps) + ": is for a video export or an animated image";
    // A GIF counts whole centiseconds, and players hold a frame shorter than 2 of them for 10.
    if (std::string(format->muxer) == "gif" && o.fps > 50)
      return "--fps " + std::to_string(o.fps) + ": a GIF takes 50 or 30 frames a second";
  }
  if (t.size_option->count()) {
    char tail = 0;
    const bool two_numbers =
        std::sscanf(t.size.c_str(), "%dx%d%c", &o.video_width, &o.video_height, &tail) == 2;
    std::string problem;
    if (!format)
      problem =
          "is for a video export or an animated image (--export FILE.mp4, .mkv, .webm, .gif or "
          ".apng)";
    else if (!two_numbers) problem = "must be WIDTHxHEIGHT, for example 1600x1200";
    else problem = video_size_problem(o.video_width, o.video_height);
    if (!problem.empty()) return "--size " + t.size + ": " + problem;
  }
  return "";
}

// A usage error: exit status 2 and one line.
ParseOutcome usage(const std::string& problem) {
  ParseOutcome out;
  out.exit_code = 2;
  out.error = "mode13: " + problem;
  return out;
}

}  // namespace

ParseOutcome parse_command_line(int argc, const char* const* argv) {
  HostOptions o;
  CLI::App app{"mode13: a VGA and sound-card show of 1990s DOS, re-created", "mode13"};
  TypedOptions typed;
  declare_options(app, o, typed);
  ParseOutcome out;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out.output = app.help();
    return out;
  } catch (const CLI::CallForVersion&) {
    out.output = VersionText;
    return out;
  } catch (const CLI::ParseError& e) {
    out.exit_code = 2;
    out.error = usage_error(app, e);
    return out;
  }
  if (const std::string problem = check_combinations(typed, o); !problem.empty())
    return usage(problem);
  out.options = o;
  return out;
}

}  // namespace mode13
