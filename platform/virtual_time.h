#pragma once
// Exact virtual time. Every stream of the machine (the VGA dot clock, the PIT, the sound output)
// counts whole units of its own rate; an instant is such a count, compared across streams by exact
// cross-multiplication, so nothing ever drifts.
#include <cstdint>

namespace mode13 {

__extension__ using Wide = __int128;  // exact products of counts and rates

struct Instant {
  std::int64_t count = 0;  // units of the stream
  std::int64_t rate = 1;   // units per second

  friend bool operator==(Instant a, Instant b) { return compare(a, b) == 0; }
  friend bool operator<(Instant a, Instant b) { return compare(a, b) < 0; }
  friend bool operator<=(Instant a, Instant b) { return compare(a, b) <= 0; }
  friend bool operator>(Instant a, Instant b) { return compare(a, b) > 0; }
  friend bool operator>=(Instant a, Instant b) { return compare(a, b) >= 0; }

  static int compare(Instant a, Instant b) {
    const Wide l = static_cast<Wide>(a.count) * b.rate;
    const Wide r = static_cast<Wide>(b.count) * a.rate;
    return l < r ? -1 : (l > r ? 1 : 0);
  }
};

// How many units of a stream at `rate` lie before t, that is the units i with i / rate < t.
inline std::int64_t units_before(Instant t, std::int64_t rate) {
  const Wide num = static_cast<Wide>(t.count) * rate;
  if (num <= 0) return 0;
  return static_cast<std::int64_t>((num + t.rate - 1) / t.rate);
}

}  // namespace mode13
