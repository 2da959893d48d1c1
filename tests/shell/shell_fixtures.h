// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scenario files and a player window for the player tests.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/player_app.h"
#include "shell/player_frame.h"
#include "shell/qt_host.h"
#include "shell_scenarios.h"
#include "sound/virtual_wave_device.h"

namespace velm::test {

// Writes scenario files into a temporary folder.
class ScenarioFolder {
 public:
  QString Write(const QString& name, const std::string& body) const {
    const QString path = dir_.filePath(name);
    PictureScenario(body).WriteTo(path.toStdString());
    return path;
  }
  QString WriteBytes(const QString& name, const std::string& bytes) const {
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
      file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

// Points the settings file at a fresh folder for as long as it lives; then XDG_CONFIG_HOME
// is as it was.
class TempConfigHome {
 public:
  TempConfigHome()
      : previous_(qgetenv("XDG_CONFIG_HOME")),
        hadPrevious_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    InitPlayerResources();
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
  }
  ~TempConfigHome() {
    if (hadPrevious_) {
      qputenv("XDG_CONFIG_HOME", previous_);
    } else {
      qunsetenv("XDG_CONFIG_HOME");
    }
  }
  TempConfigHome(const TempConfigHome&) = delete;
  TempConfigHome& operator=(const TempConfigHome&) = delete;
  QString settingsPath() const { return dir_.filePath("WinVELM/VELM32.INI"); }
  void WriteSettings(const QByteArray& text) const {
    QDir(dir_.path()).mkpath("WinVELM");
    QFile file(settingsPath());
    if (file.open(QIODevice::WriteOnly)) file.write(text);
  }
  QString ReadSettingsText() const {
    QFile file(settingsPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

 private:
  QByteArray previous_;
  bool hadPrevious_ = false;
  QTemporaryDir dir_;
};

// While it lives, taps Escape in the window every 30 ms, so that a play ends whenever the
// player lets key events in.
class EscapeTapper {
 public:
  explicit EscapeTapper(QWidget& target) {
    timer_.setInterval(30);
    QObject::connect(&timer_, &QTimer::timeout, &target,
                     [&target] { QTest::keyClick(&target, Qt::Key_Escape); });
    timer_.start();
  }

 private:
  QTimer timer_;
};

// A fresh settings folder and scenario folder for each test function.
struct TestFolders {
  TempConfigHome config;
  ScenarioFolder files;
};

// Where a window of its present size stands when it is centred on its screen.
inline QPoint CentreOfScreenFor(const QWidget& window) {
  const QRect screen = window.screen()->geometry();
  const QSize size = window.frameGeometry().size();
  return {screen.x() + (screen.width() - size.width()) / 2,
          screen.y() + (screen.height() - size.height()) / 2};
}

// A main window on a silent virtual wave device.
struct PlayerWindow {
  QtHost host;
  std::unique_ptr<CPlayerFrame> frame;

  PlayerWindow() {
    frame = std::make_unique<CPlayerFrame>(host, std::make_unique<VirtualWaveDevice>());
    frame->show();
  }
  // Closes the window as the window system would; the settings are written then.
  void Close() { frame->close(); }
};

// A steady clock that moves only when the player waits: full-screen play then runs at once,
// on exact milliseconds. Actions scheduled at a time run when the clock gets there.
class VirtualPlayerClock : public PlayerClock {
 public:
  static constexpr int64_t kStart = 1'000'000;

  int64_t NowMs() override { return now_; }
  void WaitUntil(int64_t ms) override {
    AdvanceTo(ms);
    QCoreApplication::processEvents();
  }
  // Nothing else would wake a paused play: go to the next scheduled action.
  void WaitForEvents() override {
    AdvanceTo(actions_.empty() ? now_ + 1000 : std::max(now_, actions_.begin()->first));
    QCoreApplication::processEvents();
  }
  void At(int64_t ms, std::function<void()> action) { actions_.emplace(ms, std::move(action)); }
  // Moves the clock on, running the actions due on the way, each at its own time.
  void AdvanceTo(int64_t ms) {
    while (!actions_.empty() && actions_.begin()->first <= ms) {
      const auto next = actions_.begin();
      MoveTo(next->first);
      const std::function<void()> action = next->second;
      actions_.erase(next);
      action();
    }
    MoveTo(ms);
  }
  std::function<void(int64_t)> onMove;  // told every new time

 private:
  void MoveTo(int64_t ms) {
    if (ms <= now_) return;
    now_ = ms;
    if (onMove) onMove(now_);
  }

  int64_t now_ = kStart;
  std::multimap<int64_t, std::function<void()>> actions_;
};

// A main window on the virtual clock, with a virtual wave device that follows the script
// clock (so it stands still while the play is paused). Every Step is recorded.
struct VirtualPlayerWindow {
  struct StepCall {
    int64_t ms;  // on the virtual clock
    int result;
  };

  VirtualPlayerClock clock;
  QtHost host{&clock};
  VirtualWaveDevice* device = nullptr;
  std::unique_ptr<CPlayerFrame> frame;
  std::vector<StepCall> steps;

  explicit VirtualPlayerWindow(std::unique_ptr<WaveDevice> wave = nullptr) {
    if (!wave) {
      auto own = std::make_unique<VirtualWaveDevice>();
      device = own.get();
      wave = std::move(own);
    }
    const uint32_t origin = host.TimeGetTime();
    clock.onMove = [this, origin](int64_t) {
      if (device != nullptr) device->SetTime(host.TimeGetTime() - origin);
    };
    frame = std::make_unique<CPlayerFrame>(host, std::move(wave));
    frame->SetStepObserver([this](int result) { steps.push_back({clock.NowMs(), result}); });
    frame->show();
  }
  bool WaitForSteps(std::size_t n) {
    return QTest::qWaitFor([&] { return steps.size() >= n; }, 3000);
  }
};

// While it lives, closes every message box that opens (the loader's error messages) and
// records the last one.
class MessageBoxCatcher {
 public:
  MessageBoxCatcher() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { CloseOpenBox(); });
    timer_.start();
  }

  int count = 0;
  QString caption;
  QString text;
  bool critical = false;

 private:
  void CloseOpenBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    ++count;
    caption = box->windowTitle();
    text = box->text();
    critical = box->icon() == QMessageBox::Critical;
    box->accept();
  }

  QTimer timer_;
};

}  // namespace velm::test
