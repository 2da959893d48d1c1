// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scratch build's extra command: "zap" n puts n into variable 0 and names image n. It is
// one row of the command table and its handler, nothing else; the build of this folder
// compiles the engine, the checker and the tracer with it.

namespace velm {
class CScenarioEngine;
enum class Flow : unsigned char;
Flow Zap(CScenarioEngine& e);  // after "zap"
}  // namespace velm

#define VELM_EXTRA_COMMAND_ROW \
  rows::Key("zap", Flow::NextTest, Zap, Shape::Value, Names::Image, Exit::None, rows::kShows)
