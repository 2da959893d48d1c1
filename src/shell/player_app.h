// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: owns the toolkit's application, the host and the main window.

#include <QApplication>
#include <memory>

#include "shell/close_on_signal.h"
#include "shell/qt_host.h"

namespace velm {

class CPlayerFrame;
class WatchController;
struct PlayerCommandLine;

// Registers the icon and the manual (the application object does it at start).
void InitPlayerResources();

// While it lives, the toolkit's messages are held back; a fatal one (no display to open)
// becomes one line, "winvelm: cannot open display ...", and exit status 1. Release() lets
// the held messages out and restores the usual handling.
class DisplayStartGuard {
 public:
  DisplayStartGuard();
  ~DisplayStartGuard() { Release(); }
  DisplayStartGuard(const DisplayStartGuard&) = delete;
  DisplayStartGuard& operator=(const DisplayStartGuard&) = delete;
  void Release();

 private:
  bool active_ = true;
};

// The toolkit's application. An exception that escapes an event handler ends the event loop
// with "winvelm: MESSAGE" on stderr and exit status 1, instead of unwinding through the
// toolkit into an abort.
class GuardedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
};

class CPlayerApp {
 public:
  // The toolkit sees only the program's name: the command line has been read before.
  explicit CPlayerApp(char* programName);
  ~CPlayerApp();

  // Start-up: resets the display's palette layer, seeds the random generator from the
  // clock, creates and shows the main window with the command line's options, then loads
  // and plays the file the command line names. From then on SIGTERM and SIGHUP close the
  // window as File > Exit does.
  bool InitInstance(const PlayerCommandLine& commandLine);
  // Runs the event loop until the main window has closed.
  int Run();

  CPlayerFrame* mainWindow() { return frame_.get(); }

 private:
  // A signal asks the player to close: open dialogs are cancelled, then the window closes.
  void CloseOnSignal();

  int argc_ = 1;
  char* argv_[2];
  DisplayStartGuard displayGuard_;
  GuardedApplication application_;
  QtHost host_;
  std::unique_ptr<CPlayerFrame> frame_;
  std::unique_ptr<CloseOnSignals> closeOnSignals_;  // gone before the window
  std::unique_ptr<WatchController> watch_;          // --watch; goes before the frame
};

}  // namespace velm
