// PLACEHOLDER until the picture generator lands: a black picture of the right size.
#include "assetgen.h"
namespace assetgen {
void generate_picture(const Context& ctx) { ctx.write_asset("picture.bin", Bytes(64000 + 768, 0)); }
}  // namespace assetgen
