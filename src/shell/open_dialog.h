// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Open dialog's file dialog. A name typed without an extension gets the default one
// (".QRX"); when no file has that name but one differs from it only in the extension's case
// ("lower.qrx" for "lower"), that one opens instead of the toolkit's "File not found".

#include <QFileDialog>

namespace velm {

// The existing file that `path` names: `path` itself when it is there, else the one file in
// its folder with the same base name and an extension that differs only in case. Empty when
// there is none.
QString ExistingFileIgnoringExtensionCase(const QString& path);

class ScenarioOpenDialog : public QFileDialog {
  Q_OBJECT

 public:
  using QFileDialog::QFileDialog;

 public slots:
  void accept() override;
};

}  // namespace velm
