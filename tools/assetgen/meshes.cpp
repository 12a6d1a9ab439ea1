// PLACEHOLDER until the mesh generator lands: all-zero meshes of the right size.
#include "assetgen.h"
namespace assetgen {
void generate_meshes(const Context& ctx) {
  ctx.write_asset("meshes.bin", Bytes((2486 * 3 + 1447 * 3 + 220 * 3 + 112 * 3) * 2, 0));
}
}  // namespace assetgen
