// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The script keys pressed and released in any widget of the main window, into the host's key
// state; the state is cleared when the window loses the focus.

#include <QObject>
#include <functional>

namespace velm {

class KeyState;

class KeyTracker : public QObject {
  Q_OBJECT

 public:
  // Watches the application's events for `window`; `escapePressed` is told of every press
  // of Escape, after the key state has it.
  KeyTracker(QWidget& window, KeyState& keys, std::function<void()> escapePressed);
  ~KeyTracker() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Track(QEvent* event);

  QWidget& window_;
  KeyState& keys_;
  std::function<void()> escapePressed_;
};

}  // namespace velm
