#include "shell/player_app.h"

#include <QStringList>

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
  frame_ = std::make_unique<CPlayerFrame>(host_);
  frame_->show();
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) frame_->LoadAndPlay(arguments.at(1));
  return true;
}

int CPlayerApp::Run() { return QApplication::exec(); }

}  // namespace velm
