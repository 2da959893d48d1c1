// SPDX-License-Identifier: GPL-3.0-or-later
// File -> Record video...: a short play recorded to a lossless video, decoded again, shows
// in every frame what the window surface held at that frame's time; the command's states,
// its stops, and where the video goes.
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <cmath>
#include <vector>

#include "media/frame_layout.h"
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

// Every picture the recorder takes, with the surface as it stood then.
class PictureLog {
 public:
  explicit PictureLog(CPlayerFrame& frame) : frame_(frame) {
    frame.SetStepObserver([this](int) { Note(); });
  }
  void Note() {
    const VideoRecorder* recorder = frame_.recorder();
    if (recorder == nullptr || recorder->picturesTaken() == taken_) return;
    taken_ = recorder->picturesTaken();
    shown.push_back({recorder->lastPictureMs(), frame_.view().surface().pixels()});
  }
  std::vector<Shown> shown;

 private:
  CPlayerFrame& frame_;
  uint64_t taken_ = 0;
};

// Decodes `path`; every frame must be the picture that stood at its time (frame i at
// i * 1000 / 60 ms) as `compose` makes it. Empty, or what differed.
QString FramesMatch(
    const QString& path, const std::vector<Shown>& shown,
    const std::function<std::vector<uint32_t>(const std::vector<uint32_t>&)>& compose,
    std::size_t& frames) {
  std::string error;
  auto reader = VideoReader::Open(path.toStdString(), error);
  if (!reader) return QString::fromStdString(error);
  QString mismatch;
  frames = 0;
  std::size_t composed = shown.size();
  std::vector<uint32_t> expected;
  error = reader->Decode(
      [&](const DecodedPicture& picture) {
        // Frames are written when the picture changes, each at its own time.
        const auto at = static_cast<uint32_t>(std::lround(picture.seconds * 1000));
        std::size_t k = 0;
        while (k + 1 < shown.size() && shown[k + 1].ms <= at) ++k;
        if (k != composed) {
          expected = compose(shown[k].pixels);
          composed = k;
        }
        if (mismatch.isEmpty() && !std::equal(picture.pixels.begin(), picture.pixels.end(),
                                              expected.begin(), expected.end())) {
          mismatch = QStringLiteral("frame %1 (%2 ms, %3 x %4)")
                         .arg(frames)
                         .arg(at)
                         .arg(picture.width)
                         .arg(picture.height);
        }
        ++frames;
      },
      [](std::span<const int16_t>) {});
  if (!error.empty()) return QString::fromStdString(error);
  return mismatch;
}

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
    QCOMPARE(reader->facts().video->codec, std::string("png"));
    QCOMPARE(reader->facts().video->width, 640);
    QCOMPARE(reader->facts().sound->rate, 15600);
    std::size_t frames = 0;
    std::size_t soundSamples = 0;
    QString mismatch;
    error = reader->Decode(
        [&](const DecodedPicture& picture) {
          // A frame is written when the picture changes, at its time of the 60 a second.
          const auto at = static_cast<uint32_t>(std::lround(picture.seconds * 1000));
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
    // The video lasts the time recorded; the sound (silence here) as long as the pictures.
    const double seconds = reader->facts().seconds;
    QVERIFY2(frames > 10, qPrintable(QString::number(frames)));
    QVERIFY2(seconds * 1000 + 17 >= recordedAtLeastMs && seconds * 1000 <= recordedAtMostMs + 34,
             qPrintable(QStringLiteral("%1 s for %2 to %3 ms")
                            .arg(seconds)
                            .arg(recordedAtLeastMs)
                            .arg(recordedAtMostMs)));
    QVERIFY(seconds * 1000 >= shown.back().ms);
    const double soundSeconds = soundSamples / 15600.0;
    QVERIFY2(std::abs(soundSeconds - seconds) < 0.1, qPrintable(QString::number(soundSeconds)));
  }

  // As shown: the window's 3x and aspect, magnified by the headless render's video rule; the
  // play waits while the dialog is open.
  void asShownRecordsTheWindowsScaleAndAspect() {
    folders_->config.WriteSettings("[VIEW]\nSCALE=3\nASPECT=1\n");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QCOMPARE(frame.windowScale(), 3);
    const QString path = videos_->filePath("shown.mkv");
    bool pausedInDialog = false;
    frame.SetVideoDialog([&](QWidget*, const QString&) {
      pausedInDialog = frame.paused();
      return VideoChoice(path);
    });
    frame.LoadAndPlay(folders_->files.Write("rolling.qrx", kRolling));
    PictureLog log(frame);
    frame.recordAction()->trigger();
    QVERIFY(pausedInDialog);
    QVERIFY(!frame.paused());
    QVERIFY(frame.recording());
    log.Note();
    QTRY_VERIFY_WITH_TIMEOUT(log.shown.size() > 12, 60'000);
    frame.recordAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(frame.statusLine()->text().contains("Video saved"), 60'000);

    const FrameLayout layout = LayoutFor(640, 400, 3, true, true);
    QCOMPARE(layout.width, 1920);
    QCOMPARE(layout.height, 1440);
    std::size_t frames = 0;
    const QString mismatch = FramesMatch(
        path, log.shown,
        [&](const std::vector<uint32_t>& surface) {
          std::vector<uint32_t> composed(static_cast<std::size_t>(layout.width * layout.height));
          ComposeFrame(surface, layout, composed);
          return composed;
        },
        frames);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(frames > 5);
  }

  // From the start: loaded again, the first frame is the scenario's first picture; native
  // 640 x 400 whatever the window's scale; a name without an extension gets ".mp4".
  void fromTheStartBeginsWithTheFirstPicture() {
    folders_->config.WriteSettings("[VIEW]\nSCALE=2\n");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    const QString path = videos_->filePath("again.mkv");
    frame.SetVideoDialog([&](QWidget*, const QString&) {
      VideoChoice choice(path);
      choice.asShown = false;
      choice.fromStart = true;
      return choice;
    });
    std::vector<uint32_t> first;
    frame.SetStepObserver([&](int) {
      if (first.empty()) first = frame.view().surface().pixels();
    });
    frame.LoadAndPlay(folders_->files.Write("rolling.qrx", kRolling));
    // Well into the play: the picture has scrolled.
    QTRY_VERIFY_WITH_TIMEOUT(frame.engine()->state().vars[4] >= 400, 60'000);
    const std::vector<uint32_t> before = frame.view().surface().pixels();
    QVERIFY(before != first);

    PictureLog log(frame);
    frame.recordAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(frame.recording(), 60'000);
    QTRY_VERIFY_WITH_TIMEOUT(log.shown.size() > 5, 60'000);
    frame.recordAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(frame.statusLine()->text().contains("Video saved"), 60'000);
    QVERIFY(log.shown.front().pixels == first);
    std::size_t frames = 0;
    const QString mismatch = FramesMatch(
        path, log.shown, [](const std::vector<uint32_t>& surface) { return surface; }, frames);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // A name without an extension.
    const QString bare = videos_->filePath("bare");
    frame.SetVideoDialog([&](QWidget*, const QString&) { return VideoChoice(bare); });
    frame.recordAction()->trigger();
    QVERIFY(frame.recording());
    frame.recordAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(frame.statusLine()->text().contains("bare.mp4"), 60'000);
    QVERIFY(QFile::exists(bare + ".mp4"));
    QVERIFY(!QFile::exists(bare));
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
    QVERIFY(frame.statusLine()->fullText().contains(".mp4"));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(videos_->path()).entryList(QDir::Files).size(), 0);
    // A cancelled dialog does nothing.
    frame.SetVideoDialog([](QWidget*, const QString&) { return QString(); });
    frame.recordAction()->trigger();
    QVERIFY(!frame.recording());
  }
};

int main(int argc, char** argv) {
  // A screen on which the window fits at 3x with the aspect.
  QTemporaryDir platform;
  QFile config(platform.filePath("screen.json"));
  if (!config.open(QIODevice::WriteOnly)) return 1;
  config.write(
      "{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": 2560, "
      "\"height\": 1600, \"logicalDpi\": 96, \"dpr\": 1}]}");
  config.close();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toUtf8());
  qputenv("SDL_AUDIODRIVER", "dummy");
  QTemporaryDir runtime;  // made for its owner alone, as the toolkit wants it
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  QApplication app(argc, argv);
  RecordingTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "recording_test.moc"
