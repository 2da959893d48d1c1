// SPDX-License-Identifier: GPL-3.0-or-later
// The functions the page calls. The page has one player and, in the deterministic mode, one
// render result at a time; both live here between calls.

#include <emscripten.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>

#include "web/web_player.h"
#include "web/web_render.h"

namespace {

std::unique_ptr<velm::WebPlayer> player;
velm::WebRenderResult lastRender;
std::vector<uint8_t> renderRgba;
// The page's Reduce and Multitask, also for a player made again after a fault.
bool reduceOption = false;
bool multitaskOption = true;

velm::WebPlayer& Player() {
  if (!player) player = std::make_unique<velm::WebPlayer>(reduceOption, multitaskOption);
  return *player;
}

// A fault while playing ends the play with a message on the console, never in an abort.
template <typename Call>
auto Guarded(Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velm player: %s\n", error.what());
    player.reset();
    return decltype(call())();
  }
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void velm_player_start(int reduce, int multitask) {
  reduceOption = reduce != 0;
  multitaskOption = multitask != 0;
  player = std::make_unique<velm::WebPlayer>(reduceOption, multitaskOption);
}

// `found` 0: the file could not be had. Returns 1 when it loaded (and plays).
EMSCRIPTEN_KEEPALIVE int velm_player_load(const uint8_t* data, uint32_t length, int found) {
  return Guarded([&] { return Player().LoadAndPlay({data, length}, found != 0); });
}

EMSCRIPTEN_KEEPALIVE void velm_player_play() { Player().Play(); }
EMSCRIPTEN_KEEPALIVE void velm_player_stop() { Player().Stop(); }
EMSCRIPTEN_KEEPALIVE void velm_player_set_reduce(int on) {
  reduceOption = on != 0;
  Player().SetReduce(reduceOption);
}
EMSCRIPTEN_KEEPALIVE void velm_player_set_multitask(int on) {
  multitaskOption = on != 0;
  Player().SetMultitask(multitaskOption);
}
EMSCRIPTEN_KEEPALIVE void velm_player_set_pause(int on) { Player().SetPause(on != 0); }
EMSCRIPTEN_KEEPALIVE int velm_player_playing() { return Player().playing() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int velm_player_loaded() { return Player().loaded() ? 1 : 0; }

// key: 0 Space, 1 Enter, 2 Escape; -1 releases every key (the page lost the focus).
// `repeat` 1: a press that a held key repeats.
EMSCRIPTEN_KEEPALIVE void velm_player_key(int key, int down, int repeat) {
  if (key < 0 || key > 2) {
    Player().ReleaseAllKeys();
    return;
  }
  Player().SetKey(static_cast<velm::Key>(key), down != 0, repeat != 0);
}

EMSCRIPTEN_KEEPALIVE void velm_player_frame() {
  Guarded([] { Player().Frame(); });
}

// The RGBA bytes of the picture when it changed since the last call, else null.
EMSCRIPTEN_KEEPALIVE const uint8_t* velm_player_picture() {
  return Player().TakePictureChange() ? Player().rgba().data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int velm_player_width() { return Player().width(); }
EMSCRIPTEN_KEEPALIVE int velm_player_height() { return Player().height(); }

// `query`: the page's parameters as a JSON array of [name, value] pairs. Returns the result
// JSON; velm_render_picture() then gives the client area at the end.
EMSCRIPTEN_KEEPALIVE const char* velm_render(const char* query, const uint8_t* data,
                                             uint32_t length, int found) {
  velm::QueryParams params;
  const auto pairs = nlohmann::json::parse(query, nullptr, /*allow_exceptions=*/false);
  if (pairs.is_array()) {
    for (const auto& pair : pairs) {
      if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
        params.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    }
  }
  lastRender = velm::RunWebRender(params, {data, length}, found != 0);
  velm::SurfaceToRgba(lastRender.surface, renderRgba);
  return lastRender.json.c_str();
}

EMSCRIPTEN_KEEPALIVE const uint8_t* velm_render_picture() { return renderRgba.data(); }
EMSCRIPTEN_KEEPALIVE int velm_render_width() { return lastRender.surface.width(); }
EMSCRIPTEN_KEEPALIVE int velm_render_height() { return lastRender.surface.height(); }

}  // extern "C"
