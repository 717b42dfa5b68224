/*
 * Tests small platform helpers: file extension replacement, rounded 32-bit multiply-divide, colour
 * channel extraction, and a wait that keeps processing events. It also tests the filter deciding
 * which addresses and local files may be handed to the desktop, and a yes/no question box. Desktop
 * opening goes through a hook installed per test, which records each URL and returns a chosen
 * answer, so nothing is launched. The message box is answered by a zero-delay timer that fires
 * once the box's own event loop is running.
 */
#include "util/MscUtility.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "ui/FmxToastForm.h"

namespace {

TEST(MscUtility, PlatformAndFileExtensions) {
  EXPECT_EQ(PlatformName(), QStringLiteral("Linux64"));
  // Only the last extension of the file name is replaced. A dot in a folder name is not an
  // extension, and a leading dot alone does not start one.
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/qx/QxVovoriRerur", "/opt/qx/QxVovoriRerur.ini"},
      {"/opt/qx/QxVovoriRerur.exe", "/opt/qx/QxVovoriRerur.ini"},
      {"/opt/qx.d/prog", "/opt/qx.d/prog.ini"},
      {"/opt/a.b.c", "/opt/a.b.ini"},
      {"/opt/.hidden", "/opt/.hidden.ini"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(ChangeFileExt(path, QStringLiteral(".ini")), QString(expected)) << path;
}

TEST(MscUtility, MulDivRoundRoundsHalvesToEven) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t a, b, c, expected;
  };
  // Exact halves go to the even neighbour: 3/2 = 1.5 gives 2, 5/2 = 2.5 gives 2, 7/2 = 3.5 gives
  // 4, and 7*3/-2 = -10.5 gives -10. The product is reduced modulo 2^32 first, so 100000*100000 =
  // 10^10 minus 2*2^32 is 1410065408, and 65536*65536 wraps to 0.
  const Case cases[] = {
      {1, 1, 2, 0},
      {3, 1, 2, 2},
      {5, 1, 2, 2},
      {7, 1, 2, 4},
      {-1, 1, 2, 0},
      {-3, 1, 2, -2},
      {-5, 1, 2, -2},
      {10, 3, 4, 8},
      {10, -3, 4, -8},
      {2, 1, 3, 1},
      {-2, 1, 3, -1},
      {7, 3, -2, -10},
      {100000, 100000, 1, 1410065408},  // the product wraps like 32-bit arithmetic
      {65536, 32768, 1, kMin},
      {65536, 65536, 7, 0},
      {kMin, 1, -1, kMax},  // 2^31 does not fit: saturates
      {7, 1, 0, 0},         // no divisor: 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(MulDivRound(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(MscUtility, ColorChannels) {
  // Red, green and blue are the second, third and lowest bytes, and the top byte is ignored, as
  // 0x12345678 shows.
  EXPECT_EQ(ColorRed(0xFF3EF8FFu), 0x3E);
  EXPECT_EQ(ColorGreen(0xFF3EF8FFu), 0xF8);
  EXPECT_EQ(ColorBlue(0xFF3EF8FFu), 0xFF);
  EXPECT_EQ(ColorRed(0x12345678u), 0x34);
  EXPECT_EQ(ColorGreen(0x12345678u), 0x56);
  EXPECT_EQ(ColorBlue(0x12345678u), 0x78);
}

TEST(MscUtility, DelayWithMessagesKeepsEventsFlowing) {
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  DelayWithMessages(0);
  EXPECT_FALSE(ran) << "a zero wait returns before looking at events";

  const uint32_t start = TickCount();
  // A 50 ms wait runs the queued zero-delay timer, so events are processed while waiting.
  DelayWithMessages(50);
  EXPECT_TRUE(ran);
  // The difference is taken in uint32_t, so a wrap of the tick counter still gives the elapsed
  // milliseconds.
  EXPECT_GE(static_cast<uint32_t>(TickCount() - start), 50u);
}

class MscUtilityShell : public ::testing::Test {
 protected:
  // Every test of this fixture records URLs instead of opening them. TearDown removes the hook so
  // later tests do not write into a destroyed vector.
  void SetUp() override {
    SetShellOpenHook([this](const QUrl& url) {
      opened_.push_back(url);
      return true;
    });
  }
  void TearDown() override { SetShellOpenHook(nullptr); }
  std::vector<QUrl> opened_;
};

TEST_F(MscUtilityShell, OnlyWebAddressesAndExistingLocalFilesReachTheDesktop) {
  // A folder inside the program's own folder (the test program's).
  QTemporaryDir tmp(QCoreApplication::applicationDirPath() + QStringLiteral("/shell-XXXXXX"));
  ASSERT_TRUE(tmp.isValid());
  const QString file = tmp.path() + QStringLiteral("/notes one.txt");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();

  struct Case {
    QString input;
    QUrl expected;  // empty: refused
  };
  // Scheme and host are lower-cased and surrounding spaces are trimmed. Only http and https
  // addresses with a host, and local files or folders that exist, are accepted, whether given as
  // paths or as file URLs.
  const Case cases[] = {
      {"https://example.com/qx?a=1", QUrl("https://example.com/qx?a=1")},
      {"HTTP://Example.com", QUrl("http://example.com")},
      {"  https://example.com/  ", QUrl("https://example.com/")},
      {file, QUrl::fromLocalFile(file)},
      {QUrl::fromLocalFile(file).toString(), QUrl::fromLocalFile(file)},
      {tmp.path(), QUrl::fromLocalFile(tmp.path())},
      {"javascript:alert(1)", {}},
      {"ftp://example.com/file", {}},
      {"qxapp://run", {}},
      {"https://", {}},
      {"file:///no/such/file", {}},
      {"/no/such/file", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.toStdString());
    opened_.clear();
    const bool accepted = ShellOpen(c.input);
    EXPECT_EQ(accepted, !c.expected.isEmpty());
    if (c.expected.isEmpty()) {
      EXPECT_TRUE(opened_.empty());
    } else {
      ASSERT_EQ(opened_.size(), 1u);
      EXPECT_EQ(opened_[0], c.expected);
    }
    // ShellOpenVerb and CrsOpenUrL apply the same filter and each pass one URL, so an accepted
    // input records two after the clear.
    opened_.clear();
    EXPECT_EQ(ShellOpenVerb(c.input), accepted);
    CrsOpenUrL(c.input);
    EXPECT_EQ(opened_.size(), accepted ? 2u : 0u);
  }
}

// The desktop runs a .desktop launcher or a script it is handed: local files must lie in the
// program's own folders (links resolved) and be of the document types the program writes.
TEST_F(MscUtilityShell, LocalFilesOnlyFromTheProgramsFoldersAndOfDocumentTypes) {
  QTemporaryDir own(QCoreApplication::applicationDirPath() + QStringLiteral("/shell-XXXXXX"));
  QTemporaryDir elsewhere;
  ASSERT_TRUE(own.isValid());
  ASSERT_TRUE(elsewhere.isValid());
  // If elsewhere lay inside the program's folder, its files would pass the folder rule and the
  // refusals below would prove nothing.
  ASSERT_FALSE(elsewhere.path().startsWith(QCoreApplication::applicationDirPath()));
  const auto write = [](const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Desktop Entry]\nExec=false\n");
  };
  for (const char* name : {"a.txt", "b.LOG", "c.ini", "d.lang", "English.Default", "e.DTB", "f.png", "g.jpeg",
                           "run.desktop", "run.sh", "run", "page.html"})
    write(own.filePath(name));
  write(elsewhere.filePath("notes.txt"));
  write(elsewhere.filePath("launch.desktop"));
  // Links with harmless names inside the program's folder point outside it, so the check must
  // follow links before judging folder and type.
  ASSERT_TRUE(QFile::link(elsewhere.filePath("launch.desktop"), own.filePath("innocent.txt")));
  ASSERT_TRUE(QFile::link(elsewhere.filePath("notes.txt"), own.filePath("linked.txt")));

  const std::pair<QString, bool> cases[] = {
      {own.filePath("a.txt"), true},
      {own.filePath("b.LOG"), true},
      {own.filePath("c.ini"), true},
      {own.filePath("d.lang"), true},
      {own.filePath("English.Default"), true},
      {own.filePath("e.DTB"), true},
      {own.filePath("f.png"), true},
      {QUrl::fromLocalFile(own.filePath("g.jpeg")).toString(), true},
      {own.path(), true},  // a folder opens in the file manager
      {own.filePath("run.desktop"), false},
      {QUrl::fromLocalFile(own.filePath("run.desktop")).toString(), false},
      {own.filePath("run.sh"), false},
      {own.filePath("run"), false},
      {own.filePath("page.html"), false},
      {own.filePath("innocent.txt"), false},  // a link to a launcher elsewhere
      {own.filePath("linked.txt"), false},    // a link out of the program's folders
      {elsewhere.filePath("notes.txt"), false},
      {elsewhere.filePath("launch.desktop"), false},
      {own.path() + "/" + QDir(own.path()).relativeFilePath(elsewhere.filePath("notes.txt")), false},
      {elsewhere.path(), false},
  };
  // Extensions compare without case. Launchers, scripts, files without an extension and HTML are
  // refused even inside the program's folder, and a path climbing out with .. is judged by where
  // it ends.
  for (const auto& [path, accepted] : cases) {
    opened_.clear();
    EXPECT_EQ(ShellOpen(path), accepted) << path.toStdString();
    EXPECT_EQ(opened_.size(), accepted ? 1u : 0u) << path.toStdString();
  }
}

TEST_F(MscUtilityShell, TheDesktopsAnswerIsTheResult) {
  // A refusal from the desktop becomes the result even for an accepted address.
  SetShellOpenHook([](const QUrl&) { return false; });
  EXPECT_FALSE(ShellOpen(QStringLiteral("https://example.com")));
}

TEST(MscUtility, AskYesNoAnswersSixOrSeven) {
  struct Case {
    const char* name;
    std::function<void(QMessageBox*)> answer;
    int expected;
  };
  // Escape closes the box with the same result as No.
  const Case cases[] = {
      {"Yes", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, mrYes},
      {"No", [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, mrNo},
      {"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, mrNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString shownText;
    // The zero-delay timer fires inside the box's modal loop, where the box is the active modal
    // widget. AskYesNo returns only after the box has been answered.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) {
        ADD_FAILURE() << "no message box";
        return;
      }
      shownText = box->text();
      c.answer(box);
    });
    EXPECT_EQ(AskYesNo(QStringLiteral("3 were Added. View File?")), c.expected);
    EXPECT_EQ(shownText, QStringLiteral("3 were Added. View File?"));
  }
}

}  // namespace
