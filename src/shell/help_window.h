#pragma once
// The help window: the player's own manual, shipped in the program's resources.

#include <QWidget>

class QTextBrowser;

namespace velm {

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  static const char* const kManualUrl;

  explicit HelpWindow(QWidget* owner);
  // Shows the manual at its contents.
  void ShowContents();
  QTextBrowser& browser() { return *browser_; }

 private:
  QTextBrowser* browser_;
};

}  // namespace velm
