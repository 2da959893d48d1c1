// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The headless driver now lives with the play session; this name stays for the code that
// still includes it from here.
#include "player/headless_session.h"
