// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Screenshots: the window surface's own pixels as a PNG in the user's pictures folder.

#include <QDateTime>
#include <QString>

#include "graphics/surface.h"

namespace velm {

// $XDG_PICTURES_DIR/WinVELM, as the desktop's standard paths name the pictures folder.
QString ScreenshotFolder();

// SCENARIO-YYYYMMDD-HHMMSS.png, and SCENARIO-YYYYMMDD-HHMMSS-N.png for N = 2, 3, ...;
// SCENARIO is the file name of the scenario without its extension.
QString ScreenshotFileName(const QString& scenarioPath, const QDateTime& when, int number);

struct ScreenshotResult {
  QString path;   // the file written, when it was
  QString error;  // empty on success
  bool ok() const { return error.isEmpty(); }
};

// Writes the surface into `folder` (made when missing) under the first name of the rule
// that no file has yet.
ScreenshotResult SaveScreenshot(const Surface& surface, const QString& folder,
                                const QString& scenarioPath, const QDateTime& when);

}  // namespace velm
