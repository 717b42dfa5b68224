#include "app/Headless.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

#include <gtest/gtest.h>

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

RunResult RunWith(ProgramOptions o) {
  o.headless = true;
  o.source.paced = false;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  RunResult r;
  r.code = RunHeadless(o, out, err);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

}  // namespace

TEST(Headless, DemoArmedPrintsOneLinePerFrameAndAlarms) {
  ProgramOptions o;
  o.source.kind = SourceSpec::Kind::Demo;
  o.frames = 120;
  o.arm = true;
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
  o.motionSize = {160, 120};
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
