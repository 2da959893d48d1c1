// SPDX-License-Identifier: GPL-3.0-or-later
// The drive loop while the demo plays in the window (off-screen, SDL's dummy sound output),
// without and with File -> Record video... to an .mp4 (the costliest encoder). A tick's
// lateness: how much more than 10 ms after the previous Step its Step came.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "offscreen_app.h"
#include "shell/player_frame.h"
#include "shell/qt_host.h"

namespace velm {
namespace {

constexpr int kPlayMs = 10'000;

void RunEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void BM_DriveLoopTickLateness(benchmark::State& state) {
  const bool record = state.range(0) != 0;
  bench::OffscreenApp();
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QtHost host;
  CPlayerFrame frame(host);
  frame.show();
  const QString video = config.filePath("demo.mp4");
  frame.SetVideoDialog([&](QWidget*, const QString&) { return video; });

  std::vector<double> gaps;
  QElapsedTimer clock;
  int64_t last = -1;
  frame.SetStepObserver([&](int) {
    const int64_t now = clock.nsecsElapsed();
    if (last >= 0) gaps.push_back(static_cast<double>(now - last) / 1e6);
    last = now;
  });
  for (auto _ : state) {
    last = -1;
    clock.start();
    frame.LoadAndPlay(QStringLiteral(VELM_DEMO_FILE));
    if (!frame.playing()) {
      state.SkipWithError("the demo did not play");
      return;
    }
    if (record) frame.recordAction()->trigger();
    if (record && !frame.recording()) {
      state.SkipWithError("the recording did not start");
      return;
    }
    RunEventsFor(kPlayMs);
    frame.stopAction()->trigger();
    // The encoder's last work, off the measured play.
    for (int i = 0; record && i < 200 && !frame.statusLine()->text().contains("Video"); ++i) {
      RunEventsFor(50);
    }
  }
  std::vector<double> late;
  for (double gap : gaps) late.push_back(std::max(0.0, gap - 10.0));
  std::sort(late.begin(), late.end());
  if (late.empty()) return;
  auto at = [&](double q) { return late[static_cast<std::size_t>(q * (late.size() - 1))]; };
  double sum = 0;
  for (double l : late) sum += l;
  state.counters["ticks"] = static_cast<double>(late.size());
  state.counters["late_mean_ms"] = sum / static_cast<double>(late.size());
  state.counters["late_p50_ms"] = at(0.5);
  state.counters["late_p99_ms"] = at(0.99);
  state.counters["late_max_ms"] = late.back();
  state.SetLabel(record ? "recording to .mp4" : "not recording");
}
BENCHMARK(BM_DriveLoopTickLateness)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velm
