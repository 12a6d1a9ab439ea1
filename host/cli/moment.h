#pragma once
// A moment of the show as the command line names it (--from, --to): a frame number, or seconds.
#include <optional>
#include <string>
#include <string_view>

namespace mode13 {

// The frame a moment names: "N" is frame N (1..3466, decimal digits only); "S.s" followed by "s" is
// the frame whose sound holds that instant (0s is frame 1; frame n's sound covers [(n-1) T, n T)).
// Seconds are exact decimal fractions, so "12.5s" names the same frame on every machine.
struct Moment {
  std::optional<int> frame;  // empty when the text is not a moment of the show
  std::string problem;  // why not, for a usage line: "must be ..." or "is past the show's end ..."
};
Moment parse_moment(std::string_view text);

// The part [from, to] of the show, both frames included, or the problem with it for a usage line.
// A text not given leaves the part starting at frame 1 or ending at the show's last frame.
struct ShowPart {
  int from = 1;
  int to = 0;           // the last frame
  std::string problem;  // a whole usage message, "--from 10s is after --to 5s" ...
};
ShowPart parse_show_part(std::optional<std::string_view> from_text,
                         std::optional<std::string_view> to_text);

}  // namespace mode13
