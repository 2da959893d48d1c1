// SPDX-License-Identifier: GPL-3.0-or-later
// What the C++ side of the browser player calls in the page. The page hands these objects to
// createVelm: `velmAudio` (the sound output) and `velmPage` (messages and the beep).
mergeInto(LibraryManager.library, {
  velm_audio_clock_ms: function () {
    return Module['velmAudio'].clockMs();
  },
  velm_audio_play: function (data, length, rate, playCount, startMs) {
    Module['velmAudio'].play(HEAPU8.subarray(data, data + length), data, rate, playCount, startMs);
  },
  velm_audio_stop: function () {
    Module['velmAudio'].stopAll();
  },
  velm_audio_forget: function (data) {
    Module['velmAudio'].forget(data);
  },
  velm_page_beep: function () {
    Module['velmPage'].beep();
  },
  velm_page_message: function (text, caption) {
    Module['velmPage'].message(UTF8ToString(caption), UTF8ToString(text));
  },
});
