// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, destruction, reset and the resource tables of the engine.

#include "engine/scenario_engine.h"

#include <algorithm>

namespace velm {

CScenarioEngine::CScenarioEngine(IWindow& window, int16_t reduce, IHost& host,
                                 std::unique_ptr<WaveDevice> device)
    : hwnd(window), host_(host) {
  reduced = reduce;
  waveOut = std::move(device);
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

void CScenarioEngine::SetScript(std::span<const uint8_t> text, uint32_t bodyOffset, uint16_t rate) {
  script.assign(text.begin(), text.end());
  scriptLength = static_cast<uint16_t>(text.size());
  cursor = 0;
  body = bodyOffset;
  tickRate = rate;
}

int CScenarioEngine::AddImage(std::unique_ptr<CImage> image) {
  if (imageCount < 0 || imageCount >= kMaxImages) return -1;
  images[static_cast<std::size_t>(imageCount)] = std::move(image);
  return imageCount++;
}

int CScenarioEngine::AddColorSet(std::unique_ptr<CColorSet> colorSet) {
  if (paletteCount < 0 || paletteCount >= kMaxPalettes) return -1;
  palettes[static_cast<std::size_t>(paletteCount)] = std::move(colorSet);
  return paletteCount++;
}

int CScenarioEngine::AddSound(std::span<const uint8_t> data, uint8_t type) {
  if (soundCount < 0 || soundCount >= kMaxSounds) return -1;
  sounds[static_cast<std::size_t>(soundCount)] =
      std::make_unique<CSoundClip>(data, type, waveOut.get());
  return soundCount++;
}

PaletteHandle CScenarioEngine::CurrentPaletteHandle() const {
  if (idle != 0) return nullptr;
  // A currentPalette that names no loaded colour set gives no palette.
  if (currentPalette < 0 || currentPalette >= paletteCount) return nullptr;
  const auto& colorSet = palettes[static_cast<std::size_t>(currentPalette)];
  return colorSet ? colorSet->palette : nullptr;
}

}  // namespace velm
