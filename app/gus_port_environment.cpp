#include <cstring>

#include "app/show.h"

namespace mode13 {

void read_gus_port_from_environment(std::span<const char> environment, std::uint16_t& gus_port) {
  static constexpr char Name[] = "ULTRASND=";
  constexpr std::size_t NameLength = sizeof Name - 1;
  // Bytes past the end of the block read as 0, so a short block is searched without reading beyond
  // it.
  auto at = [&](std::size_t i) { return i < environment.size() ? environment[i] : '\0'; };
  // The name is matched at any of the first 2000 positions, inside another name or value too.
  for (std::size_t start = 0; start < 2000; ++start) {
    std::size_t k = 0;
    while (k < NameLength && at(start + k) == Name[k]) ++k;
    if (k < NameLength) continue;
    // Ten positions on is the middle digit of the three-digit base port.
    const char d = at(start + 10);
    if (d >= '1' && d <= '6') gus_port = static_cast<std::uint16_t>(0x200 + 0x10 * (d - '0'));
    return;
  }
}

}  // namespace mode13
