// SPDX-License-Identifier: GPL-3.0-or-later
// An exception that escapes an event handler of the player ends its event loop with a message
// and exit status 1, not in an abort.
#include <QTimer>
#include <QtTest>
#include <stdexcept>

#include "shell/player_app.h"

class GuardedApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void anEscapedExceptionEndsTheLoopWithStatusOne() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "winvelm";
    char* argv[] = {name, nullptr};
    velm::GuardedApplication application(argc, argv);
    bool handled = false;
    QTimer::singleShot(0, &application, [&] {
      handled = true;
      throw std::runtime_error("the table has no such row");
    });
    // Only a loop the exception did not end reaches this.
    QTimer::singleShot(60'000, &application, [] { QCoreApplication::exit(99); });
    const int status = QCoreApplication::exec();
    QVERIFY(handled);
    QCOMPARE(status, 1);
  }
};

QTEST_APPLESS_MAIN(GuardedApplicationTest)
#include "guarded_application_test.moc"
