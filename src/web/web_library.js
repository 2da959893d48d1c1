// SPDX-License-Identifier: GPL-3.0-or-later
// What the C++ side of the browser player calls in the page. The page hands these objects to
// createVelm: `velmAudio` (the sound output) and `velmPage` (messages and the beep). A fault
// in the page is reported on the console and never thrown back into the engine.
function velmCallPage(call, fallback) {
  try {
    return call();
  } catch (e) {
    console.error('velm:', e);
    return fallback;
  }
}

mergeInto(LibraryManager.library, {
  $velmCallPage: velmCallPage,
  velm_audio_clock_ms__deps: ['$velmCallPage'],
  velm_audio_clock_ms: function () {
    return velmCallPage(() => Module['velmAudio'].clockMs(), performance.now());
  },
  velm_audio_play__deps: ['$velmCallPage'],
  velm_audio_play: function (data, length, rate, playCount, startMs) {
    velmCallPage(() => Module['velmAudio'].play(HEAPU8.subarray(data, data + length), data, rate,
                                                playCount, startMs));
  },
  velm_audio_stop__deps: ['$velmCallPage'],
  velm_audio_stop: function () {
    velmCallPage(() => Module['velmAudio'].stopAll());
  },
  velm_audio_forget__deps: ['$velmCallPage'],
  velm_audio_forget: function (data) {
    velmCallPage(() => Module['velmAudio'].forget(data));
  },
  velm_page_beep__deps: ['$velmCallPage'],
  velm_page_beep: function () {
    velmCallPage(() => Module['velmPage'].beep());
  },
  velm_page_now_ms__deps: ['$velmCallPage'],
  velm_page_now_ms: function () {
    const page = Module['velmPage'];
    return page && page.nowMs ? velmCallPage(() => page.nowMs(), performance.now()) : performance.now();
  },
  velm_page_message__deps: ['$velmCallPage'],
  velm_page_message: function (text, caption) {
    velmCallPage(() => Module['velmPage'].message(UTF8ToString(caption), UTF8ToString(text)));
  },
});
