#pragma once
// One access to the card's ports as a line of text:
//   <timer interrupt> <chip frame> <in8|in16|out8|out16> <port> <register> <value>
// for example "1234 38101 out16 DataLow CurrentVolume D550". The port is named by its function; the
// register column names the register selected after the access for the data ports and
// RegisterSelect itself, and is "-" for the other ports. Values are hex, four digits for a 16-bit
// access. No newline.
#include <cstdint>
#include <string>

#include "platform/gus_stand_in.h"

namespace mode13 {

std::string gus_access_line(std::uint64_t timer_interrupt, const GusPortAccess& access);

}  // namespace mode13
