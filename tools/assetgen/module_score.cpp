// Reads the score (data/score.txt): header lines, sample recipes, then patterns of 64 rows
// of four cells in tracker notation. Every fault is reported with its file and line, since a
// person edits this file by hand.
#include "module_score.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>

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

// The reader's state between lines: the score so far and the pattern being filled.
class ScoreReader {
 public:
  explicit ScoreReader(const std::string& file) : fault_{file} {}

  void read_line(const std::string& raw, int line) {
    const std::string content = trim(strip_comment(raw));
    if (content.empty()) return;
    const auto w = words(content);
    const std::string& key = w[0];
    if (std::isdigit(static_cast<unsigned char>(key[0]))) {
      read_row(content, line);
      return;
    }
    close_pattern();
    if (key == "title") read_title(content, line);
    else if (key == "restart") read_restart(w, line);
    else if (key == "order") read_order(w, line);
    else if (key == "sample") read_sample(w, line);
    else if (key == "pattern") open_pattern(w, line);
    else
      fault_.at(line,
                "unknown line '" + key + "' (title, order, restart, sample, pattern or a row)");
  }

  Score finish() {
    close_pattern();
    check_song();
    std::sort(score_.samples.begin(), score_.samples.end(),
              [](const SampleRecipe& a, const SampleRecipe& b) { return a.number < b.number; });
    return std::move(score_);
  }

 private:
  void read_row(const std::string& content, int line) {
    if (pattern_line_ == 0) fault_.at(line, "a row outside any pattern");
    std::vector<std::string> fields;
    std::string field;
    std::istringstream cells(content);
    while (std::getline(cells, field, '|')) fields.push_back(trim(field));
    int row = -1;
    if (!parse_int(fields[0], 10, row) || row != rows_read_)
      fault_.at(line, "expected row " + std::to_string(rows_read_) + ", found '" + fields[0] + "'");
    if (row >= RowsPerPattern) fault_.at(line, "row " + fields[0] + " past the pattern's 64 rows");
    if (fields.size() != 1 + Channels)
      fault_.at(line,
                "a row has 4 cells separated by '|'; found " + std::to_string(fields.size() - 1));
    for (int c = 0; c < Channels; ++c) {
      const ScoreCell cell = read_cell(fields[1 + static_cast<std::size_t>(c)], c, line);
      check_sample_swap(cell, c, line);
      score_.patterns.back()[static_cast<std::size_t>(row * Channels + c)] = cell;
    }
    ++rows_read_;
  }

  ScoreCell read_cell(const std::string& text, int channel, int line) {
    const auto t = words(text);
    if (t.size() != 3)
      fault_.at(line, "channel " + std::to_string(channel) +
                          ": a cell is 'note sample effect', like 'C-2 01 A08' or '--- .. ...'");
    ScoreCell cell;
    if (t[0] != "---") {
      const int n = note_index(t[0]);
      if (n < 0) fault_.at(line, "unknown note '" + t[0] + "' (notes run C-1 to B-3, or ---)");
      cell.period = NotePeriods[static_cast<std::size_t>(n)];
    }
    if (t[1] != "..") {
      int s = 0;
      if (t[1].size() != 2 || !parse_int(t[1], 10, s) || s < 1 || s > SampleSlots)
        fault_.at(line, "bad sample number '" + t[1] + "' (01..31, or ..)");
      cell.sample = static_cast<std::uint8_t>(s);
      sample_uses_.emplace_back(line, s);
    }
    if (t[2] != "...") {
      if (t[2].size() != 3 || !is_hex(t[2]))
        fault_.at(line, "unknown effect '" + t[2] + "' (three hex digits like A08, or ...)");
      const int v = static_cast<int>(std::strtol(t[2].c_str(), nullptr, 16));
      cell.effect = static_cast<std::uint8_t>(v >> 8);
      cell.param = static_cast<std::uint8_t>(v & 0xFF);
    }
    return cell;
  }

  // A sample number on a cell that starts no note (none, or one under tone portamento) makes the
  // player swap the running voice to that sample, with a fade out and in: a click. It may only
  // name the sample the channel already plays, which within a pattern is its last note's.
  void check_sample_swap(const ScoreCell& cell, int channel, int line) {
    if (cell.sample == 0) return;
    const bool starts = cell.period != 0 && cell.effect != 3 && cell.effect != 5;
    int& current = channel_sample_[static_cast<std::size_t>(channel)];
    if (!starts && cell.sample != current)
      fault_.at(line, "channel " + std::to_string(channel) + ": sample " +
                          std::to_string(cell.sample) +
                          " without a note that starts it would swap the running voice to it "
                          "with a click; give it a note or name the channel's sample");
    current = cell.sample;
  }

  void read_title(const std::string& content, int line) {
    score_.title = trim(content.substr(5));
    if (score_.title.size() > 20) fault_.at(line, "the title holds at most 20 characters");
    have_title_ = true;
  }

  void read_restart(const std::vector<std::string>& w, int line) {
    if (w.size() != 2 || !parse_int(w[1], 10, score_.restart) || score_.restart > 127)
      fault_.at(line, "restart takes one order position 0..127");
    have_restart_ = true;
  }

  void read_order(const std::vector<std::string>& w, int line) {
    for (std::size_t i = 1; i < w.size(); ++i) {
      int p = 0;
      if (!parse_int(w[i], 10, p) || p > 255) fault_.at(line, "bad pattern number '" + w[i] + "'");
      score_.orders.push_back(static_cast<std::uint8_t>(p));
    }
    if (score_.orders.empty() || score_.orders.size() > 128)
      fault_.at(line, "the order list holds 1 to 128 patterns");
    have_order_ = true;
  }

  void read_sample(const std::vector<std::string>& w, int line) {
    SampleRecipe r;
    r.line = line;
    if (w.size() < 4 || !parse_int(w[1], 10, r.number) || r.number < 1 || r.number > SampleSlots)
      fault_.at(line, "a sample is 'sample NUMBER NAME kind=KIND key=value...', number 1..31");
    r.name = w[2];
    if (r.name.size() > 22) fault_.at(line, "a sample name holds at most 22 characters");
    for (const auto& s : score_.samples)
      if (s.number == r.number) fault_.at(line, "sample " + w[1] + " is defined twice");
    for (std::size_t i = 3; i < w.size(); ++i) read_sample_setting(w[i], r, line);
    if (r.kind.empty()) fault_.at(line, "the sample names no kind=");
    score_.samples.push_back(r);
  }

  // One key=value of a sample line: its kind, or a parameter given as a number or a note.
  void read_sample_setting(const std::string& word, SampleRecipe& r, int line) {
    const auto eq = word.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == word.size())
      fault_.at(line, "expected key=value, found '" + word + "'");
    const std::string k = word.substr(0, eq), v = word.substr(eq + 1);
    if (k == "kind") {
      r.kind = v;
      return;
    }
    if (r.params.count(k) != 0) fault_.at(line, "'" + k + "' is given twice");
    const int n = note_index(v);
    if (n >= 0) {
      r.params[k] = NotePeriods[static_cast<std::size_t>(n)];
      return;
    }
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    if (*end != '\0') fault_.at(line, "'" + k + "' needs a number or a note, found '" + v + "'");
    r.params[k] = d;
  }

  void open_pattern(const std::vector<std::string>& w, int line) {
    int p = -1;
    if (w.size() != 2 || !parse_int(w[1], 10, p))
      fault_.at(line, "a pattern header is 'pattern NUMBER'");
    if (p != static_cast<int>(score_.patterns.size()))
      fault_.at(line, "pattern " + w[1] + " out of sequence; expected pattern " +
                          std::to_string(score_.patterns.size()));
    score_.patterns.emplace_back();
    pattern_line_ = line;
    rows_read_ = 0;
    channel_sample_.fill(0);  // what plays on entry depends on the order: unknown here
  }

  void close_pattern() {
    if (pattern_line_ != 0 && rows_read_ != RowsPerPattern)
      fault_.at(pattern_line_, "pattern " + std::to_string(score_.patterns.size() - 1) + " has " +
                                   std::to_string(rows_read_) + " rows; a pattern has 64 (00..63)");
    pattern_line_ = 0;
  }

  // What only the whole file shows: the song's lines present and consistent, every sample used
  // defined.
  void check_song() const {
    if (!have_title_ || !have_order_ || !have_restart_)
      fault_.at(1, "the score needs title, order and restart lines");
    if (score_.restart >= static_cast<int>(score_.orders.size()))
      fault_.at(1, "restart " + std::to_string(score_.restart) + " lies past the song's " +
                       std::to_string(score_.orders.size()) + " order entries");
    // The loader reads 1 + the highest order entry patterns: every written one must be reached.
    const int highest = *std::max_element(score_.orders.begin(), score_.orders.end());
    if (highest + 1 != static_cast<int>(score_.patterns.size()))
      fault_.at(1, "the order list reaches pattern " + std::to_string(highest) + " but " +
                       std::to_string(score_.patterns.size()) + " patterns are written");
    std::set<int> defined;
    for (const auto& s : score_.samples) defined.insert(s.number);
    for (const auto& [line, s] : sample_uses_)
      if (defined.count(s) == 0) fault_.at(line, "sample " + std::to_string(s) + " is not defined");
  }

  Fault fault_;
  Score score_;
  bool have_order_ = false, have_restart_ = false, have_title_ = false;
  int pattern_line_ = 0;  // line of the open pattern's header, 0 when none is open
  int rows_read_ = 0;
  std::array<int, Channels>
      channel_sample_{};  // each channel's sample in the open pattern, 0 unknown
  std::vector<std::pair<int, int>> sample_uses_;  // (line, sample number)
};

}  // namespace

Score parse_score(const std::string& text, const std::string& file) {
  ScoreReader reader(file);
  std::istringstream in(text);
  std::string raw;
  for (int line = 1; std::getline(in, raw); ++line) reader.read_line(raw, line);
  return reader.finish();
}

}  // namespace assetgen
