// The tunnel's 256-entry colour table: a purple wave over 128 entries, stored twice so that a
// window of 128 entries starting anywhere in the first half is read without wrapping.
#include "assetgen.h"

namespace assetgen {

void generate_tunnel_palette(const Context& ctx) {
  Bytes table;
  for (int k = 0; k < 256; ++k) {
    const int m = k % 128;
    const int v = m < 64 ? 31 - m / 2 : (m - 64) / 2;
    table.push_back(static_cast<std::uint8_t>(v));
    table.push_back(0);
    table.push_back(static_cast<std::uint8_t>(v));
  }
  ctx.write_asset("tunnel_palette.bin", table);
}

}  // namespace assetgen
