#pragma once
// ffprobe's "flat" output (key=value a line, text values in quotes) as a map from key to value.
#include <algorithm>
#include <map>
#include <string>

namespace mode13::testing {

inline std::map<std::string, std::string> flat_probe_facts(const std::string& text) {
  std::map<std::string, std::string> facts;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    facts[line.substr(0, eq)] = value;
  }
  return facts;
}

}  // namespace mode13::testing
