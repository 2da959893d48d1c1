// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine's view of the outside world: the host (clock, keys, beep, message boxes,
// random numbers) and the window that shows the picture.

#include <cstdint>
#include <string_view>

#include "graphics/surface.h"

namespace velm {

enum class Key { Space, Enter, Escape };

// The generator of the C library's classic contract: values 0 to 32767.
class RandomGenerator {
 public:
  explicit RandomGenerator(uint32_t seed = 1) : next_(seed) {}
  void Seed(uint32_t seed) { next_ = seed; }
  int32_t Next() {
    next_ = next_ * 1103515245u + 12345u;
    return static_cast<int32_t>((next_ / 65536u) % 32768u);
  }

 private:
  uint32_t next_;
};

class IHost {
 public:
  virtual ~IHost() = default;
  // Milliseconds, unsigned 32-bit, wrapping.
  virtual uint32_t TimeGetTime() = 0;
  // Whether the key is held down at the moment of asking.
  virtual bool IsKeyDown(Key key) = 0;
  // The standard beep.
  virtual void MessageBeep() = 0;
  // A modal message box with the error icon and an OK button.
  virtual void MessageBox(std::string_view text, std::string_view caption) = 0;
  // The next pseudo-random number, 0 to 32767.
  virtual int32_t Rand() = 0;
};

struct ClientSize {
  int32_t width = 0;
  int32_t height = 0;
};

// What the engine's window handle stands for.
class IWindow {
 public:
  virtual ~IWindow() = default;
  virtual ClientSize GetClientSize() const = 0;
  // Marks the whole client area for repainting, erasing the background when asked.
  virtual void Invalidate(bool erase) = 0;
  // Runs a pending repaint now (erase if asked, then present again).
  virtual void UpdateNow() = 0;
  // The window's content, client-area sized; Present draws into it.
  virtual Surface& surface() = 0;
  // Called after Present wrote into the surface, so the toolkit can show it at its next
  // repaint. The default does nothing.
  virtual void SurfaceChanged() {}
  // Whether anything looks at the surface's pixels. When nothing does (a render without
  // picture outputs), presenting and erasing leave them alone; everything else about a
  // presentation stays as it is.
  virtual bool PixelsSeen() const { return true; }
};

}  // namespace velm
