// PLACEHOLDER until the composed module lands: a silent module file of the right size.
#include "assetgen.h"
namespace assetgen {
void generate_module(const Context& ctx) { ctx.write_asset("module.mod", Bytes(15070, 0)); }
}  // namespace assetgen
