// SPDX-License-Identifier: GPL-3.0-or-later
// winvelm --watch on a manifest (off-screen): from a save of its script, through a temporary
// file renamed over it, to the first step of the reloaded scenario, which draws its picture.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "offscreen_app.h"
#include "shell/player_frame.h"
#include "shell/qt_host.h"
#include "shell/watch_controller.h"

namespace velm {
namespace {

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs events until `done` or 5 s; false on the time-out.
template <typename Done>
bool RunEventsUntil(Done done) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > 5000) return false;
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

void BM_WatchSaveToPicture(benchmark::State& state) {
  bench::OffscreenApp();
  QTemporaryDir dir;
  qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
  const QString assets = QStringLiteral(VELM_DEMO_ASSETS);
  const QString manifest = dir.filePath("story.manifest");
  const QString script = dir.filePath("story.vlm");
  WriteFile(manifest, QStringLiteral("clock 60\nscript story.vlm\nimage %1/title.png\n"
                                     "image %1/landscape.png\npalette p0 from %1/title.png\n")
                          .arg(assets)
                          .toUtf8());
  WriteFile(script, "pal0 d0 \\\r\n");
  QtHost host;
  CPlayerFrame frame(host);
  frame.show();
  int steps = 0;
  frame.SetStepObserver([&](int) { ++steps; });
  WatchController watch(frame, manifest);
  watch.Start();
  if (!RunEventsUntil([&] { return steps > 0; })) {
    state.SkipWithError("the first play did not start");
    return;
  }
  int version = 0;
  for (auto _ : state) {
    // Let the check after the last reload run, off the measured time.
    state.PauseTiming();
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    const QByteArray text = (++version % 2 != 0 ? "pal0 d1 \\\r\n" : "pal0 d0 \\\r\n");
    WriteFile(dir.filePath(".story.vlm.new"), text);
    steps = 0;
    state.ResumeTiming();
    std::rename(QFile::encodeName(dir.filePath(".story.vlm.new")).constData(),
                QFile::encodeName(script).constData());
    if (!RunEventsUntil([&] { return steps > 0; })) {
      state.SkipWithError("the save was not followed");
      return;
    }
  }
}
BENCHMARK(BM_WatchSaveToPicture)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
}  // namespace velm
