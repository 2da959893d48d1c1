// The settings file: where it lives, how values are read, what is written at close.
#include <QAction>
#include <QMenu>
#include <QSettings>

#include "shell/picture_view.h"
#include "shell/player_settings.h"
#include "shell_fixtures.h"

using namespace velm;
using namespace velm::test;

namespace {

QString ValueIn(const QString& path, const char* key) {
  return QSettings(path, QSettings::IniFormat).value(key).toString();
}

}  // namespace

class SettingsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempConfigHome> config_;

 private slots:
  void init() { config_ = std::make_unique<TempConfigHome>(); }
  void cleanup() { config_.reset(); }

  void fileLivesUnderTheConfigHome() {
    QCOMPARE(SettingsFilePath(), config_->settingsPath());
    qputenv("XDG_CONFIG_HOME", "relative/dir");  // not absolute: ignored
    QCOMPARE(SettingsFilePath(), QDir::homePath() + "/.config/WinVELM/VELM32.INI");
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(SettingsFilePath(), QDir::homePath() + "/.config/WinVELM/VELM32.INI");
  }

  void valuesAreReadAsTheProfileServiceReadsThem_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "5" << true << 5;
    QTest::newRow("negative") << "-12" << true << -12;
    QTest::newRow("plus sign") << "+4" << true << 4;
    QTest::newRow("blanks around") << "  7 " << true << 7;
    QTest::newRow("text after the digits") << "12abc" << true << 12;
    QTest::newRow("words") << "yes" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("two signs") << "+-3" << false << 0;
    QTest::newRow("beyond 32 bits") << "99999999999" << false << 0;
  }
  void valuesAreReadAsTheProfileServiceReadsThem() {
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(int, value);
    const std::optional<int32_t> read = ParseProfileInt(text);
    QCOMPARE(read.has_value(), isNumber);
    if (isNumber) QCOMPARE(*read, value);
  }

  void missingFileGivesTheDefaults() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QCOMPARE(frame.reduce(), 0);
    QCOMPARE(frame.multitask(), 1);
    QCOMPARE(frame.view().size(), QSize(640, 400));
    emit frame.optionsMenu()->aboutToShow();
    QVERIFY(!frame.reduceAction()->isChecked());
    QVERIFY(frame.multitaskAction()->isChecked());
  }

  void valuesThatAreNotNumbersGiveTheDefaults() {
    config_->WriteSettings("[OPTIONS]\nREDUCE=on\nMULTITASK=off\n[WINDOW]\nLEFT=x\nTOP=\n");
    const PlayerSettings settings = ReadSettings(config_->settingsPath());
    QCOMPARE(settings.reduce, 0);
    QCOMPARE(settings.multitask, 1);
    QVERIFY(!settings.left.has_value());
    QVERIFY(!settings.top.has_value());
  }

  void reduceFiveIsKeptAndWrittenBackAtClose() {
    config_->WriteSettings("[OPTIONS]\nREDUCE=5\nMULTITASK=1\n");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QCOMPARE(frame.reduce(), 5);
    QCOMPARE(frame.engine()->reduced, 1);
    QCOMPARE(frame.view().size(), QSize(320, 200));
    emit frame.optionsMenu()->aboutToShow();
    QVERIFY(frame.reduceAction()->isChecked());
    window.Close();
    QCOMPARE(ValueIn(config_->settingsPath(), "OPTIONS/REDUCE"), "5");
    QCOMPARE(ValueIn(config_->settingsPath(), "OPTIONS/MULTITASK"), "1");
  }

  void toggledOptionsAreWrittenAsOneOrZero() {
    config_->WriteSettings("[OPTIONS]\nREDUCE=5\nMULTITASK=7\n");
    PlayerWindow window;
    window.frame->reduceAction()->trigger();
    window.frame->multitaskAction()->trigger();
    window.Close();
    QCOMPARE(ValueIn(config_->settingsPath(), "OPTIONS/REDUCE"), "0");
    QCOMPARE(ValueIn(config_->settingsPath(), "OPTIONS/MULTITASK"), "0");
  }

  void storedPositionPlacesTheWindowAndCloseWritesWhereItIs() {
    config_->WriteSettings("[WINDOW]\nLEFT=40\nTOP=-30\n");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(frame.pos(), QPoint(40, -30));
    frame.move(120, 90);
    window.Close();
    QCOMPARE(ValueIn(config_->settingsPath(), "WINDOW/LEFT"), "120");
    QCOMPARE(ValueIn(config_->settingsPath(), "WINDOW/TOP"), "90");
  }

  void closingWhileMinimisedKeepsTheStoredPosition() {
    config_->WriteSettings("[OPTIONS]\nREDUCE=0\n[WINDOW]\nLEFT=40\nTOP=30\n");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.reduceAction()->trigger();  // moves the window: centred at half size
    frame.showMinimized();
    QVERIFY(QTest::qWaitFor([&] { return frame.isMinimized(); }, 2000));
    window.Close();
    QCOMPARE(ValueIn(config_->settingsPath(), "OPTIONS/REDUCE"), "1");
    QCOMPARE(ValueIn(config_->settingsPath(), "WINDOW/LEFT"), "40");
    QCOMPARE(ValueIn(config_->settingsPath(), "WINDOW/TOP"), "30");
  }
};

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
