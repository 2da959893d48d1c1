// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, destruction, reset and the resource tables of the engine.

#include "engine/scenario_engine.h"

#include <algorithm>

namespace velm {

CScenarioEngine::CScenarioEngine(IWindow& window, int16_t reduce, IHost& host,
                                 std::unique_ptr<WaveDevice> device)
    : hwnd(window), reduced(reduce), waveOut(std::move(device)), host_(host) {
  // A page that cannot be created stays missing (nullptr): the engine keeps working and
  // every writer of a page checks for it.
  for (std::size_t i = 0; i < pageBitmap.size(); ++i) {
    pageBitmap[i] = CreatePage(kPageWidth, kPictureRows);
    pageBits[i] = pageBitmap[i] ? pageBitmap[i]->bits().data() : nullptr;
  }
  idle = 1;
  currentSound = -1;
  // A device that fails to open is kept; its calls then fail harmlessly.
  if (waveOut) waveOut->Open(kFixedWaveFormat);
}

CScenarioEngine::~CScenarioEngine() {
  // Clips reset the device and withdraw their headers, so they go before the device closes.
  DiscardScenario();
  if (waveOut) waveOut->Close();
  for (std::size_t i = 0; i < pageBitmap.size(); ++i) {
    pageBitmap[i].reset();
    pageBits[i] = nullptr;
  }
}

void CScenarioEngine::DiscardScenario() {
  script.clear();
  script.shrink_to_fit();
  scriptLength = 0;
  labelIndex.clear();
  smallLabelEnds.clear();
  labelIndexBuilt = false;
  cursor = 0;
  body = 0;
  for (int i = 0; i < imageCount; ++i) images[static_cast<std::size_t>(i)].reset();
  for (int i = 0; i < paletteCount; ++i) palettes[static_cast<std::size_t>(i)].reset();
  for (int i = 0; i < soundCount; ++i) sounds[static_cast<std::size_t>(i)].reset();
  imageCount = 0;
  expandedImageBytes = 0;
  imagesOverBudget.clear();
  paletteCount = 0;
  soundCount = 0;
  idle = 1;
  currentSound = -1;
}

void CScenarioEngine::Reset() {
  IndexLabels();
  maskRect = {0, 0, kPageWidth, kPictureRows};
  cursor = body;
  displayPage = 0;
  writePage = 0;
  callDepth = 0;
  loopDepth = 0;
  timeBase = 0;
  scroll = 0;
  idle = 1;
  timedWait = 0;
  blitMode = 0;
  displayOn = 1;
  for (auto& page : pageBitmap) {
    if (page) ClearPage(page->bits());
  }
  std::fill_n(vars.begin(), kFirstRegister, int16_t{0});
  hwnd.Invalidate(false);
}

void CScenarioEngine::StopSound() {
  if (waveOut) waveOut->Reset();
}

PaletteHandle CScenarioEngine::CurrentPaletteHandle() const {
  if (idle != 0) return nullptr;
  // A currentPalette that names no loaded colour set gives no palette.
  if (currentPalette < 0 || currentPalette >= paletteCount) return nullptr;
  const auto& colorSet = palettes[static_cast<std::size_t>(currentPalette)];
  return colorSet ? colorSet->palette : nullptr;
}

}  // namespace velm
