// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The paths that SIGINT, SIGTERM and SIGHUP remove before the process ends: the temporaries
// that OutputFile writes and the folders that MadeDirectories made (io/file_io.h). One list
// for the process, since a signal handler has nothing else to reach it by.

#include <string>

namespace velm {

struct CleanupSlot;  // a path that the signal handler removes

enum class CleanupKind { kTemporary, kFolder };

// Puts the path on the list. Returns its slot, or nullptr when the path is too long or no
// memory is left for a slot (the path is then only not removed on a signal; everything else
// works).
CleanupSlot* RegisterForCleanup(const std::string& path, CleanupKind kind);
// Takes the path off the list again; `slot` becomes nullptr (it may be nullptr already).
void Unregister(CleanupSlot*& slot);

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the open temporaries and the
// empty folders that MadeDirectories made, then end the process as the signal would have.
// For command-line programs; call once, before the work starts.
void RemoveTemporariesOnSignals();

}  // namespace velm
