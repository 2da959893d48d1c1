// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes -> the browser's deterministic-mode parameters (NAME=VALUE pairs between '&', as
// the page hands them over: valid UTF-8) -> the render's parameter checks, with a file that
// could not be fetched. The result is always one JSON object that parses: exit 64 with a
// message for parameters that make no sense, otherwise exit 2 with the loader's messages.

#include <nlohmann/json.hpp>
#include <string_view>

#include "fuzz_files.h"
#include "player/json_text.h"
#include "web/web_render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  velm::QueryParams params;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const auto end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const auto equals = pair.find('=');
    params.emplace_back(
        velm::JsonText(pair.substr(0, equals)),
        equals == std::string_view::npos ? std::string() : velm::JsonText(pair.substr(equals + 1)));
  }
  const velm::WebRenderResult result = velm::RunWebRender(params, {}, false);
  const auto json = nlohmann::json::parse(result.json, nullptr, /*allow_exceptions=*/false);
  VELM_FUZZ_EXPECT(json.is_object(), "the result is one JSON object");
  VELM_FUZZ_EXPECT(json["exit"] == 64 || json["exit"] == 2, "a usage error or a load failure");
  VELM_FUZZ_EXPECT(json["messages"].is_array() && !json["messages"].empty(), "a failure says why");
  return 0;
}
