/*
 * Escapes a message and writes it to stderr with a single fputs call. Bytes from 0x80 up pass
 * unchanged, so UTF-8 names stay readable.
 */
#include "host/common/error_line.h"

#include <cstdio>

namespace mode13 {

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Made unsigned first: a signed char above 0x7F would be negative and fail the 0x20 test.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      static constexpr char Hex[] = "0123456789abcdef";
      out += "\\x";
      out += Hex[u >> 4];
      out += Hex[u & 15];
    }
  }
  return out;
}

void print_error_line(std::string_view message) {
  const std::string line = "mode13: " + printable(message) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace mode13
