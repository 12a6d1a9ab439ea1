/*
 * Builds one help entry by gathering words into a current line, which moves to the output when the
 * next word would pass the width.
 */
#include "app/help_columns.h"

namespace mode13 {

std::string help_columns(const std::string& left, const std::string& text, std::size_t column) {
  std::string out;
  std::string line = left;
  if (line.size() + 1 > column) {
    out = line + "\n";
    line.clear();
  }
  line.resize(column, ' ');
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // A word too wide for the space beside the column still gets a line, unbroken.
    if (line.size() > column && line.size() + 1 + word.size() > HelpWidth) {
      out += line + "\n";
      line = std::string(column, ' ');
    }
    if (line.size() > column) line += ' ';
    line += word;
    at = end + 1;
  }
  return out + line + "\n";
}

}  // namespace mode13
