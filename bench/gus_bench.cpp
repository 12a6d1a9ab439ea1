// What one second of the sound card's output costs to render, with some of its 20 active voices
// playing looped samples at different pitches and the rest idle, as in the show.
#include <benchmark/benchmark.h>

#include "platform/gf1_registers.h"
#include "platform/gus_stand_in.h"
#include "platform/machine_clock.h"

namespace {

using namespace mode13;
using namespace mode13::gf1;

// Sets up a sound card through its ports and times how long its output takes to render. The
// constructor resets the card, fills its memory with a pattern, then programs 20 voices, the first
// `playing` of them looping. The benchmark attaches a sink and moves the render target on one
// second per iteration.
struct Card {
  explicit Card(int playing) : gus(clock, 0x220, 48000) {
    write8(reg::Reset, 7);
    write8(reg::ActiveVoices, 0xD3);
    gus.out8(0x220 + port::MixControl, 1);
    // Covers every voice's loop: the last, voice 19, starts at 57000 and loops up to 59900.
    for (std::uint32_t a = 0; a < 65536; ++a)
      poke(a, static_cast<std::uint8_t>((a * 37) ^ (a >> 5)));
    for (int v = 0; v < 20; ++v) {
      gus.out8(0x220 + port::VoiceSelect, static_cast<std::uint8_t>(v));
      const std::uint32_t start = static_cast<std::uint32_t>(v) * 3000;
      write16(reg::PositionHigh, address_high(start));
      write16(reg::PositionLow, address_low(start));
      write16(reg::LoopStartHigh, address_high(start + 500));
      write16(reg::LoopStartLow, address_low(start + 500));
      write16(reg::LoopEndHigh, address_high(start + 2900));
      write16(reg::LoopEndLow, address_low(start + 2900));
      // A different pitch for each voice: 200 for voice 0, 627 for voice 7.
      write16(reg::FrequencyControl, static_cast<std::uint16_t>(200 + 61 * v));
      write16(reg::CurrentVolume, v < playing ? 0xD000 : 0x4E20);
      write8(reg::PanPosition, static_cast<std::uint8_t>(v % 2 ? 9 : 6));
      write8(reg::VoiceControl, v < playing ? control::Loop : 3);
    }
  }
  // The register is selected first, since the data port acts on the selected one.
  void write8(std::uint8_t r, std::uint8_t b) {
    gus.out8(0x220 + port::RegisterSelect, r);
    gus.out8(0x220 + port::DataHigh, b);
  }
  void write16(std::uint8_t r, std::uint16_t w) {
    gus.out8(0x220 + port::RegisterSelect, r);
    gus.out16(0x220 + port::DataLow, w);
  }
  void poke(std::uint32_t a, std::uint8_t b) {
    write16(reg::DramAddressLow, static_cast<std::uint16_t>(a));
    write8(reg::DramAddressHigh, static_cast<std::uint8_t>(a >> 16));
    gus.out8(0x220 + port::DramData, b);
  }
  // Declared before gus, which is constructed from it.
  MachineClock clock;
  GusStandIn gus;
};

struct NullOutput final : SoundOutput {
  std::int64_t sum = 0;
  void write_frames(const std::int16_t* s, std::size_t frames) override {
    // Touches only the block's first and last samples, so the sink adds almost no cost; needs at
    // least one frame.
    sum += s[0] + s[2 * frames - 1];
  }
};

void BM_GusRenderOneSecond(benchmark::State& state) {
  Card card(static_cast<int>(state.range(0)));
  NullOutput out;
  card.gus.set_output(&out);
  // Kept across iterations because the target is absolute: 1 s, then 2 s.
  std::int64_t second = 0;
  for (auto _ : state) {
    card.gus.render_until({++second, 1});
    benchmark::DoNotOptimize(out.sum);
  }
  state.SetLabel("seconds of sound per iteration: 1");
}
BENCHMARK(BM_GusRenderOneSecond)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
