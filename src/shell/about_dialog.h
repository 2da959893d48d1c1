// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About box.

#include <QDialog>

class QLabel;

namespace velm {

class CAboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDialog(QWidget* parent);

  // The version line: "Version %s(Build %d)" with the version and build.
  static QString VersionLine();
  QLabel& versionLabel() { return *version_; }

 private:
  QLabel* version_;
};

}  // namespace velm
