/*
 * Formats one port access as a text line, with names from the GF1 lookup tables and a fallback
 * where they return null.
 */
#include "platform/gus_access_line.h"

#include <cstdio>

namespace mode13 {

std::string gus_access_line(std::uint64_t timer_interrupt, const GusPortAccess& a) {
  const char* port = gf1::port_name(a.port);
  const bool data = a.port == gf1::port::DataLow || a.port == gf1::port::DataHigh ||
                    a.port == gf1::port::RegisterSelect;
  const char* reg = data ? gf1::register_name(a.reg) : nullptr;
  // Declared outside the branch because reg may point into it until the line is formatted; an
  // unnamed register such as 0x42 prints as "42".
  char reg_hex[8];
  if (data && !reg) {
    std::snprintf(reg_hex, sizeof reg_hex, "%02X", a.reg);
    reg = reg_hex;
  }
  // The longest line, with two 20-character numbers and the longest names, takes 84 characters and
  // the terminator.
  char line[96];
  std::snprintf(line, sizeof line, "%llu %lld %s%d %s %s %0*X",
                static_cast<unsigned long long>(timer_interrupt),
                static_cast<long long>(a.chip_frame), a.write ? "out" : "in", a.word ? 16 : 8,
                port ? port : "-", reg ? reg : "-", a.word ? 4 : 2, a.value);
  return line;
}

}  // namespace mode13
