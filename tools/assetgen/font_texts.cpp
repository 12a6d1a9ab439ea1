// Compiles the show's texts to glyph strings and checks that each fits where its scene puts it.
#include <sstream>

#include "fonts.h"

namespace assetgen {

// Title pairs as held on screen (line 2 of the last pair is wide and starts at column 0),
// then the three text pages; three slots a row, in columns.
// clang-format off
const std::array<TextSlot, 16> TextSlots = {{
    {"title", 1, 1, 5, 20, 10},  {"title", 1, 2, 5, 80, 110},  {"title", 2, 1, 6, 20, 10},
    {"title", 2, 2, 4, 80, 110}, {"title", 3, 1, 6, 20, 10},   {"title", 3, 2, 6, 80, 110},
    {"title", 4, 1, 6, 20, 10},  {"title", 4, 2, 9, 0, 110},   {"page", 1, 1, 16, 48, 50},
    {"page", 1, 2, 7, 110, 80},  {"page", 1, 3, 19, 30, 110},  {"page", 2, 1, 22, 18, 50},
    {"page", 2, 2, 18, 48, 80},  {"page", 2, 3, 24, 14, 120},  {"page", 3, 1, 13, 68, 93},
    {"page", 3, 2, 23, 20, 180},
}};
// clang-format on

int set_big_string(std::vector<std::uint8_t>* frame, int x, int y, const Bytes& string,
                   const Bytes& glyphs) {
  // Counts inked pixels that are not drawn, whether or not there is a frame to draw in.
  int lost = 0;
  // The position in the string counted from 1; it decides the spacing.
  int n = 0;
  for (std::uint8_t b : string) {
    ++n;
    if (b == 255) break;
    // The title's spacing: 36 columns a glyph, tighter from the seventh on; clipped at the
    // right edge by the pen's position.
    const int width = x >= 320 ? 0 : (x > 284 ? 320 - x : 36);
    // The drawn column trails the pen `x` from the seventh glyph on. Starting at 0, glyphs 1 to 6
    // stand at 0, 36, ... 180, then the pen is at 216, 249 and 279 while the glyphs are drawn at
    // 213, 243 and 273.
    const int column = n <= 6 ? x : (n == 7 ? x - 3 : x - 6);
    for (int r = 0; r < BigHeight; ++r) {
      for (int c = 0; c < BigWidth; ++c) {
        const std::uint8_t v = glyphs[b * BigWidth * BigHeight + r * BigWidth + c];
        if (v == 0) continue;
        const int px = column + c, py = y + r;
        // `width` follows the pen and not the drawn column, so late glyphs lose ink that would
        // still be on screen: with the pen at 300 and the column at 294, c = 20 would land on 314
        // but is clipped.
        if (c >= width || px < 0 || px >= 320 || py < 0 || py >= 200) {
          ++lost;
          continue;
        }
        // A null frame makes this a pure measurement; a given one must hold 320 x 200 bytes. Zero
        // pixels are skipped above, so what is already in the frame shows through around the ink.
        if (frame) (*frame)[py * 320 + px] = v;
      }
    }
    x += n <= 6 ? 36 : (n == 7 ? 33 : 30);
  }
  return lost;
}

// Draws each glyph twice and counts lost ink in both passes, so a pixel outside the screen for
// shadow and face alike adds two to the result.
int set_small_string(std::vector<std::uint8_t>* frame, int x, int y, const Bytes& string,
                     const Bytes& glyphs) {
  int lost = 0;
  for (std::uint8_t b : string) {
    if (b == 255) break;
    // SmallBlank lies beyond the 44 glyphs and has no bitmap, so looking it up would read past the
    // glyph bytes. It only moves the pen.
    if (b != SmallBlank) {
      // Shadow one pixel up and left, then the face over it.
      for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 draws the shadow at (x - 1, y - 1), pass 1 the face at (x, y). The face must come
        // second, because the two overlap.
        const int ox = x - 1 + pass, oy = y - 1 + pass;
        for (int r = 0; r < SmallHeight; ++r) {
          for (int c = 0; c < SmallWidth; ++c) {
            if (glyphs[b * SmallWidth * SmallHeight + r * SmallWidth + c] == 0) continue;
            const int px = ox + c, py = oy + r;
            if (px < 0 || px >= 320 || py < 0 || py >= 200) {
              ++lost;
              continue;
            }
            if (frame) (*frame)[py * 320 + px] = pass ? 255 : 254;
          }
        }
      }
    }
    // Blanks advance as far as glyphs do, so the n-th character, counted from 0, stands at the
    // start column plus 13 * n.
    x += 13;
  }
  return lost;
}

namespace {

[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
  throw SourceError(file + ":" + std::to_string(line) + ": " + what);
}

// The slot a `title PAIR LINE` or `page PAGE LINE` names.
int slot_of(const std::string& kind, int group, int number, const std::string& file, int line) {
  for (int i = 0; i < 16; ++i)
    if (kind == TextSlots[i].kind && group == TextSlots[i].group && number == TextSlots[i].line)
      return i;
  fail(file, line,
       "there is no " + kind + " " + std::to_string(group) + " line " + std::to_string(number) +
           " (titles are pairs 1..4 of lines 1..2; pages 1..2 have lines 1..3, page 3 lines "
           "1..2)");
}

// The text as a glyph string of its font, ended by 255; a page's spaces are the small font's blank.
Bytes glyph_string(const std::string& body, bool title, const FontDesign& font,
                   const std::string& file, int line) {
  Bytes s;
  for (char ch : body) {
    // Only pages have this shortcut; a space in a title is looked up like other characters and
    // needs a `space` glyph in the design.
    if (!title && ch == ' ') {
      s.push_back(SmallBlank);
      continue;
    }
    int index = -1;
    for (std::size_t g = 0; g < font.characters.size(); ++g)
      if (font.characters[g] == ch) index = static_cast<int>(g);
    if (index < 0)
      fail(
          file, line,
          std::string("the ") + (title ? "title" : "page") + " font has no glyph for '" + ch + "'");
    // Glyphs 46 and 47 exist in the big font but are refused in titles.
    if (title && index >= TitleGlyphLimit)
      fail(file, line,
           std::string("'") + ch + "' is title glyph " + std::to_string(index) +
               "; titles may use only glyphs 0.." + std::to_string(TitleGlyphLimit - 1));
    s.push_back(static_cast<std::uint8_t>(index));
  }
  // The terminator cannot be mistaken for a glyph, as indices stay below 48 in both fonts. A body
  // of n characters gives n + 1 bytes.
  s.push_back(255);
  return s;
}

}  // namespace

// Accepts the sixteen lines in any order, files each under its slot, and returns them in slot
// order. Each text is checked for length, for glyphs and for its fit on the screen, and the first
// fault ends the run with a SourceError.
CompiledTexts compile_texts(const std::string& text, const std::string& file, const FontDesign& big,
                            const FontDesign& small, const Bytes& big_glyphs,
                            const Bytes& small_glyphs) {
  std::array<Bytes, 16> strings;
  // The line on which each slot was given. Lines count from 1, so 0 means not yet given.
  std::array<int, 16> given_on{};
  std::istringstream in(text);
  int line = 0;
  for (std::string raw; std::getline(in, raw);) {
    ++line;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const auto first = raw.find_first_not_of(" \t");
    if (first == std::string::npos || raw[first] == '#') continue;
    std::istringstream words(raw);
    std::string kind;
    int group = 0, number = 0;
    if (!(words >> kind >> group >> number))
      fail(file, line, "expected `title PAIR LINE \"TEXT\"` or `page PAGE LINE \"TEXT\"`");
    const auto open = raw.find('"');
    // The text ends at the next quote; there is no escape, so a text cannot contain one. A missing
    // opening quote carries npos over to `close`, and one check covers both cases.
    const auto close = open == std::string::npos ? open : raw.find('"', open + 1);
    if (close == std::string::npos) fail(file, line, "the text must stand in double quotes");
    const auto rest = raw.find_first_not_of(" \t", close + 1);
    if (rest != std::string::npos && raw[rest] != '#')
      fail(file, line, "only a comment may follow the closing quote");
    const std::string body = raw.substr(open + 1, close - open - 1);
    const int slot = slot_of(kind, group, number, file, line);
    if (given_on[slot])
      fail(file, line, "this line is already given on line " + std::to_string(given_on[slot]));
    given_on[slot] = line;
    const TextSlot& where = TextSlots[slot];
    const bool title = kind == "title";
    const std::string name = kind + " " + std::to_string(group) + " line " + std::to_string(number);
    // The length must match exactly, not just fit: the strings are later stored end to end in slot
    // order.
    if (static_cast<int>(body.size()) != where.glyphs)
      fail(file, line,
           name + " has " + std::to_string(body.size()) + " characters, it must have exactly " +
               std::to_string(where.glyphs) + " (pad with spaces)");
    const Bytes s = glyph_string(body, title, title ? big : small, file, line);
    // Runs the drawing code without a frame, so the fit is judged by the same spacing and clipping
    // as the previews.
    const int lost = title ? set_big_string(nullptr, where.column, where.row, s, big_glyphs)
                           : set_small_string(nullptr, where.column, where.row, s, small_glyphs);
    if (lost > 0)
      fail(file, line,
           name + " does not fit on the screen at column " + std::to_string(where.column) +
               ", row " + std::to_string(where.row) + ": " + std::to_string(lost) +
               " pixels of ink fall outside; end it with a narrow glyph or a space");
    strings[slot] = s;
  }
  // Can only be known after the whole text is read, so the line reported is the last one.
  for (int i = 0; i < 16; ++i)
    if (!given_on[i])
      fail(file, line,
           std::string("the ") + TextSlots[i].kind + " " + std::to_string(TextSlots[i].group) +
               " line " + std::to_string(TextSlots[i].line) + " is missing");
  CompiledTexts out;
  for (int i = 0; i < 8; ++i) out.title.push_back(strings[i]);
  for (int i = 8; i < 16; ++i) out.page.push_back(strings[i]);
  return out;
}

}  // namespace assetgen
