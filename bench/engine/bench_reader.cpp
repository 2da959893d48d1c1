// SPDX-License-Identifier: GPL-3.0-or-later
// The script reader on literals and variables.

#include <benchmark/benchmark.h>

#include <string>

#include "support/engine_harness.h"

namespace velm {
namespace {

// Runs ReadValue over `unit` repeated to fill most of a script, `valuesPerUnit` values each.
void ReadValues(benchmark::State& state, const std::string& unit, int valuesPerUnit) {
  test::EngineHarness h;
  std::string text;
  while (text.size() + unit.size() < 60000) text += unit;
  h.SetScript(text);
  CScenarioEngine& e = *h.engine;
  for (int i = 0; i < kVariableCount; ++i)
    h.fields().vars[static_cast<std::size_t>(i)] = static_cast<int16_t>(i % 7);
  const int units = static_cast<int>(text.size() / unit.size());
  int64_t values = 0;
  for (auto _ : state) {
    h.fields().cursor = 0;
    for (int u = 0; u < units; ++u) {
      for (int v = 0; v < valuesPerUnit; ++v) benchmark::DoNotOptimize(e.ReadValue());
    }
    values += static_cast<int64_t>(units) * valuesPerUnit;
  }
  state.SetItemsProcessed(values);
}

void BM_ReadValueLiterals(benchmark::State& state) { ReadValues(state, "120,-35,7 4096,", 4); }
BENCHMARK(BM_ReadValueLiterals);

void BM_ReadValueVariables(benchmark::State& state) { ReadValues(state, "@12,@250 @7,o2c,", 4); }
BENCHMARK(BM_ReadValueVariables);

void BM_ReadValueMixed(benchmark::State& state) { ReadValues(state, "@3,100 @@4,-2,o2z,", 5); }
BENCHMARK(BM_ReadValueMixed);

}  // namespace
}  // namespace velm
