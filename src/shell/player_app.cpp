// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/player_app.h"

#include <QDialog>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "graphics/color_set.h"
#include "shell/command_line.h"
#include "shell/player_frame.h"
#include "shell/watch_controller.h"

// Resources of a static library are registered by hand, outside any namespace.
static void RegisterResources() { Q_INIT_RESOURCE(winvelm); }

namespace velm {

namespace {

// What the toolkit said while the application was being made (a C callback needs these).
struct HeldMessage {
  QtMsgType type;
  const char* category;  // the toolkit's categories are static strings
  QString text;
};
std::vector<HeldMessage> heldMessages;
QtMessageHandler usualHandler = nullptr;

// Describes what could not be opened, for the fatal line. With QT_QPA_PLATFORM=offscreen it gives
// (platform "offscreen" could not start), and with DISPLAY=:0 and no platform set it gives ":0" in
// quotes. The prefix test also accepts an xcb value with options after the name.
QString DisplayName() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  const QString display = qEnvironmentVariable("DISPLAY");
  if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")))
    return QStringLiteral("(platform \"%1\" could not start)").arg(platform);
  if (display.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return QStringLiteral("(DISPLAY is not set)");
  return QStringLiteral("\"%1\"").arg(display);
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // The toolkit aborts once the handler of a fatal message returns, so the process has to end
  // here. _Exit runs no destructors or exit handlers and need not flush streams, hence the
  // explicit flush.
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "winvelm: cannot open display %s\n", qPrintable(DisplayName()));
    std::fflush(stderr);
    std::_Exit(kExitStartFailed);
  }
  heldMessages.push_back({type, context.category, text});
}

}  // namespace

void InitPlayerResources() { RegisterResources(); }

DisplayStartGuard::DisplayStartGuard() { usualHandler = qInstallMessageHandler(HoldMessage); }

void DisplayStartGuard::Release() {
  // Release() runs from the CPlayerApp constructor and again from the guard's destructor. The flag
  // makes the second call do nothing.
  if (!active_) return;
  active_ = false;
  // The usual handler goes back before the replay. Otherwise a message raised during the loop
  // would reach HoldMessage and grow the vector being iterated.
  qInstallMessageHandler(usualHandler);
  for (const HeldMessage& message : heldMessages) {
    // Only the category was kept, so file, line and function are empty in the replayed context.
    const QMessageLogContext context(nullptr, 0, nullptr, message.category);
    if (usualHandler != nullptr) {
      usualHandler(message.type, context, message.text);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(message.text));
    }
  }
  heldMessages.clear();
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "winvelm: %s\n", error.what());
    // Makes exec() return 1 once control is back in the event loop; the event itself counts as not
    // handled.
    QCoreApplication::exit(1);
    return false;
  }
}

// QApplication keeps references to argc and argv, so both are members declared before application_
// and outlive it. displayGuard_ is declared before it too, so messages are already held while the
// toolkit starts.
CPlayerApp::CPlayerApp(char* programName)
    : argv_{programName, nullptr}, application_(argc_, argv_) {
  displayGuard_.Release();
  InitPlayerResources();
  QApplication::setApplicationName(QStringLiteral("WinVELM"));
  QApplication::setDesktopFileName(QStringLiteral(VELM_APP_ID));
}

// Defined here because the unique_ptr members need the complete CPlayerFrame and WatchController
// to delete them.
CPlayerApp::~CPlayerApp() = default;

bool CPlayerApp::InitInstance(const PlayerCommandLine& commandLine) {
  ClearSystemPalette();
  host_.Seed(host_.TimeGetTime());
  try {
    // This runs outside the event loop, so GuardedApplication::notify cannot catch what the
    // window's constructor throws.
    frame_ = std::make_unique<CPlayerFrame>(host_);
  } catch (const std::exception& error) {
    // Out of memory for the pages or the window: say so instead of vanishing.
    const QString text =
        QStringLiteral("WinVELM could not start: %1").arg(QString::fromLocal8Bit(error.what()));
    std::fprintf(stderr, "%s\n", qPrintable(text));
    QMessageBox::critical(nullptr, QStringLiteral("WinVELM"), text);
    return false;
  }
  // The options are applied before show(), so the window first appears with them.
  frame_->ApplyCommandLine(commandLine);
  // CloseOnSignal() uses frame_, so the signals are connected only once the window exists.
  closeOnSignals_ = std::make_unique<CloseOnSignals>([this] { CloseOnSignal(); });
  frame_->show();
  if (commandLine.watch && !commandLine.file.isEmpty()) {
    watch_ = std::make_unique<WatchController>(*frame_, commandLine.file);
    watch_->Start();
  } else if (!commandLine.file.isEmpty()) {
    frame_->LoadAndPlay(commandLine.file);
  }
  return true;
}

int CPlayerApp::Run() { return QApplication::exec(); }

void CPlayerApp::CloseOnSignal() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(window);
    if (dialog != nullptr && dialog->isVisible()) dialog->reject();
  }
  // The close is queued, so it runs from the event loop after this handler has returned, not in
  // the middle of rejecting the dialogs. A queued call is dropped if its receiver is destroyed
  // first.
  QMetaObject::invokeMethod(frame_.get(), &QWidget::close, Qt::QueuedConnection);
}

}  // namespace velm
