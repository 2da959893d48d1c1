// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes -> the body of a script inside a small valid scenario (palettes, images, clips)
// -> a bounded run with keys and clock varied from the input.
//
// Input layout: byte 0 = n, the number of control bytes that follow (0 to 15); then the
// control bytes; the rest is the script body.

#include <array>
#include <span>

#include "fuzz_support.h"

namespace {

void AddResources(velm::CScenarioEngine& engine) {
  std::array<uint8_t, 48> payload{};
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 5);
  for (int i = 0; i < 3; ++i) engine.AddColorSet(std::make_unique<velm::CColorSet>(payload));

  // A column of groups, a run, a skip back and a wide repeat: every drawing path.
  static constexpr uint8_t kStreams[][12] = {
      {0x13, 0xF0, 0x23, 0x0F, 0x05, 0x0F},
      {0xF7, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x0F},
      {0xFE, 0xFF, 0x33, 0xAA, 0x2F, 0x09, 0x1F, 0x2F, 0x0B, 0x0F},
  };
  for (const auto& stream : kStreams) {
    engine.AddImage(std::make_unique<velm::CImage>(std::span<const uint8_t>(stream)));
  }

  static constexpr uint8_t kAdpcm[] = {0x77, 0x77, 0xFF, 0x08, 0x80, 0x12, 0x34};
  static constexpr uint8_t kPcm[] = {0x00, 0x7F, 0x80, 0xFF, 0x10, 0x20};
  engine.AddSound(kAdpcm, 1);
  engine.AddSound(kPcm, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t controlCount = data[0] & 0x0F;
  if (size < 1 + controlCount) return 0;
  const std::span<const uint8_t> controls(data + 1, controlCount);
  const std::span<const uint8_t> body(data + 1 + controlCount, size - 1 - controlCount);
  if (body.size() > 0xFFFF) return 0;

  velm::fuzz::Rig rig;
  velm::CScenarioEngine& engine = *rig.engine;
  AddResources(engine);
  engine.SetScript(body, 0, 6000);
  velm::fuzz::RunBounded(rig, controls);
  return 0;
}
