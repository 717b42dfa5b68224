#include "app/Headless.h"

#include <sys/stat.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>

#include <gtest/gtest.h>

#include "MisbehavingHttpServer.h"
#include "TestVideo.h"

namespace {

struct RunResult {
  int code = -1;
  QStringList out, err;
};

QStringList ReadAll(std::FILE* f) {
  std::rewind(f);
  QByteArray bytes;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    bytes.append(buf, static_cast<qsizetype>(n));
  std::fclose(f);
  return QString::fromUtf8(bytes).split('\n', Qt::SkipEmptyParts);
}

RunResult RunWith(ProgramOptions o, const THeadlessTuning& tuning = {}) {
  o.headless = true;
  o.source.paced = false;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  RunResult r;
  // A run that hangs fails its test instead of stopping the suite: a stop signal ends it (with 0)
  // after a bound far above what any run here needs.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { std::raise(SIGTERM); });
  guard.start(60000);
  r.code = RunHeadless(o, out, err, tuning);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

// The program's own lines on stderr (toasts and Qt's messages left out).
QStringList ProgramLines(const QStringList& err) {
  return err.filter(QRegularExpression("^QxVovoriRerur: "));
}

QByteArray RandomBytes(int n) {
  QByteArray bytes(n, '\0');
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

// Streams here fail after this long without a frame (the program's own limit is 10 s).
constexpr int kTestStallMs = 1500;

}  // namespace

TEST(Headless, DemoArmedPrintsOneLinePerFrameAndAlarms) {
  ProgramOptions o;
  o.source.kind = SourceSpec::Kind::Demo;
  o.frames = 120;
  o.alarm.AlarmOn = true;
  const RunResult r = RunWith(o);
  ASSERT_EQ(r.code, 0) << r.err.join('\n').toStdString();
  const QRegularExpression stats("^(\\d+)( : F\\d+)?( : D\\d+)\\tT:\\d+$");
  int lines = 0, alarms = 0;
  for (const QString& line : r.out) {
    if (line.startsWith("ALARM ")) {
      ++alarms;
      EXPECT_GT(line.mid(6).toInt(), 1);  // never on the first compared frame
    } else {
      EXPECT_TRUE(stats.match(line).hasMatch()) << line.toStdString();
      ++lines;
    }
  }
  EXPECT_EQ(lines, 120);
  EXPECT_GE(alarms, 1);
  EXPECT_TRUE(r.out[0].startsWith("1 : F"));
  EXPECT_TRUE(r.out.last().startsWith("20 : F") || r.out.last().startsWith("ALARM"));
  EXPECT_TRUE(r.err.contains("TOAST Start Camera."));
  EXPECT_TRUE(r.err.contains("TOAST Stop Camera."));
}

TEST(Headless, StillImagesRunOnceEachAndDumpMotionAndCanvas) {
  QTemporaryDir dir;
  const QString images = dir.filePath("in"), dumps = dir.filePath("out");
  QDir().mkpath(images);
  for (int i = 0; i < 3; ++i) {
    QImage img(160, 120, QImage::Format_ARGB32);
    img.fill(QColor(40, 40, 40));
    for (int y = 30; y < 60; ++y)
      for (int x = 20 + 30 * i; x < 50 + 30 * i; ++x)
        img.setPixel(x, y, qRgb(220, 220, 220));
    ASSERT_TRUE(img.save(QDir(images).filePath(QString("frame%1.png").arg(i))));
  }
  ProgramOptions o;
  o.source.kind = SourceSpec::Kind::Images;
  o.source.location = images;
  o.alarm.MotionSize = {160, 120};
  o.canvasSize = {320, 240};
  o.dumpMotionDir = dumps;
  o.dumpCanvasDir = dumps;
  const RunResult r = RunWith(o);
  EXPECT_EQ(r.code, 0) << r.err.join('\n').toStdString();
  EXPECT_EQ(r.out.size(), 3);
  for (int f = 1; f <= 3; ++f) {
    EXPECT_TRUE(QFile::exists(QDir(dumps).filePath(QString("canvas_%1.png").arg(f, 6, 10, QChar('0')))));
    EXPECT_TRUE(QFile::exists(QDir(dumps).filePath(QString("motion_%1.png").arg(f, 6, 10, QChar('0')))));
  }
  // The motion image keeps all four bytes: marker pixels carry the fourth byte 0 of the difference.
  const QImage motion(QDir(dumps).filePath("motion_000002.png"));
  ASSERT_FALSE(motion.isNull());
  EXPECT_EQ(motion.size(), QSize(160, 120));
  EXPECT_EQ(motion.pixel(65, 45), 0x00FF0000u);
  EXPECT_EQ(motion.pixel(5, 100), 0xFF000000u);
  const QImage canvas(QDir(dumps).filePath("canvas_000002.png"));
  EXPECT_EQ(canvas.size(), QSize(320, 240));
}

TEST(Headless, SourcesThatCannotBeOpenedAndUnwritableDumps) {
  QTemporaryDir dir;
  ProgramOptions o;
  o.source.kind = SourceSpec::Kind::Images;
  o.source.location = dir.filePath("missing");
  RunResult r = RunWith(o);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.join('\n').contains("cannot open the source")) << r.err.join('\n').toStdString();

  o.source.kind = SourceSpec::Kind::File;
  o.source.location = dir.filePath("missing.avi");
  EXPECT_EQ(RunWith(o).code, 1);

  QFile file(dir.filePath("plain"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  o.source.kind = SourceSpec::Kind::Demo;
  o.dumpCanvasDir = dir.filePath("plain/sub");  // a folder inside a file cannot be made
  r = RunWith(o);
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.join('\n').contains("--dump-canvas"));
}

// Every kind of broken or ending source ends a run with exit code 1 and one line that says why,
// instead of waiting for frames that never come.
TEST(Headless, FailedSourcesExitWithOneLineSayingWhy) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto write = [&dir](const char* name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  int moviOffset = 0;
  const QByteArray avi = testvideo::MakeMjpegAvi(64, 48, 10, 10, &moviOffset);
  using TMode = TMisbehavingHttpServer::TMode;
  struct Case {
    const char* name;
    SourceSpec::Kind kind;
    QString location;  // for a server: taken from the server
    std::optional<TMode> server = std::nullopt;
    bool frames = false;  // the source delivers frames before it ends
  };
  const Case cases[] = {
      {"zero-byte file", SourceSpec::Kind::File, write("empty.mp4", {})},
      {"file cut in its first frame", SourceSpec::Kind::File, write("cut.avi", avi.left(moviOffset + 60))},
      {"random bytes named .mp4", SourceSpec::Kind::File, write("random.mp4", RandomBytes(20000))},
      {"closed port", SourceSpec::Kind::Url,
       QStringLiteral("http://127.0.0.1:%1/camera.avi").arg(TMisbehavingHttpServer::ClosedPort())},
      {"unknown scheme", SourceSpec::Kind::Url, QStringLiteral("nosuchscheme://127.0.0.1/camera")},
      {"server sends garbage", SourceSpec::Kind::Url, {}, TMode::Garbage},
      {"server resets", SourceSpec::Kind::Url, {}, TMode::Reset},
      {"server stalls before its headers", SourceSpec::Kind::Url, {}, TMode::StallBeforeHeaders},
      {"server stalls after its headers", SourceSpec::Kind::Url, {}, TMode::StallAfterHeaders},
      {"server drips two frames", SourceSpec::Kind::Url, {}, TMode::DripTwoFrames},
      {"good stream that ends", SourceSpec::Kind::Url, {}, TMode::ShortStream, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TMisbehavingHttpServer> server;
    ProgramOptions o;
    o.source.kind = c.kind;
    o.source.location = c.location;
    if (c.server) {
      server = std::make_unique<TMisbehavingHttpServer>(*c.server);
      ASSERT_TRUE(server->Start()) << c.name;
      o.source.location = server->Url();
    }
    const RunResult r = RunWith(o, THeadlessTuning{kTestStallMs, 0});
    EXPECT_EQ(r.code, 1) << c.name << "\n" << r.err.join('\n').toStdString();
    const QStringList lines = ProgramLines(r.err);
    ASSERT_EQ(lines.size(), 1) << c.name << "\n" << r.err.join('\n').toStdString();
    const QRegularExpression failed("^QxVovoriRerur: the source failed after (\\d+) frames: (\\S.*)$");
    const QRegularExpressionMatch m = failed.match(lines[0]);
    ASSERT_TRUE(m.hasMatch()) << c.name << ": " << lines[0].toStdString();
    EXPECT_EQ(m.captured(1).toInt(), r.out.size()) << c.name;
    if (c.frames) {
      EXPECT_GT(r.out.size(), 0) << c.name;
      EXPECT_TRUE(m.captured(2).contains("ended")) << c.name << ": " << lines[0].toStdString();
    }
    if (server) {
      EXPECT_GE(server->Requests(), 1) << c.name;
    }
  }
}

// With --reconnect a stream that goes away is opened again when it is back, and the run goes on.
TEST(Headless, ReconnectKeepsTheRunThroughALostStream) {
  TMisbehavingHttpServer server(TMisbehavingHttpServer::TMode::EndlessStream);
  ASSERT_TRUE(server.Start());
  ProgramOptions o;
  o.source.kind = SourceSpec::Kind::Url;
  o.source.location = server.Url();
  o.reconnect = true;
  o.frames = 30;  // more than the stream gives before it goes down
  // Down after a second (about ten frames), back a second later.
  QTimer::singleShot(1000, [&server] { server.Stop(); });
  QTimer::singleShot(2000, [&server] { ASSERT_TRUE(server.Start(server.Port())); });
  const RunResult r = RunWith(o, THeadlessTuning{kTestStallMs, 50});
  EXPECT_EQ(r.code, 0) << r.err.join('\n').toStdString();
  EXPECT_EQ(r.out.filter(QRegularExpression("\tT:")).size(), 30);
  const QStringList lines = ProgramLines(r.err);
  ASSERT_EQ(lines.size(), 2) << r.err.join('\n').toStdString();
  EXPECT_TRUE(lines[0].startsWith("QxVovoriRerur: the source was lost after ")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith("; reconnecting")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith("QxVovoriRerur: the source is back")) << lines[1].toStdString();
  EXPECT_GE(server.Requests(), 2);
}

// A network camera's MJPEG stream is read live by the program's own reader: frames are counted as
// they come, --stats says how many and how long each took from its arrival to its count, and a lost
// stream comes back with --reconnect as any stream does.
TEST(Headless, MjpegStreamIsCountedLiveWithItsLatency) {
  TMisbehavingHttpServer server(TMisbehavingHttpServer::TMode::EndlessMjpeg, 10, 20, 97, 61);
  ASSERT_TRUE(server.Start());
  ProgramOptions o;
  o.source.kind = SourceSpec::Kind::Url;
  o.source.location = server.Url();
  o.reconnect = true;
  o.stats = true;
  o.frames = 40;
  QTimer::singleShot(700, [&server] { server.Stop(); });
  QTimer::singleShot(1400, [&server] { ASSERT_TRUE(server.Start(server.Port())); });
  const RunResult r = RunWith(o, THeadlessTuning{kTestStallMs, 50});
  EXPECT_EQ(r.code, 0) << r.err.join('\n').toStdString();
  EXPECT_EQ(r.out.filter(QRegularExpression("\tT:")).size(), 40);
  const QStringList lines = ProgramLines(r.err);
  ASSERT_GE(lines.size(), 2) << r.err.join('\n').toStdString();
  EXPECT_TRUE(lines[0].startsWith("QxVovoriRerur: the source was lost after ")) << lines[0].toStdString();
  const QStringList stats = r.err.filter(QRegularExpression("^STATS "));
  ASSERT_EQ(stats.size(), 1) << r.err.join('\n').toStdString();
  const QRegularExpressionMatch m =
      QRegularExpression("^STATS frames 40 latency-ms median (\\d+) p95 (\\d+) max (\\d+)$").match(stats[0]);
  ASSERT_TRUE(m.hasMatch()) << stats[0].toStdString();
  EXPECT_LE(m.captured(1).toInt(), m.captured(2).toInt());
  EXPECT_LE(m.captured(2).toInt(), m.captured(3).toInt());
}

// The program itself: the exit code a shell sees and the line on stderr, with the stall limit
// lowered through the environment.
TEST(Headless, TheProgramExitsWithOneWhenItsStreamFails) {
  const QString program = QCoreApplication::applicationDirPath() + "/QxVovoriRerur";
  if (!QFile::exists(program)) GTEST_SKIP() << "the program is not built next to the tests";
  TMisbehavingHttpServer stalling(TMisbehavingHttpServer::TMode::StallAfterHeaders);
  ASSERT_TRUE(stalling.Start());
  const QString closed =
      QStringLiteral("http://127.0.0.1:%1/x.avi").arg(TMisbehavingHttpServer::ClosedPort());
  for (const QString& url : {closed, stalling.Url()}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QXVOVORIRERUR_STALL_LIMIT_MS", QString::number(kTestStallMs));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(program, {"--headless", "--source", "url:" + url});
    ASSERT_TRUE(process.waitForFinished(60000)) << url.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << url.toStdString();
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    const QStringList lines =
        ProgramLines(QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts));
    ASSERT_EQ(lines.size(), 1) << url.toStdString();
    EXPECT_TRUE(lines[0].startsWith("QxVovoriRerur: the source failed after 0 frames: "))
        << lines[0].toStdString();
  }
}

// Hostile starts of the program itself, from a copy in a folder of its own: a FIFO where the
// writability probe used to open "Test.ini" (opening it waited for a writer, also for --help) and
// at the settings path, and sizes past the limit (which ended in an uncaught std::bad_alloc).
TEST(Headless, TheProgramNeitherHangsNorThrowsOnHostileStarts) {
  const QString built = QCoreApplication::applicationDirPath() + "/QxVovoriRerur";
  if (!QFile::exists(built)) GTEST_SKIP() << "the program is not built next to the tests";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString program = dir.filePath("QxVovoriRerur");
  ASSERT_TRUE(QFile::copy(built, program));
  for (const char* name : {"Test.ini", "QxVovoriRerur.ini"})
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(name)).constData(), 0600), 0) << name;

  struct Run {
    QStringList args;
    int exitCode;
    const char* outStart;  // the start of stdout
    const char* errMentions;
  } runs[] = {
      {{"--help"}, 0, "Usage: QxVovoriRerur [options]\n", ""},
      {{"--headless", "--canvas", "100000x100000"}, 2, "", "--canvas"},
      {{"--headless", "--canvas", "46341x46341"}, 2, "", "at most 67108864 pixels"},
      {{"--headless", "--motion-size", "20000x20"}, 2, "", "--motion-size"},
      {{"--headless", "--source", "demo", "--frames", "2"}, 0, "", ""},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.args.join(' ').toStdString());
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(program, run.args);
    // A watchdog for a hang, not a time limit on the work.
    if (!process.waitForFinished(30000)) {
      process.kill();
      process.waitForFinished();
      ADD_FAILURE() << "the program hung";
      continue;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), run.exitCode);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    if (*run.outStart != '\0') {
      EXPECT_TRUE(out.startsWith(run.outStart)) << out.left(200).toStdString();
    }
    EXPECT_TRUE(err.contains(run.errMentions)) << err.toStdString();
    EXPECT_FALSE(err.contains("bad_alloc")) << err.toStdString();
  }
  // The FIFOs are still FIFOs, and no probe file is left behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            (QStringList{"QxVovoriRerur", "QxVovoriRerur.ini", "Test.ini"}));
  EXPECT_FALSE(QFileInfo(dir.filePath("Test.ini")).isFile());
}
