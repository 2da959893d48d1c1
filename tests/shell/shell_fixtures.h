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
#include <memory>
#include <string>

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

// Points the settings file at a fresh folder for as long as it lives.
class TempConfigHome {
 public:
  TempConfigHome() {
    InitPlayerResources();
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
  }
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
