// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The script keys among the toolkit's key codes; their held state is engine/key_state.h's.

#include <optional>

#include "engine/key_state.h"

namespace velm {

// The script key for a toolkit key code (Qt::Key), if it is one of the three.
std::optional<Key> ScriptKeyFor(int qtKey);

}  // namespace velm
