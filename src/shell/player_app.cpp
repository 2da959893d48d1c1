#include "shell/player_app.h"

#include <QMessageBox>
#include <QStringList>
#include <cstdio>
#include <exception>

#include "graphics/color_set.h"
#include "shell/player_frame.h"

// Resources of a static library are registered by hand, outside any namespace.
static void RegisterResources() { Q_INIT_RESOURCE(winvelm); }

namespace velm {

void InitPlayerResources() { RegisterResources(); }

CPlayerApp::CPlayerApp(int& argc, char** argv) : application_(argc, argv) {
  InitPlayerResources();
  QApplication::setApplicationName(QStringLiteral("WinVELM"));
  QApplication::setDesktopFileName(QStringLiteral("winvelm"));
}

CPlayerApp::~CPlayerApp() = default;

bool CPlayerApp::InitInstance() {
  ClearSystemPalette();
  host_.Seed(host_.TimeGetTime());
  try {
    frame_ = std::make_unique<CPlayerFrame>(host_);
  } catch (const std::exception& error) {
    // Out of memory for the pages or the window: say so instead of vanishing.
    const QString text =
        QStringLiteral("WinVELM could not start: %1").arg(QString::fromLocal8Bit(error.what()));
    std::fprintf(stderr, "%s\n", qPrintable(text));
    QMessageBox::critical(nullptr, QStringLiteral("WinVELM"), text);
    return false;
  }
  frame_->show();
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) frame_->LoadAndPlay(arguments.at(1));
  return true;
}

int CPlayerApp::Run() { return QApplication::exec(); }

}  // namespace velm
