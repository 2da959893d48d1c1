// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The manifest's help (`velm pack --help`): the prose around the list of directives, which
// the directive table of manifest.cpp gives.

#include <span>
#include <string>
#include <string_view>

namespace velm {

// One line of the directive list: a directive's form and what it means.
struct HelpForm {
  std::string_view form;   // the left column
  std::string_view about;  // the right column; '\n' breaks its lines
};

std::string ComposeManifestHelp(std::span<const HelpForm> forms);

}  // namespace velm
