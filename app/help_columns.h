#pragma once
// Help for a terminal in two columns, as --help and the keys' help print it.
#include <cstddef>
#include <string>

namespace mode13 {

constexpr std::size_t HelpWidth = 79;

// One entry: `left` padded to `column`, then `text` wrapped at its words within HelpWidth, its
// further lines indented to `column`; a `left` too wide for its column stands on a line of its
// own. Ends with a line break.
std::string help_columns(const std::string& left, const std::string& text, std::size_t column);

}  // namespace mode13
