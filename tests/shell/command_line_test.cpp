// SPDX-License-Identifier: GPL-3.0-or-later
// The player's command line: options, the file, and what is refused.
#include <QtTest>

#include "shell/command_line.h"

using namespace velm;
using Action = PlayerCommandLine::Action;

// The data tables below store an Action in a column and fetch it back by type, which goes through
// Qt's meta-type system, so the enum has to be declared to it.
Q_DECLARE_METATYPE(PlayerCommandLine::Action)

class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives the arguments without the program name, then the expected action, file and two
  // flags. On Error rows the file and flag columns are placeholders: the test returns before it
  // compares them.
  void argumentsAreRead_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("reduce");
    QTest::addColumn<bool>("noMultitask");
    QTest::newRow("nothing") << QStringList{} << Action::Play << "" << false << false;
    QTest::newRow("a file") << QStringList{"demo.QRX"} << Action::Play << "demo.QRX" << false
                            << false;
    QTest::newRow("further files are left out")
        << QStringList{"a.qrx", "b.qrx"} << Action::Play << "a.qrx" << false << false;
    QTest::newRow("options before the file") << QStringList{"--reduce", "--no-multitask", "a.qrx"}
                                             << Action::Play << "a.qrx" << true << true;
    QTest::newRow("options after the file")
        << QStringList{"a.qrx", "--no-multitask"} << Action::Play << "a.qrx" << false << true;
    QTest::newRow("--help") << QStringList{"--help"} << Action::ShowHelp << "" << false << false;
    QTest::newRow("-h") << QStringList{"-h"} << Action::ShowHelp << "" << false << false;
    // Help wins over playing, yet the file is still read: the action is ShowHelp while file holds
    // "a.qrx".
    QTest::newRow("--help with a file opens nothing")
        << QStringList{"a.qrx", "--help"} << Action::ShowHelp << "a.qrx" << false << false;
    QTest::newRow("--version") << QStringList{"--version"} << Action::ShowVersion << "" << false
                               << false;
    // "--" ends the options, so the word after it is taken as a file name even though it is
    // spelled like one of them.
    QTest::newRow("a file called --help after --")
        << QStringList{"--", "--help"} << Action::Play << "--help" << false << false;
    QTest::newRow("a file called -") << QStringList{"-"} << Action::Play << "-" << false << false;
    QTest::newRow("unknown option")
        << QStringList{"--bogus", "a.qrx"} << Action::Error << "a.qrx" << false << false;
    QTest::newRow("unknown short option")
        << QStringList{"-x"} << Action::Error << "" << false << false;
    QTest::newRow("a value on a flag")
        << QStringList{"--reduce=1"} << Action::Error << "" << false << false;
  }
  void argumentsAreRead() {
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(QString, file);
    QFETCH(bool, reduce);
    QFETCH(bool, noMultitask);
    const PlayerCommandLine line = ParsePlayerCommandLine(QStringList{"winvelm"} + arguments);
    QCOMPARE(line.action, action);
    // No row of this table gives --scale or --fullscreen, so these are the defaults. They stand
    // before the Error branch and therefore hold for refused lines too.
    QCOMPARE(line.scale, 0);
    QVERIFY(!line.fullScreen);
    if (action == Action::Error) {
      QVERIFY(!line.error.isEmpty());
      return;
    }
    QCOMPARE(line.file, file);
    // The expected leftOut is worked out from the arguments instead of a column: {"a.qrx",
    // "b.qrx"} must give file "a.qrx" and leftOut {"b.qrx"}, and the other rows an empty list.
    const bool further = arguments.contains("b.qrx") && action == Action::Play;
    QCOMPARE(line.leftOut, further ? QStringList{"b.qrx"} : QStringList{});
    QCOMPARE(line.reduce, reduce);
    QCOMPARE(line.noMultitask, noMultitask);
  }

  // A scale of 0 in the column means that none was asked. The rows accept 1, 3 and 4 and refuse 0
  // and 5, so an explicit 0 is an error and not a way to ask for the default.
  void viewOptionsAreRead_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("refused");
    QTest::newRow("--scale N") << QStringList{"--scale", "3", "a.qrx"} << 3 << false << false;
    QTest::newRow("--scale=N") << QStringList{"--scale=4"} << 4 << false << false;
    QTest::newRow("--fullscreen") << QStringList{"a.qrx", "--fullscreen"} << 0 << true << false;
    QTest::newRow("both") << QStringList{"--fullscreen", "--scale=1"} << 1 << true << false;
    QTest::newRow("scale 0") << QStringList{"--scale=0"} << 0 << false << true;
    QTest::newRow("scale 5") << QStringList{"--scale", "5"} << 0 << false << true;
    // The whole value must be a number; reading the leading 2 and dropping the rest would fail
    // this row.
    QTest::newRow("scale text") << QStringList{"--scale=2x"} << 0 << false << true;
    QTest::newRow("scale without a value") << QStringList{"--scale"} << 0 << false << true;
    QTest::newRow("a value on --fullscreen") << QStringList{"--fullscreen=1"} << 0 << false << true;
  }
  void viewOptionsAreRead() {
    QFETCH(QStringList, arguments);
    QFETCH(int, scale);
    QFETCH(bool, fullScreen);
    QFETCH(bool, refused);
    const PlayerCommandLine line = ParsePlayerCommandLine(QStringList{"winvelm"} + arguments);
    // Compared both ways: a refused row must give Error, and an accepted row must not.
    QCOMPARE(line.action == Action::Error, refused);
    if (refused) {
      QVERIFY(!line.error.isEmpty());
      return;
    }
    QCOMPARE(line.scale, scale);
    QCOMPARE(line.fullScreen, fullScreen);
  }

  void helpNamesEveryOptionAndVersionTheProject() {
    const QString help = PlayerHelpText();
    QVERIFY(help.startsWith("Usage: winvelm [options] [FILE]\n"));
    for (const char* option :
         {"--help", "--version", "--reduce", "--no-multitask", "--scale", "--fullscreen", "FILE"}) {
      QVERIFY2(help.contains(QLatin1String(option)), option);
    }
    // The version macro has to be a string literal, since it is joined to its neighbours at
    // compile time.
    QCOMPARE(PlayerVersionText(), QStringLiteral("winvelm " VELM_PROJECT_VERSION "\n"));
  }
};

// Parsing needs no window, so the test runs without a GUI application and without a display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
