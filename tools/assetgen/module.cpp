// module.mod: the show's music, compiled from data/score.txt with synthesised samples, in the
// 31-sample four-channel layout ("M.K."). The show's image plan has room for exactly
// 11 patterns and 2722 sample bytes, 15070 bytes in all.
#include <algorithm>
#include <cstring>

#include "module_score.h"

namespace assetgen {

namespace {

// Parses the score, synthesises its samples, and packs both into one byte buffer that is written
// as module.mod. The buffer starts as zeroed header and pattern space filled in at fixed offsets,
// and the sample data is then appended. Pattern and sample totals are checked before the preview
// or the asset is written.
constexpr std::size_t HeaderBytes = 1084;
constexpr std::size_t PatternBytes = RowsPerPattern * Channels * 4;
constexpr std::size_t PlannedPatterns = 11;
constexpr std::size_t PlannedSampleBytes = 2722;
constexpr std::size_t PlannedModuleBytes =
    HeaderBytes + PlannedPatterns * PatternBytes + PlannedSampleBytes;
static_assert(PlannedModuleBytes == 15070);

void put_be16(Bytes& out, std::size_t at, std::size_t value) {
  out[at] = static_cast<std::uint8_t>(value >> 8);
  out[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Text shorter than its field keeps the buffer's zeros as padding; text that fills the field has
// no terminator.
void put_text(Bytes& out, std::size_t at, std::size_t room, const std::string& s) {
  std::memcpy(out.data() + at, s.data(), std::min(room, s.size()));
}

}  // namespace

// samples[k] must be the sound of score.samples[k], in ascending sample number as parse_score
// leaves them.
Bytes build_module(const Score& score, const std::vector<SampleData>& samples) {
  Bytes out(HeaderBytes + score.patterns.size() * PatternBytes, 0);
  put_text(out, 0, 20, score.title);
  for (std::size_t k = 0; k < score.samples.size(); ++k) {
    const SampleRecipe& r = score.samples[k];
    const SampleData& d = samples[k];
    // Headers go by sample number, not list position: number 1 starts at 20, number 31 at 920 and
    // ends at 950. Undefined numbers stay zero, so their length is 0.
    const std::size_t h = 20 + 30 * static_cast<std::size_t>(r.number - 1);
    put_text(out, h, 22, r.name);
    // Lengths are stored in 16-bit words; synthesise_sample rejects odd sizes, so halving loses
    // nothing.
    put_be16(out, h + 22, d.bytes.size() / 2);
    out[h + 24] = d.finetune;
    out[h + 25] = d.volume;
    // A one-shot carries the customary loop of one word at the start, which no player loops.
    put_be16(out, h + 26, d.loop_length == 0 ? 0 : d.loop_start / 2);
    put_be16(out, h + 28, d.loop_length == 0 ? 1 : d.loop_length / 2);
  }
  out[950] = static_cast<std::uint8_t>(score.orders.size());
  out[951] = static_cast<std::uint8_t>(score.restart);
  // The 128 entries parse_score allows at most end at 1080, just where the tag begins.
  std::memcpy(out.data() + 952, score.orders.data(), score.orders.size());
  std::memcpy(out.data() + 1080, "M.K.", 4);
  for (std::size_t p = 0; p < score.patterns.size(); ++p) {
    for (std::size_t i = 0; i < score.patterns[p].size(); ++i) {
      const ScoreCell& c = score.patterns[p][i];
      std::uint8_t* cell = out.data() + HeaderBytes + p * PatternBytes + 4 * i;
      // The sample number is split around the 12-bit period: sample 31, period 856, effect C,
      // parameter 40 hex give 13 58 FC 40.
      cell[0] = static_cast<std::uint8_t>((c.sample & 0xF0) | (c.period >> 8));
      cell[1] = static_cast<std::uint8_t>(c.period & 0xFF);
      cell[2] = static_cast<std::uint8_t>(((c.sample & 0x0F) << 4) | c.effect);
      cell[3] = c.param;
    }
  }
  // The format stores no sample offsets: a player finds each sample by adding up the header
  // lengths, so this order must follow the sample numbers.
  for (const SampleData& d : samples)
    for (std::int8_t v : d.bytes) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

void generate_module(const Context& ctx) {
  const std::string file = (ctx.data_dir / "score.txt").string();
  const Score score = parse_score(ctx.read_text("score.txt"), file);
  std::vector<SampleData> samples;
  std::size_t sample_bytes = 0;
  for (const SampleRecipe& r : score.samples) {
    samples.push_back(synthesise_sample(r, file));
    sample_bytes += samples.back().bytes.size();
  }
  if (score.patterns.size() != PlannedPatterns || sample_bytes != PlannedSampleBytes)
    throw SourceError(file + ": the module holds " + std::to_string(score.patterns.size()) +
                      " patterns and " + std::to_string(sample_bytes) +
                      " sample bytes; the show's image has room for exactly 11 patterns and "
                      "2722 sample bytes");
  if (ctx.previews()) write_sample_preview(ctx.preview_dir / "module_samples.png", samples);
  const Bytes module = build_module(score, samples);
  ctx.write_asset("module.mod", module);
}

}  // namespace assetgen
