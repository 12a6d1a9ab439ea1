// Reads a font design: `glyph C` lines, each followed by the rows of its cells.
#include <sstream>

#include "fonts.h"

namespace assetgen {
namespace {

// Throws SourceError with the place as `file:line: what`. Being noreturn, it lets the parser treat
// every check that calls it as a dead end and go on as if the condition held.
[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
  throw SourceError(file + ":" + std::to_string(line) + ": " + what);
}

}  // namespace

// Walks the text line by line with `rows` as its state: below `height` a glyph is open, at
// `height` it is complete. Glyph g ends up as characters[g] and cells[g], in file order.
FontDesign parse_font_design(const std::string& text, const std::string& file, int count, int width,
                             int height) {
  FontDesign font;
  font.width = width;
  font.height = height;
  std::istringstream in(text);
  int line = 0;
  // Starting at `height` means no glyph is open, so the first `glyph` line and leading blank lines
  // pass the checks on unfinished glyphs.
  int rows = height;   // rows read of the current glyph
  int glyph_line = 0;  // where the current glyph began
  for (std::string raw; std::getline(in, raw);) {
    ++line;
    // Without this, a CRLF file's carriage return would count as a cell and be refused.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // A comment starts with "# "; a row never holds a space.
    if (raw.empty() || raw.rfind("# ", 0) == 0) {
      // A blank line may only stand between complete glyphs, while a comment may also stand among
      // the rows. An unfinished glyph has already pushed its character, so back() is valid here.
      if (rows != height && raw.empty())
        fail(file, line,
             "glyph '" + std::string(1, font.characters.back()) + "' has " + std::to_string(rows) +
                 " rows, not " + std::to_string(height));
      continue;
    }
    if (raw.rfind("glyph ", 0) == 0) {
      if (rows != height)
        fail(file, line,
             "glyph of line " + std::to_string(glyph_line) + " has " + std::to_string(rows) +
                 " rows, not " + std::to_string(height));
      const std::string name = raw.substr(6);
      char c = 0;
      if (name == "space") c = ' ';
      else if (name.size() == 1 && name[0] > ' ' && name[0] < 127) c = name[0];
      else
        fail(file, line,
             "a glyph is named by one printable character or `space`, not '" + name + "'");
      // Names must be unique because the texts look up a glyph index by character.
      for (char seen : font.characters)
        if (seen == c) fail(file, line, "glyph '" + name + "' is defined twice");
      font.characters.push_back(c);
      // Cells start blank, so a short row is padded on the right: `##` in a 12-cell design leaves
      // ten empty cells.
      font.cells.emplace_back(static_cast<std::size_t>(width * height), 0);
      rows = 0;
      glyph_line = line;
      continue;
    }
    // Must come before the next check: `rows` starts at `height`, so a stray first row would be
    // reported as one too many. It also guards cells.back() below.
    if (font.characters.empty()) fail(file, line, "rows before the first `glyph` line");
    // An extra row would be written past the end of the glyph's bitmap.
    if (rows == height)
      fail(file, line, "more than " + std::to_string(height) + " rows in a glyph");
    if (static_cast<int>(raw.size()) > width)
      fail(file, line,
           "a row is " + std::to_string(raw.size()) + " cells wide, at most " +
               std::to_string(width) + " fit");
    for (std::size_t x = 0; x < raw.size(); ++x) {
      if (raw[x] != '#' && raw[x] != '.')
        fail(file, line, std::string("cells are '#' or '.', not '") + raw[x] + "'");
      // Row-major: with width 12, row 3 and x 5 give cell 41.
      font.cells.back()[rows * width + x] = raw[x] == '#' ? 1 : 0;
    }
    ++rows;
  }
  // No later line closes the last glyph, so its row count is checked here.
  if (rows != height)
    fail(file, line,
         "the last glyph has " + std::to_string(rows) + " rows, not " + std::to_string(height));
  // The renderers index a fixed number of glyphs without checking, so this count protects them. An
  // empty text also ends here, with 0 glyphs.
  if (static_cast<int>(font.characters.size()) != count)
    fail(file, line,
         "the font has " + std::to_string(font.characters.size()) + " glyphs, it needs " +
             std::to_string(count));
  return font;
}

}  // namespace assetgen
