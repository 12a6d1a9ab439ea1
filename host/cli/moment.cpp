/*
 * Turns a typed moment, either a frame number or decimal seconds ending in "s", into a frame
 * counted from 1, and a pair of such texts into an inclusive range. Text is checked to be plain
 * digits before it reaches std::stol or std::stoll, and the time arithmetic is all in integers. A
 * failure comes back as words in `problem`, which the range parser prefixes with the option's
 * name.
 */
#include "host/cli/moment.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "app/show_length.h"
#include "platform/machine_clock.h"

namespace mode13 {

namespace {

// Empty counts as not digits, which is what turns away ".5s" and "5.s".
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Digits past this many would only name the same frame (a frame is about 14 ms); the limits keep
// the arithmetic inside 64 bits.
constexpr std::size_t MaxWholeDigits = 6;
constexpr std::size_t MaxFractionDigits = 9;

std::string show_span() {
  return "the show is frames 1.." + std::to_string(ShowFrames) + ", 0s to 49.45s";
}

}  // namespace

Moment parse_moment(std::string_view text) {
  Moment m;
  const std::string must =
      "must be a frame number 1.." + std::to_string(ShowFrames) + " or seconds such as 12.5s";
  if (all_digits(text)) {
    // Leading zeros are still decimal; anything longer than the show's frame count is past it.
    std::size_t first = text.find_first_not_of('0');
    const std::string_view digits = first == std::string_view::npos ? "0" : text.substr(first);
    // The length is tested first so that std::stol cannot overflow: "0003466" is cut to "3466" and
    // converted, while seven digits or more go straight to the past-the-end branch.
    const long n = digits.size() > 6 ? ShowFrames + 1L : std::stol(std::string(digits));
    if (n < 1)
      m.problem =
          "must be a frame number 1.." + std::to_string(ShowFrames) + " (frames count from 1)";
    else if (n > ShowFrames) m.problem = "is past the show's end (" + show_span() + ")";
    else m.frame = static_cast<int>(n);
    return m;
  }
  if (text.size() < 2 || text.back() != 's') {
    m.problem = must;
    return m;
  }
  const std::string_view number = text.substr(0, text.size() - 1);
  const std::size_t dot = number.find('.');
  // Without a dot this takes all of `number`. A second dot stays in `fraction` and fails the digit
  // check.
  const std::string_view whole = number.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : number.substr(dot + 1);
  const bool well_formed =
      all_digits(whole) && (dot == std::string_view::npos || all_digits(fraction));
  if (!well_formed) {
    m.problem = must;
    return m;
  }
  const std::size_t whole_start = whole.find_first_not_of('0');
  const std::string_view whole_digits =
      whole_start == std::string_view::npos ? "0" : whole.substr(whole_start);
  if (whole_digits.size() > MaxWholeDigits) {
    m.problem = "is past the show's end (" + show_span() + ")";
    return m;
  }
  // Extra digits are cut, not rounded, so units stays below 10^15.
  const std::string_view kept = fraction.substr(0, std::min(fraction.size(), MaxFractionDigits));
  // seconds = units / scale exactly; frame n's sound starts at (n-1) x DotsPerFrame / DotClock.
  std::int64_t scale = 1;
  std::int64_t units = std::stoll(std::string(whole_digits));
  for (char c : kept) {
    units = units * 10 + (c - '0');
    scale *= 10;
  }
  // "12.5s" arrives as units 125 and scale 10. Multiplying before the one division leaves a single
  // rounding down, so an instant on a boundary belongs to the frame that starts there.
  const Wide dots = static_cast<Wide>(units) * MachineClock::DotClock;
  const Wide frames_before = dots / (static_cast<Wide>(scale) * MachineClock::DotsPerFrame);
  // Tested before the narrowing to int; a count equal to ShowFrames would already name the frame
  // after the last.
  if (frames_before >= ShowFrames) {
    m.problem = "is past the show's end (" + show_span() + ")";
    return m;
  }
  m.frame = static_cast<int>(frames_before) + 1;
  return m;
}

ShowPart parse_show_part(std::optional<std::string_view> from_text,
                         std::optional<std::string_view> to_text) {
  ShowPart part;
  part.to = ShowFrames;
  for (const auto& [name, text, frame] :
       {std::tuple{"--from", from_text, &part.from}, std::tuple{"--to", to_text, &part.to}}) {
    if (!text) continue;
    const Moment m = parse_moment(*text);
    if (!m.frame) {
      part.problem = std::string(name) + " " + std::string(*text) + ": " + m.problem;
      return part;
    }
    *frame = *m.frame;
  }
  // Both texts are present here: a missing --from leaves 1 and a missing --to leaves ShowFrames,
  // and neither default can put the ends out of order.
  if (part.from > part.to)
    part.problem = "--from " + std::string(*from_text) + " (frame " + std::to_string(part.from) +
                   ") is after --to " + std::string(*to_text) + " (frame " +
                   std::to_string(part.to) + ")";
  return part;
}

}  // namespace mode13
