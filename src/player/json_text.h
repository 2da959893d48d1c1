// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way every JSON output of velm and of the browser's render is written. Names and
// script text are bytes, often in an 8-bit code page; JSON text is UTF-8. Valid UTF-8 is
// kept as it is; each byte that is not part of a valid UTF-8 sequence is written as the
// character U+00XX of the same value (its Latin-1 reading), so that the output always parses
// and the byte's value can still be read from it.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velm {

// `bytes` as valid UTF-8 under the rule above.
std::string JsonText(std::string_view bytes);

// The whole value serialised, every string and object key passed through JsonText first.
// `indent` as nlohmann's dump(): -1 one line, n pretty-printed.
std::string DumpJson(const nlohmann::ordered_json& value, int indent = -1);

}  // namespace velm
