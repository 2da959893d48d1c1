// SPDX-License-Identifier: GPL-3.0-or-later
// The keys that scripts poll: held keys, taps between two questions, and what a new play
// forgets.
#include <QtTest>

#include "shell/key_state.h"

using namespace velm;

class KeyStateTest : public QObject {
  Q_OBJECT

 private slots:
  // Each event is one letter: p press, r release, a auto-repeated press, c focus loss,
  // t tap (press and release at once), f a play starts; ? asks and notes the answer.
  void answersFollowTheEvents_data() {
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("answers");
    QTest::newRow("held") << "p??r?"
                          << "110";
    QTest::newRow("a tap between two questions counts once") << "pr??"
                                                             << "10";
    QTest::newRow("a tap survives a focus loss") << "prc??"
                                                 << "10";
    QTest::newRow("a held key does not survive one") << "p?c?"
                                                     << "10";
    QTest::newRow("a tap before the play does not count in it") << "prf?"
                                                                << "0";
    QTest::newRow("a key held when the play starts does") << "pf?r?"
                                                          << "10";
    QTest::newRow("repeats of a held key are no taps") << "p?aaar?"
                                                       << "10";
    QTest::newRow("repeats after the question") << "p?ar?"
                                                << "10";
    QTest::newRow("a tap made for a close request") << "t??"
                                                    << "10";
  }
  void answersFollowTheEvents() {
    QFETCH(QString, events);
    QFETCH(QString, answers);
    KeyState keys;
    QString got;
    for (const QChar event : events) {
      switch (event.toLatin1()) {
        case 'p': keys.Press(Key::Escape); break;
        case 'a': keys.Press(Key::Escape, true); break;
        case 'r': keys.Release(Key::Escape); break;
        case 'c': keys.Clear(); break;
        case 't': keys.Tap(Key::Escape); break;
        case 'f': keys.ForgetTaps(); break;
        case '?': got += keys.IsDown(Key::Escape) ? '1' : '0'; break;
      }
    }
    QCOMPARE(got, answers);
    QVERIFY(!keys.IsDown(Key::Space));  // other keys are untouched
  }
};

QTEST_GUILESS_MAIN(KeyStateTest)
#include "key_state_test.moc"
