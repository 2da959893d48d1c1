// SPDX-License-Identifier: GPL-3.0-or-later
// File -> Record video...: a short play recorded to a lossless video, decoded again, shows
// in every frame what the window surface held at that frame's time; the command's states,
// its stops, and where the video goes.
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <vector>

#include "media/video_reader.h"
#include "shell/picture_view.h"
#include "shell/video_recorder.h"
#include "shell_fixtures.h"

using namespace velm;
using namespace velm::test;

namespace {

// Scrolls the band picture by a row every 30 ms for 3 s, then waits.
constexpr const char* kRolling = "pal0 d0 =@4,0 [<@4,4000 +@4,40 roll@4 pd0 tc3 ] tc60000 \\";
// Shows the picture for 400 ms and ends.
constexpr const char* kShortShow = "pal0 d0 tc40 \\";

struct Shown {
  uint32_t ms = 0;  // from when on the recorder saw it
  std::vector<uint32_t> pixels;
};

}  // namespace

class RecordingTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TestFolders> folders_;
  std::unique_ptr<QTemporaryDir> videos_;  // a fresh one for each test

  // Where the desktop's user folders say the videos go.
  void PointVideosAt(const QString& folder) {
    QFile dirs(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_VIDEOS_DIR=\"" + folder.toUtf8() + "\"\n");
  }

 private slots:
  void init() {
    folders_ = std::make_unique<TestFolders>();
    videos_ = std::make_unique<QTemporaryDir>();
    PointVideosAt(videos_->filePath("Filme"));
  }
  void cleanup() {
    folders_.reset();
    videos_.reset();
  }

  void recordedFramesAreTheSurfaceAtTheirTimes() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    const QString path = videos_->filePath("play.mkv");
    QString suggested;
    frame.SetVideoDialog([&](QWidget*, const QString& name) {
      suggested = name;
      return path;
    });
    QVERIFY(!frame.recordAction()->isEnabled());  // nothing plays yet
    frame.LoadAndPlay(folders_->files.Write("rolling.qrx", kRolling));
    QVERIFY(frame.playing());
    QVERIFY(frame.recordAction()->isEnabled());

    // Every picture the recorder took, with the surface as it stood then.
    std::vector<Shown> shown;
    uint64_t taken = 0;
    auto note = [&] {
      const VideoRecorder& recorder = *frame.recorder();
      if (recorder.picturesTaken() == taken) return;
      taken = recorder.picturesTaken();
      shown.push_back({recorder.lastPictureMs(), frame.view().surface().pixels()});
    };
    frame.SetStepObserver([&](int) { note(); });
    QElapsedTimer bracket;  // holds the whole recording, however slowly the machine runs
    bracket.start();
    frame.recordAction()->trigger();
    QVERIFY(frame.recording());
    note();  // the picture the recording began with
    QVERIFY(suggested.startsWith(videos_->filePath("Filme/WinVELM/rolling-")));
    QVERIFY(suggested.endsWith(".mp4"));
    QVERIFY(QDir(videos_->filePath("Filme/WinVELM")).exists());
    QVERIFY(frame.findChild<QLabel*>("recordingLine")->text().contains("REC"));

    // Some 25 pictures, one every 30 ms of the play.
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 25, 60'000);
    const uint32_t recordedAtLeastMs = frame.recorder()->elapsedMs();
    QTest::keyClick(&frame, Qt::Key_R, Qt::ControlModifier);  // again: stops
    const qint64 recordedAtMostMs = bracket.elapsed();
    QVERIFY(!frame.recording());
    QVERIFY(frame.playing());
    QTRY_VERIFY_WITH_TIMEOUT(frame.statusLine()->text().contains("Video saved"), 60'000);
    QVERIFY(frame.statusLine()->text().contains(path));
    QVERIFY2(shown.size() > 10, "the picture changed every 30 ms");

    std::string error;
    auto reader = VideoReader::Open(path.toStdString(), error);
    QVERIFY2(reader, error.c_str());
    QCOMPARE(reader->facts().video->codec, std::string("ffv1"));
    QCOMPARE(reader->facts().video->width, 640);
    QCOMPARE(reader->facts().sound->rate, 15600);
    std::size_t frames = 0;
    std::size_t soundSamples = 0;
    QString mismatch;
    error = reader->Decode(
        [&](const DecodedPicture& picture) {
          // Frame i shows what stood at millisecond i * 1000 / 60.
          const auto at = static_cast<uint32_t>(frames * 1000 / 60);
          std::size_t k = 0;
          while (k + 1 < shown.size() && shown[k + 1].ms <= at) ++k;
          const bool same = std::equal(picture.pixels.begin(), picture.pixels.end(),
                                       shown[k].pixels.begin(), shown[k].pixels.end());
          if (!same && mismatch.isEmpty()) {
            mismatch = QStringLiteral("frame %1 (%2 ms)").arg(frames).arg(at);
          }
          ++frames;
        },
        [&](std::span<const int16_t> samples) { soundSamples += samples.size(); });
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // 60 frames a second of the time recorded; the sound (silence here) as long as the
    // pictures.
    QVERIFY2(frames + 1 >= recordedAtLeastMs * 60 / 1000 &&
                 frames <= static_cast<std::size_t>(recordedAtMostMs) * 60 / 1000 + 2,
             qPrintable(QStringLiteral("%1 frames for %2 to %3 ms")
                            .arg(frames)
                            .arg(recordedAtLeastMs)
                            .arg(recordedAtMostMs)));
    QVERIFY(frames * 1000 / 60 >= shown.back().ms);
    const double soundSeconds = soundSamples / 15600.0;
    QVERIFY2(std::abs(soundSeconds - frames / 60.0) < 0.1,
             qPrintable(QString::number(soundSeconds)));
  }

  void recordingEndsWithThePlayOrStop_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("pressStop");
    QTest::newRow("end of play") << kShortShow << false;
    QTest::newRow("Stop") << kRolling << true;
  }
  void recordingEndsWithThePlayOrStop() {
    QFETCH(QString, script);
    QFETCH(bool, pressStop);
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    const QString path = videos_->filePath("short.gif");
    frame.SetVideoDialog([&](QWidget*, const QString&) { return path; });
    frame.LoadAndPlay(folders_->files.Write("play.qrx", script.toStdString()));
    frame.recordAction()->trigger();
    QVERIFY(frame.recording());
    QVERIFY(frame.recordAction()->isChecked());
    if (pressStop) {
      // Once the recording holds a picture after its first one.
      QTRY_VERIFY_WITH_TIMEOUT(frame.recorder()->picturesTaken() > 1, 60'000);
      frame.stopAction()->trigger();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!frame.recording(), 60'000);
    QVERIFY(!frame.recordAction()->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(frame.statusLine()->text().contains("Video saved"), 60'000);
    std::string error;
    auto reader = VideoReader::Open(path.toStdString(), error);
    QVERIFY2(reader, error.c_str());
    QCOMPARE(reader->facts().video->codec, std::string("gif"));
    QVERIFY(!frame.recordAction()->isEnabled());  // the play is over
  }

  void aNameThatNamesNoVideoIsReportedAndLeavesNothing() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    const QString path = videos_->filePath("clip.avi");
    frame.SetVideoDialog([&](QWidget*, const QString&) { return path; });
    frame.LoadAndPlay(folders_->files.Write("rolling.qrx", kRolling));
    frame.recordAction()->trigger();
    QVERIFY(!frame.recording());
    QVERIFY(frame.statusLine()->text().contains(".mp4"));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(videos_->path()).entryList(QDir::Files).size(), 0);
    // A cancelled dialog does nothing.
    frame.SetVideoDialog([](QWidget*, const QString&) { return QString(); });
    frame.recordAction()->trigger();
    QVERIFY(!frame.recording());
  }
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("SDL_AUDIODRIVER", "dummy");
  QTemporaryDir runtime;  // made for its owner alone, as the toolkit wants it
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  QApplication app(argc, argv);
  RecordingTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "recording_test.moc"
