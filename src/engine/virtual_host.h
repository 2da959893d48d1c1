// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A host and a window without a screen: a settable clock, scripted keys, a beep counter,
// a recorder of message boxes and an off-screen surface. Used by the tests and by `velm`.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/host.h"

namespace velm {

class VirtualHost : public IHost {
 public:
  struct Message {
    std::string text;
    std::string caption;
    friend bool operator==(const Message&, const Message&) = default;
  };
  // Holds a key from `from` up to, not including, `to` (virtual milliseconds).
  struct KeyHold {
    Key key;
    uint32_t from;
    uint32_t to;
  };

  explicit VirtualHost(uint32_t seed = 1) : random_(seed) {}

  uint32_t TimeGetTime() override { return now; }
  bool IsKeyDown(Key key) override;
  void MessageBeep() override { ++beeps; }
  void MessageBox(std::string_view text, std::string_view caption) override {
    messages.push_back({std::string(text), std::string(caption)});
  }
  int32_t Rand() override { return random_.Next(); }
  void Seed(uint32_t seed) { random_.Seed(seed); }

  // Keys held now, independent of the schedule.
  void Press(Key key) { held_[Index(key)] = true; }
  void Release(Key key) { held_[Index(key)] = false; }
  void Hold(Key key, uint32_t from, uint32_t to) { schedule.push_back({key, from, to}); }

  uint32_t now = 0;
  int beeps = 0;
  std::vector<Message> messages;
  std::vector<KeyHold> schedule;

 private:
  static std::size_t Index(Key key) { return static_cast<std::size_t>(key); }
  RandomGenerator random_;
  bool held_[3] = {false, false, false};
};

class VirtualWindow : public IWindow {
 public:
  explicit VirtualWindow(int32_t width = 640, int32_t height = 400) { Resize(width, height); }

  void Resize(int32_t width, int32_t height) {
    size_ = {width, height};
    surface_.Resize(width, height);
  }
  ClientSize GetClientSize() const override { return size_; }
  void Invalidate(bool erase) override {
    paintPending = true;
    erasePending = erasePending || erase;
    ++invalidations;
  }
  void UpdateNow() override { RunPendingPaint(); }
  Surface& surface() override { return surface_; }
  void SurfaceChanged() override { ++presents; }
  bool PixelsSeen() const override { return pixelsSeen; }

  // The paint handler: erase to black if asked, then present again (set by the owner).
  std::function<void()> onPaint;
  // Runs the paint that an invalidation left pending, as the toolkit would at its next repaint.
  void RunPendingPaint();

  // False when no one reads the surface: presentations and erasing then leave it as it is.
  bool pixelsSeen = true;
  bool paintPending = false;
  bool erasePending = false;
  int invalidations = 0;
  int presents = 0;
  int paints = 0;

 private:
  ClientSize size_;
  Surface surface_;
};

}  // namespace velm
