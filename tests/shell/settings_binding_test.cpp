// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of a run: an option that the command line set is written back as it was stored,
// until the user chooses it in the menu.
#include <QtTest>

#include "shell/settings_binding.h"
#include "shell_fixtures.h"

using namespace velm;
using namespace velm::test;

Q_DECLARE_METATYPE(SettingsBinding::Option)

namespace {

// The stored file of every case: each option has a value that no toggle gives.
const QByteArray kStored = "[OPTIONS]\nREDUCE=5\nMULTITASK=7\n[VIEW]\nSCALE=2\n";

// The values of the run: every option differs from the stored one.
PlayerSettings ValuesOfTheRun(const PlayerSettings& stored) {
  PlayerSettings now = stored;
  now.reduce = 0;
  now.multitask = 0;
  now.view.scale = 3;
  return now;
}

int WrittenValue(const PlayerSettings& written, SettingsBinding::Option option) {
  switch (option) {
    case SettingsBinding::Option::Reduce: return written.reduce;
    case SettingsBinding::Option::Multitask: return written.multitask;
    case SettingsBinding::Option::Scale: return written.view.scale;
    case SettingsBinding::Option::kCount: break;
  }
  return -1;
}

}  // namespace

class SettingsBindingTest : public QObject {
  Q_OBJECT

 private slots:
  void writtenValueFollowsWhoSetTheOption_data() {
    QTest::addColumn<SettingsBinding::Option>("option");
    QTest::addColumn<bool>("forThisRun");
    QTest::addColumn<bool>("chosenAfterwards");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("ofTheRun");
    using O = SettingsBinding::Option;
    QTest::newRow("reduce of the run") << O::Reduce << false << false << 5 << 0;
    QTest::newRow("reduce of the command line") << O::Reduce << true << false << 5 << 0;
    QTest::newRow("reduce chosen after the command line") << O::Reduce << true << true << 5 << 0;
    QTest::newRow("multitask of the run") << O::Multitask << false << false << 7 << 0;
    QTest::newRow("multitask of the command line") << O::Multitask << true << false << 7 << 0;
    QTest::newRow("multitask chosen after the command line")
        << O::Multitask << true << true << 7 << 0;
    QTest::newRow("scale of the run") << O::Scale << false << false << 2 << 3;
    QTest::newRow("scale of the command line") << O::Scale << true << false << 2 << 3;
    QTest::newRow("scale chosen after the command line") << O::Scale << true << true << 2 << 3;
  }

  void writtenValueFollowsWhoSetTheOption() {
    QFETCH(SettingsBinding::Option, option);
    QFETCH(bool, forThisRun);
    QFETCH(bool, chosenAfterwards);
    QFETCH(int, stored);
    QFETCH(int, ofTheRun);
    TempConfigHome config;
    config.WriteSettings(kStored);
    SettingsBinding binding;
    QCOMPARE(WrittenValue(binding.stored(), option), stored);
    // The other options are set by the command line throughout: they keep their stored values.
    for (const auto other : {SettingsBinding::Option::Reduce, SettingsBinding::Option::Multitask,
                             SettingsBinding::Option::Scale}) {
      if (other != option) binding.SetForThisRun(other);
    }
    if (forThisRun) binding.SetForThisRun(option);
    if (chosenAfterwards) binding.ChosenByUser(option);
    binding.Write(ValuesOfTheRun(binding.stored()), std::nullopt);

    const PlayerSettings written = ReadSettings(config.settingsPath());
    const bool ofTheCommandLine = forThisRun && !chosenAfterwards;
    QCOMPARE(WrittenValue(written, option), ofTheCommandLine ? stored : ofTheRun);
    for (const auto other : {SettingsBinding::Option::Reduce, SettingsBinding::Option::Multitask,
                             SettingsBinding::Option::Scale}) {
      if (other != option) {
        QCOMPARE(WrittenValue(written, other), WrittenValue(binding.stored(), other));
      }
    }
  }
};

QTEST_GUILESS_MAIN(SettingsBindingTest)
#include "settings_binding_test.moc"
