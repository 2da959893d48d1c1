#pragma once
// The application object: owns the toolkit's application, the host and the main window.

#include <QApplication>
#include <memory>

#include "shell/qt_host.h"

namespace velm {

class CPlayerFrame;

// Registers the icon and the manual (the application object does it at start).
void InitPlayerResources();

class CPlayerApp {
 public:
  CPlayerApp(int& argc, char** argv);
  ~CPlayerApp();

  // Start-up: resets the display's palette layer, seeds the random generator from the
  // clock, creates and shows the main window, then loads and plays the file the command
  // line names (further arguments are ignored).
  bool InitInstance();
  // Runs the event loop until the main window has closed.
  int Run();

  CPlayerFrame* mainWindow() { return frame_.get(); }

 private:
  QApplication application_;
  QtHost host_;
  std::unique_ptr<CPlayerFrame> frame_;
};

}  // namespace velm
