// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/web_host.h"

#include <emscripten.h>

#include <cmath>

extern "C" {
void velm_page_beep();
void velm_page_message(const char* text, const char* caption);
double velm_page_now_ms();
}

namespace velm {

// The page's clock, which stands still while the page is paused.
double PageNowMs() { return velm_page_now_ms(); }

WebHost::WebHost() : random_(TimeGetTime()) {}

uint32_t WebHost::TimeGetTime() {
  // Wraps at 2^32 milliseconds, as the desktop clock does.
  const double ms = tickTimeMs_ >= 0 ? tickTimeMs_ : PageNowMs();
  return static_cast<uint32_t>(static_cast<uint64_t>(std::floor(ms)));
}

void WebHost::MessageBeep() { velm_page_beep(); }

void WebHost::MessageBox(std::string_view text, std::string_view caption) {
  const std::string textZ(text);
  const std::string captionZ(caption);
  velm_page_message(textZ.c_str(), captionZ.c_str());
}

}  // namespace velm
