// Reads the score (data/score.txt): header lines, sample recipes, then patterns of 64 rows
// of four cells in tracker notation. Every fault is reported with its file and line, since a
// person edits this file by hand.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

#include "module_score.h"

namespace assetgen {

namespace {

struct Fault {
  const std::string& file;
  [[noreturn]] void at(int line, const std::string& what) const {
    throw SourceError(file + ":" + std::to_string(line) + ": " + what);
  }
};

std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// A comment runs from a '#' at the start of a line or after a blank to the line's end; the
// '#' of a sharp note (C#2) follows a letter and is kept.
std::string strip_comment(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(s[i - 1]))))
      return s.substr(0, i);
  return s;
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool parse_int(const std::string& s, int base, int& value) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, base);
  if (*end != '\0' || v < 0 || v > 100000) return false;
  value = static_cast<int>(v);
  return true;
}

bool is_hex(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// Index 0..35 of a note name C-1..B-3 (sharps as C#2), or -1.
int note_index(const std::string& name) {
  static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                        "F#", "G-", "G#", "A-", "A#", "B-"};
  if (name.size() != 3 || name[2] < '1' || name[2] > '3') return -1;
  for (int k = 0; k < 12; ++k)
    if (name.compare(0, 2, names[k]) == 0) return (name[2] - '1') * 12 + k;
  return -1;
}

}  // namespace

Score parse_score(const std::string& text, const std::string& file) {
  const Fault fault{file};
  Score score;
  bool have_order = false, have_restart = false, have_title = false;
  int pattern_line = 0;  // line of the open pattern's header, 0 when none is open
  int rows_read = 0;
  std::vector<std::pair<int, int>> sample_uses;  // (line, sample number)

  auto close_pattern = [&]() {
    if (pattern_line != 0 && rows_read != RowsPerPattern)
      fault.at(pattern_line, "pattern " + std::to_string(score.patterns.size() - 1) + " has " +
                                 std::to_string(rows_read) + " rows; a pattern has 64 (00..63)");
    pattern_line = 0;
  };

  std::istringstream in(text);
  std::string raw;
  for (int line = 1; std::getline(in, raw); ++line) {
    const std::string content = trim(strip_comment(raw));
    if (content.empty()) continue;
    const auto w = words(content);
    const std::string& key = w[0];

    if (std::isdigit(static_cast<unsigned char>(key[0]))) {  // a pattern row
      if (pattern_line == 0) fault.at(line, "a row outside any pattern");
      std::vector<std::string> fields;
      std::string field;
      std::istringstream cells(content);
      while (std::getline(cells, field, '|')) fields.push_back(trim(field));
      int row = -1;
      if (!parse_int(fields[0], 10, row) || row != rows_read)
        fault.at(line, "expected row " + std::to_string(rows_read) + ", found '" + fields[0] + "'");
      if (row >= RowsPerPattern) fault.at(line, "row " + fields[0] + " past the pattern's 64 rows");
      if (fields.size() != 1 + Channels)
        fault.at(line, "a row has 4 cells separated by '|'; found " +
                           std::to_string(fields.size() - 1));
      for (int c = 0; c < Channels; ++c) {
        const auto t = words(fields[1 + static_cast<std::size_t>(c)]);
        if (t.size() != 3)
          fault.at(line, "channel " + std::to_string(c) +
                             ": a cell is 'note sample effect', like 'C-2 01 A08' or '--- .. ...'");
        ScoreCell cell;
        if (t[0] != "---") {
          const int n = note_index(t[0]);
          if (n < 0) fault.at(line, "unknown note '" + t[0] + "' (notes run C-1 to B-3, or ---)");
          cell.period = NotePeriods[static_cast<std::size_t>(n)];
        }
        if (t[1] != "..") {
          int s = 0;
          if (t[1].size() != 2 || !parse_int(t[1], 10, s) || s < 1 || s > SampleSlots)
            fault.at(line, "bad sample number '" + t[1] + "' (01..31, or ..)");
          cell.sample = static_cast<std::uint8_t>(s);
          sample_uses.emplace_back(line, s);
        }
        if (t[2] != "...") {
          if (t[2].size() != 3 || !is_hex(t[2]))
            fault.at(line, "unknown effect '" + t[2] + "' (three hex digits like A08, or ...)");
          const int v = static_cast<int>(std::strtol(t[2].c_str(), nullptr, 16));
          cell.effect = static_cast<std::uint8_t>(v >> 8);
          cell.param = static_cast<std::uint8_t>(v & 0xFF);
        }
        score.patterns.back()[static_cast<std::size_t>(row * Channels + c)] = cell;
      }
      ++rows_read;
      continue;
    }

    close_pattern();
    if (key == "title") {
      score.title = trim(content.substr(5));
      if (score.title.size() > 20) fault.at(line, "the title holds at most 20 characters");
      have_title = true;
    } else if (key == "restart") {
      if (w.size() != 2 || !parse_int(w[1], 10, score.restart) || score.restart > 127)
        fault.at(line, "restart takes one order position 0..127");
      have_restart = true;
    } else if (key == "order") {
      for (std::size_t i = 1; i < w.size(); ++i) {
        int p = 0;
        if (!parse_int(w[i], 10, p) || p > 255) fault.at(line, "bad pattern number '" + w[i] + "'");
        score.orders.push_back(static_cast<std::uint8_t>(p));
      }
      if (score.orders.empty() || score.orders.size() > 128)
        fault.at(line, "the order list holds 1 to 128 patterns");
      have_order = true;
    } else if (key == "sample") {
      SampleRecipe r;
      r.line = line;
      if (w.size() < 4 || !parse_int(w[1], 10, r.number) || r.number < 1 || r.number > SampleSlots)
        fault.at(line, "a sample is 'sample NUMBER NAME kind=KIND key=value...', number 1..31");
      r.name = w[2];
      if (r.name.size() > 22) fault.at(line, "a sample name holds at most 22 characters");
      for (const auto& s : score.samples)
        if (s.number == r.number) fault.at(line, "sample " + w[1] + " is defined twice");
      for (std::size_t i = 3; i < w.size(); ++i) {
        const auto eq = w[i].find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == w[i].size())
          fault.at(line, "expected key=value, found '" + w[i] + "'");
        const std::string k = w[i].substr(0, eq), v = w[i].substr(eq + 1);
        if (k == "kind") {
          r.kind = v;
          continue;
        }
        if (r.params.count(k) != 0) fault.at(line, "'" + k + "' is given twice");
        const int n = note_index(v);
        if (n >= 0) {
          r.params[k] = NotePeriods[static_cast<std::size_t>(n)];
          continue;
        }
        char* end = nullptr;
        const double d = std::strtod(v.c_str(), &end);
        if (*end != '\0') fault.at(line, "'" + k + "' needs a number or a note, found '" + v + "'");
        r.params[k] = d;
      }
      if (r.kind.empty()) fault.at(line, "the sample names no kind=");
      score.samples.push_back(r);
    } else if (key == "pattern") {
      int p = -1;
      if (w.size() != 2 || !parse_int(w[1], 10, p))
        fault.at(line, "a pattern header is 'pattern NUMBER'");
      if (p != static_cast<int>(score.patterns.size()))
        fault.at(line, "pattern " + w[1] + " out of sequence; expected pattern " +
                           std::to_string(score.patterns.size()));
      score.patterns.emplace_back();
      pattern_line = line;
      rows_read = 0;
    } else {
      fault.at(line, "unknown line '" + key + "' (title, order, restart, sample, pattern or a row)");
    }
  }
  close_pattern();

  if (!have_title || !have_order || !have_restart)
    fault.at(1, "the score needs title, order and restart lines");
  if (score.restart >= static_cast<int>(score.orders.size()))
    fault.at(1, "restart " + std::to_string(score.restart) + " lies past the song's " +
                    std::to_string(score.orders.size()) + " order entries");
  // The loader reads 1 + the highest order entry patterns: every written one must be reached.
  const int highest = *std::max_element(score.orders.begin(), score.orders.end());
  if (highest + 1 != static_cast<int>(score.patterns.size()))
    fault.at(1, "the order list reaches pattern " + std::to_string(highest) + " but " +
                    std::to_string(score.patterns.size()) + " patterns are written");
  std::set<int> defined;
  for (const auto& s : score.samples) defined.insert(s.number);
  for (const auto& [line, s] : sample_uses)
    if (defined.count(s) == 0) fault.at(line, "sample " + std::to_string(s) + " is not defined");
  std::sort(score.samples.begin(), score.samples.end(),
            [](const SampleRecipe& a, const SampleRecipe& b) { return a.number < b.number; });
  return score;
}

}  // namespace assetgen
