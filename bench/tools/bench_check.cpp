// SPDX-License-Identifier: GPL-3.0-or-later
// `velm check` of the bundled demo in-process: the static reading alone, and with the
// default play of 60 virtual seconds.

#include <benchmark/benchmark.h>

#include "player/headless_session.h"
#include "tools/check_findings.h"

namespace velm {
namespace {

void BM_CheckDemo(benchmark::State& state) {
  CheckOptions options;
  options.play = state.range(0) != 0;
  std::size_t findings = 0;
  for (auto _ : state) {
    HeadlessSession session(CheckSessionOptions(options));
    if (session.Load(VELM_DEMO_FILE) != 1) {
      state.SkipWithError("the demo did not load");
      return;
    }
    findings = CheckSession(session, options).size();
    benchmark::DoNotOptimize(findings);
  }
  state.counters["findings"] = static_cast<double>(findings);
  state.SetLabel(options.play ? "static + 60 s play" : "static only");
}
BENCHMARK(BM_CheckDemo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velm
