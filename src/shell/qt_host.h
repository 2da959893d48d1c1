#pragma once
// The player's host: the steady millisecond clock, the keys held in the main window, the
// desktop's beep, modal error boxes and the script's random generator.

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "engine/host.h"
#include "shell/key_state.h"

namespace velm {

class QtHost : public IHost {
 public:
  QtHost();

  uint32_t TimeGetTime() override;
  bool IsKeyDown(Key key) override { return keys.IsDown(key); }
  void MessageBeep() override;
  void MessageBox(std::string_view text, std::string_view caption) override;
  int32_t Rand() override { return random_.Next(); }

  void Seed(uint32_t seed) { random_.Seed(seed); }
  // The window that owns the message boxes.
  void SetOwner(QWidget* owner) { owner_ = owner; }

  KeyState keys;

 private:
  QElapsedTimer clock_;
  uint32_t clockOrigin_ = 0;
  RandomGenerator random_;
  QPointer<QWidget> owner_;
};

}  // namespace velm
