// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The name rule of File > Record video...: a name typed without an extension is an MP4 video,
// as the Open dialog adds ".QRX" to a scenario's name.

#include <QString>

namespace velm {

// `path` with ".mp4" added when its file name has no extension ("clip", "clip."); any other
// path, and an empty one (the dialog was cancelled), as it is.
QString WithVideoExtension(const QString& path);

}  // namespace velm
