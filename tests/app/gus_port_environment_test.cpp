#include <gtest/gtest.h>

#include <string>

#include "app/show.h"

namespace mode13 {
namespace {

std::uint16_t port_from(const std::string& block) {
  std::uint16_t port = 0x220;
  read_gus_port_from_environment(std::span<const char>(block.data(), block.size()), port);
  return port;
}

std::string env(std::initializer_list<std::string> vars) {
  std::string block;
  for (const auto& v : vars) block += v + '\0';
  return block + '\0';
}

TEST(ReadGusPortFromEnvironment, TakesOnlyTheMiddleDigitOneToSix) {
  struct Case {
    std::string block;
    std::uint16_t port;
  } cases[] = {
      {env({"PATH=/bin"}), 0x220},  // no variable
      {env({"ULTRASND=240,1,1,7,7"}), 0x240},
      {env({"ULTRASND=210"}), 0x210},
      {env({"ULTRASND=260,5,5,11,11"}), 0x260},
      {env({"ULTRASND=270,1,1,7,7"}), 0x220},           // 7 is no port digit
      {env({"ULTRASND=200,1,1,7,7"}), 0x220},           // nor is 0
      {env({"ULTRASND=2X0,1,1,7,7"}), 0x220},           // nor a letter
      {env({"ultrasnd=240"}), 0x220},                   // exact case only
      {env({"XULTRASND=250", "ULTRASND=230"}), 0x250},  // matched inside a longer name, first wins
      {env({"A=ULTRASND=230"}), 0x230},                 // inside a value too
      {env({"ULTRASND=2"}), 0x220},                     // the digit would lie past the value
      {std::string("ULTRASND=2"), 0x220},               // and past the block's end: read as 0
  };
  for (const auto& c : cases) EXPECT_EQ(port_from(c.block), c.port) << c.block.c_str();
}

TEST(ReadGusPortFromEnvironment, SearchesOnlyTheFirst2000Positions) {
  const auto with_match_at = [](std::size_t position) {
    std::string block = "P=" + std::string(position - 2, 'x') + '\0';
    return port_from(block.substr(0, position) + env({"ULTRASND=240"}));
  };
  EXPECT_EQ(with_match_at(1999), 0x240);
  EXPECT_EQ(with_match_at(2000), 0x220);
}

}  // namespace
}  // namespace mode13
