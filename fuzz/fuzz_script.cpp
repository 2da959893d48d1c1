// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes -> the body of a script inside a small valid scenario (palettes, images, clips)
// -> a bounded run with keys and clock varied from the input.
//
// Input layout: byte 0 = n, the number of control bytes that follow (0 to 15); then the
// control bytes; the rest is the script body.

#include <span>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t controlCount = data[0] & 0x0F;
  if (size < 1 + controlCount) return 0;
  const std::span<const uint8_t> controls(data + 1, controlCount);
  const std::span<const uint8_t> body(data + 1 + controlCount, size - 1 - controlCount);
  if (body.size() > 0xFFFF) return 0;

  velm::fuzz::Rig rig;
  velm::CScenarioEngine& engine = *rig.engine;
  velm::fuzz::AddResources(engine);
  velm::fuzz::SetScript(engine, body);
  velm::fuzz::RunBounded(rig, controls);
  return 0;
}
