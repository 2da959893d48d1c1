// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs script text on an engine built on the virtual host, window and wave device, without
// the loader: the text goes straight into the script fields, and images, colour sets and
// clips straight into the tables. One virtual clock drives the host and the device.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/engine_harness.h"

namespace velm::test {

// 100 ticks a second: the script clock moves one tick per 10 ms step.
inline constexpr uint16_t kTestTickRate = 10000;
inline constexpr uint32_t kStepMs = 10;
inline constexpr uint32_t kStartMs = 1000;  // a clock of 0 would read as "not started"

// An image that draws one group of eight pixels of colour 1 (bytes of 11).
inline const std::vector<uint8_t> kOneGroupImage = {0x13, 0xFF, 0x0F};
inline constexpr uint8_t kDrawnByte = 11;

struct ScriptHarness : EngineHarness {
  explicit ScriptHarness(std::string_view text = {}, uint32_t bodyOffset = 0) {
    host.now = kStartMs;
    device->SetTime(kStartMs);
    Load(text, bodyOffset);
  }

  // The text as the script, its body at `bodyOffset`, then the reset before play.
  void Load(std::string_view text, uint32_t bodyOffset = 0) {
    SetScript(text);
    fields().body = bodyOffset;
    fields().tickRate = kTestTickRate;
    engine->Reset();
  }

  void Advance(uint32_t ms) {
    host.now += ms;
    device->SetTime(host.now);
  }

  int Step() { return engine->Step(); }

  // Steps until one returns 0, the clock kStepMs on after each that returned 1. The number
  // of steps, the last included; -1 when the script still ran after maxSteps.
  int RunToEnd(int maxSteps = 10000) {
    for (int steps = 1; steps <= maxSteps; ++steps) {
      if (Step() == 0) return steps;
      Advance(kStepMs);
    }
    return -1;
  }

  // Each returns the number the script uses for what it added.
  int AddImage(const std::vector<uint8_t>& stored = kOneGroupImage) {
    fields().images[static_cast<std::size_t>(fields().imageCount)] =
        std::make_unique<CImage>(stored);
    return fields().imageCount++;
  }
  // Colour 0 to 15 of the set is (c, c, c) scaled: payload byte c for every component.
  int AddPalette(uint8_t shift = 0) {
    std::array<uint8_t, 48> payload{};
    for (std::size_t i = 0; i < payload.size(); ++i)
      payload[i] = static_cast<uint8_t>(i / 3 + shift);
    fields().palettes[static_cast<std::size_t>(fields().paletteCount)] =
        std::make_unique<CColorSet>(std::span<const uint8_t, 48>(payload));
    return fields().paletteCount++;
  }
  // A clip of 8-bit PCM of `length` bytes (15.6 bytes per millisecond at the fixed rate).
  int AddClip(uint32_t length) {
    const std::vector<uint8_t> data(length, 0x40);
    fields().sounds[static_cast<std::size_t>(fields().soundCount)] =
        std::make_unique<CSoundClip>(data, uint8_t{0}, device);
    return fields().soundCount++;
  }

  int16_t Var(int i) const { return engine->state().vars[static_cast<std::size_t>(i)]; }
  uint8_t* PageBytes(int page) {
    return fields().pageBitmap[static_cast<std::size_t>(page)]->bits().data();
  }
};

// A variable and the value a case expects in it.
struct VarIs {
  int index;
  int16_t value;
};

// One row of a table of scripted cases: the text, keys held on the virtual clock, and what
// the run must show when Step has returned 0.
struct StepCase {
  const char* name;  // letters, digits and '_' (the test's name)
  std::string_view script;
  std::vector<VarIs> vars;
  int steps = 1;  // steps until Step returns 0, the clock kStepMs on between them
  int beeps = 0;
  std::vector<VirtualHost::KeyHold> keys = {};
};

inline void PrintTo(const StepCase& c, std::ostream* os) { *os << '"' << c.script << '"'; }

inline std::string CaseName(const testing::TestParamInfo<StepCase>& info) {
  return info.param.name;
}

// Runs the case on `h` (whose tables the caller may have filled) and checks it.
inline void ExpectCase(ScriptHarness& h, const StepCase& c) {
  h.Load(c.script);
  for (const auto& hold : c.keys) h.host.Hold(hold.key, hold.from, hold.to);
  EXPECT_EQ(h.RunToEnd(), c.steps) << c.script;
  for (const VarIs& v : c.vars)
    EXPECT_EQ(h.Var(v.index), v.value) << "vars[" << v.index << "] in " << c.script;
  EXPECT_EQ(h.host.beeps, c.beeps) << c.script;
}

}  // namespace velm::test
