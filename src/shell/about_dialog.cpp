// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/about_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace velm {

namespace {

// Builds a fixed-size box from top to bottom: the name, the version line, the credits and a
// centred OK button that closes it. The version line comes from a static method, so the same text
// can be had without a dialog. The widgets are created with the dialog as their parent, which
// deletes them with itself.
constexpr const char* kVersion = "0.3";
constexpr int kBuild = 11;

constexpr const char* kCredits[] = {
    "The VELM scenario language player",
    "Plays .QRX animation scenarios on the Linux desktop",
    "Window and menus by Qt 6, sound by SDL 2",
    "Written by the WinVELM developers",
    "Thanks to everyone who keeps these scenarios playing",
};

QLabel* CentredLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

}  // namespace

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About WinVELM"));
  // The dialog colours of the player: grey background, black text.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(192, 192, 192));
  // The labels made below take these colours from the dialog, their parent.
  colours.setColor(QPalette::WindowText, Qt::black);
  setPalette(colours);
  setAutoFillBackground(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CentredLabel(QStringLiteral("WinVELM"), this));
  version_ = CentredLabel(VersionLine(), this);
  version_->setObjectName(QStringLiteral("version"));
  layout->addWidget(version_);
  layout->addSpacing(8);
  for (const char* line : kCredits) layout->addWidget(CentredLabel(QString::fromUtf8(line), this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
  buttons->setCenterButtons(true);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  // The layout holds the dialog at its size hint: it grows with longer credits, and the user
  // cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// With the constants above this gives "Version 0.3(Build 11)".
QString CAboutDialog::VersionLine() {
  return QStringLiteral("Version %1(Build %2)").arg(QString::fromLatin1(kVersion)).arg(kBuild);
}

}  // namespace velm
