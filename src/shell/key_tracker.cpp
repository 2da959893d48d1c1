// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/key_tracker.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "shell/key_state.h"

namespace velm {

// Feeds the key state from an event filter on the whole application, so a key counts whichever
// widget of the window receives it. Track sorts out presses and releases, and the destructor takes
// the filter off again.
KeyTracker::KeyTracker(QWidget& window, KeyState& keys, std::function<void()> escapePressed)
    : window_(window), keys_(keys), escapePressed_(std::move(escapePressed)) {
  qApp->installEventFilter(this);
}

KeyTracker::~KeyTracker() { qApp->removeEventFilter(this); }

bool KeyTracker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == &window_) {
      Track(event);
    }
  } else if (event->type() == QEvent::WindowDeactivate && watched == &window_) {
    // The release of a key held now may go to another window, which would leave it down here for
    // good.
    keys_.Clear();
  }
  return QObject::eventFilter(watched, event);
}

void KeyTracker::Track(QEvent* event) {
  const auto* keyEvent = static_cast<QKeyEvent*>(event);
  const std::optional<Key> key = ScriptKeyFor(keyEvent->key());
  if (!key) return;
  if (event->type() == QEvent::KeyPress) {
    keys_.Press(*key, keyEvent->isAutoRepeat());
    if (*key == Key::Escape) escapePressed_();
  } else if (!keyEvent->isAutoRepeat()) {
    // Auto-repeat sends releases while the key is still held; they are skipped.
    keys_.Release(*key);
  }
}

}  // namespace velm
