/*
 * Exercises the file-manager singletons against a fresh temporary folder for each test. It covers
 * folder creation, byte-exact copying, deletion, permission changes, and recursive listing with
 * depth, extension and folder filters. It also covers a writability probe that must not block on
 * special files, and the rules that choose between settings beside the executable and in the
 * user's data folder. The fixture holds a reference to the shared manager, so a test that changes
 * its writable flag puts it back. Opening files is checked through a hook that records each URL
 * instead of handing it to the desktop.
 */
#include "util/FileManage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "platform/SingleInstance.h"
#include "util/MscUtility.h"

namespace {

class FileManage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }

  QString Path(const QString& rel) const { return tmp_.path() + QLatin1Char('/') + rel; }

  // Creates the parent folders first, so nested names such as a/b/keep.txt can be written in one
  // call.
  void Write(const QString& rel, const QByteArray& bytes) {
    const QString path = Path(rel);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }

  QByteArray Read(const QString& rel) const {
    QFile f(Path(rel));
    // A marker for a file that cannot be opened keeps a missing file distinct from an empty one,
    // which the zero-byte copy case relies on.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

  // Keeps the permission bits plus the setuid, setgid and sticky bits. A failed stat gives 0, so a
  // missing file never matches an expected mode.
  static mode_t Mode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  // Bound once to the shared instance, so every test of this fixture changes the same object.
  TWinFileManager& fm_ = WinFileManager();
  QTemporaryDir tmp_;
};

// Random content makes a copy that drops or reorders bytes fail the comparison, which a constant
// fill could hide.
QByteArray RandomBytes(int n) {
  QByteArray b(n, Qt::Uninitialized);
  for (char& c : b)
    c = static_cast<char>(QRandomGenerator::global()->bounded(256));
  return b;
}

TEST_F(FileManage, CreateDirExBuildsEveryMissingLevelAndLeavesExistingAlone) {
  EXPECT_TRUE(fm_.CreateDirEx(Path("a/b/c/")));
  EXPECT_TRUE(QFileInfo(Path("a/b/c")).isDir());
  Write("a/b/keep.txt", "x");
  EXPECT_TRUE(fm_.CreateDirEx(Path("a/b")));
  EXPECT_EQ(Read("a/b/keep.txt"), "x");
  Write("file", "x");
  // A path below a plain file cannot become a folder, so creation reports failure.
  EXPECT_FALSE(fm_.CreateDirEx(Path("file/sub")));
}

TEST_F(FileManage, CopyFileCopiesEveryByteInBlocks) {
  // The sizes sit at zero, at one byte and on both sides of 8192 and 16384, so an empty copy,
  // exact multiples and a short final piece are all covered.
  for (const int size : {0, 1, 8191, 8192, 8193, 16384, 20000}) {
    SCOPED_TRACE(size);
    const QByteArray bytes = RandomBytes(size);
    Write("src.bin", bytes);
    Write("dst.bin", RandomBytes(30000));  // a longer file is replaced, not overwritten in part
    EXPECT_TRUE(fm_.CopyFile_API(Path("src.bin"), Path("dst.bin")));
    EXPECT_EQ(Read("dst.bin"), bytes);
  }
}

TEST_F(FileManage, CopyFileReportsWhatItCouldNotDo) {
  EXPECT_FALSE(fm_.CopyFile_API(Path("missing"), Path("out")));
  EXPECT_FALSE(QFile::exists(Path("out")));
  Write("src", "data");
  Write("plainfile", "x");
  EXPECT_FALSE(fm_.CopyFile_API(Path("src"), Path("plainfile/out"))) << "destination cannot be created";
  EXPECT_FALSE(fm_.CopyFile_API(Path("src"), tmp_.path())) << "destination is a folder";
  if (QFileInfo::exists(QStringLiteral("/dev/full"))) {  // every write fails there
    Write("big", RandomBytes(20000));
    EXPECT_FALSE(fm_.CopyFile_API(Path("big"), QStringLiteral("/dev/full"))) << "failed writes";
  }
  // Copying a file onto itself keeps it.
  EXPECT_TRUE(fm_.CopyFile_API(Path("src"), Path("./src")));
  // Through ./src the two paths differ as strings yet name one file, so the content must still be
  // there after the copy.
  EXPECT_EQ(Read("src"), "data");
}

TEST_F(FileManage, DelFileDeletesFilesOnly) {
  Write("f", "x");
  QDir().mkdir(Path("d"));
  EXPECT_TRUE(fm_.DelFile(Path("f")));
  EXPECT_FALSE(QFile::exists(Path("f")));
  // A second delete of the same name fails, and a folder is refused and left in place.
  EXPECT_FALSE(fm_.DelFile(Path("f")));
  EXPECT_FALSE(fm_.DelFile(Path("d")));
  EXPECT_TRUE(QFileInfo(Path("d")).isDir());
}

TEST_F(FileManage, SetFileAttrsChangesWritePermissionOnly) {
  Write("f", "x");
  const QString f = Path("f");
  ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0664), 0);
  // Starting from 0664 shows that read-only clears every write bit (0444), while clearing
  // read-only restores only the owner's write bit (0644), not the group bit the file started with.
  fm_.SetFileAttrs(f, TFileAttr::faReadOnly);
  EXPECT_EQ(Mode(f), 0444u);
  fm_.SetFileAttrs(f, TFileAttr::faNotReadOnly);
  EXPECT_EQ(Mode(f), 0644u);
  // The hidden flags leave the mode unchanged.
  fm_.SetFileAttrs(f, TFileAttr::faHiden);
  fm_.SetFileAttrs(f, TFileAttr::faNotHiden);
  EXPECT_EQ(Mode(f), 0644u);
  EXPECT_EQ(Read("f"), "x");
  // Setting attributes on a missing path does not create it.
  fm_.SetFileAttrs(Path("missing"), TFileAttr::faReadOnly);
  EXPECT_FALSE(QFile::exists(Path("missing")));
}

TEST_F(FileManage, GetFilesInDirectoryWalksDepthExtensionsAndExclusions) {
  for (const char* rel : {"b.txt", "A.TXT", "c.log", "noext", ".hidden.txt", "sub/d.txt", "sub/deeper/e.txt",
                          "Skip/f.txt", "Skip/g.log"})
    Write(rel, "x");
  const QString root = tmp_.path();  // no trailing "/": the listing adds it
  struct Case {
    const char* name;
    int depth;
    QStringList extensions;
    QStringList excluded;
    QStringList expected;
  };
  // Results come back in code-unit order of the full path. Upper case and the dot of .hidden.txt
  // therefore sort first, and Skip/... falls between A.TXT and b.txt. Hidden files are listed,
  // extensions and excluded folder names compare without case, and depth counts folder levels
  // below the root.
  const Case cases[] = {
      {"depth 0", 0, {}, {}, {".hidden.txt", "A.TXT", "b.txt", "c.log", "noext"}},
      {"depth 1",
       1,
       {},
       {},
       {".hidden.txt", "A.TXT", "Skip/f.txt", "Skip/g.log", "b.txt", "c.log", "noext", "sub/d.txt"}},
      {"depth 2, .txt in any case, SKIP excluded",
       2,
       {".Txt"},
       {"SKIP"},
       {".hidden.txt", "A.TXT", "b.txt", "sub/d.txt", "sub/deeper/e.txt"}},
      {"two extensions, sub excluded",
       5,
       {".log", ".TXT"},
       {"sub"},
       {".hidden.txt", "A.TXT", "Skip/f.txt", "Skip/g.log", "b.txt", "c.log"}},
      {"extension without a dot matches nothing", 2, {"txt"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList expected;
    for (const QString& rel : c.expected)
      expected << root + QLatin1Char('/') + rel;
    // The stale entry shows that, with the clearing flag set, earlier contents are dropped; the
    // return value is true exactly when the resulting list has entries.
    QStringList files{QStringLiteral("stale")};
    EXPECT_EQ(fm_.GetFilesInDirectory(root, &files, c.extensions, true, c.depth, c.excluded),
              !expected.isEmpty());
    EXPECT_EQ(files, expected);
  }

  // The pointer overload, appending without clearing: earlier entries stay and count.
  QStringList files{QStringLiteral("earlier")};
  // With clearing off, the five top-level files join the one earlier entry, giving 6.
  EXPECT_TRUE(fm_.GetFilesInDirectory(root + QLatin1Char('/'), &files, nullptr, false, 0, nullptr));
  EXPECT_EQ(files.size(), 6);
  EXPECT_EQ(files.first(), QStringLiteral("earlier"));
  QDir().mkdir(Path("empty"));
  files = QStringList{QStringLiteral("earlier")};
  // The result reports whether the list is non-empty, not whether anything was found. The kept
  // earlier entry gives true for an empty folder, while clearing first gives false and an empty
  // list.
  EXPECT_TRUE(fm_.GetFilesInDirectory(Path("empty"), &files, false, 0));
  EXPECT_FALSE(fm_.GetFilesInDirectory(Path("empty"), &files, true, 0));
  EXPECT_TRUE(files.isEmpty());

  files = QStringList{QStringLiteral("untouched")};
  // A missing folder returns false and leaves the list as it was, and a null list is refused.
  EXPECT_FALSE(fm_.GetFilesInDirectory(Path("missing"), &files));
  EXPECT_EQ(files, QStringList{QStringLiteral("untouched")});
  EXPECT_FALSE(fm_.GetFilesInDirectory(root, nullptr));
}

TEST_F(FileManage, WritabilityProbe) {
  // Hidden and system entries are listed too, so any leftover from the probe would show.
  const auto entries = [this] {
    return QDir(tmp_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  };
  EXPECT_TRUE(TWinFileManager::ProbeWritable(tmp_.path()));
  EXPECT_TRUE(entries().isEmpty()) << "the probe file is removed";

  Write("Test.ini", "[user]\nkey=1\n");
  EXPECT_TRUE(TWinFileManager::ProbeWritable(tmp_.path()));
  EXPECT_EQ(Read("Test.ini"), "[user]\nkey=1\n") << "an existing file is left as it was";

  // A FIFO where the probe used to open its file: opening it waited for a writer. The probe opens
  // no file of the folder now.
  QFile::remove(Path("Test.ini"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(Path("Test.ini")).constData(), 0600), 0);
  // Runs on another thread so that a probe blocked in open() cannot hang the test thread itself.
  auto probing =
      std::async(std::launch::async, [this] { return TWinFileManager::ProbeWritable(tmp_.path()); });
  // A watchdog, not a time limit: a probe stuck in open() is released by opening the read end.
  if (probing.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the probe blocked on a FIFO";
    const int reader = ::open(QFile::encodeName(Path("Test.ini")).constData(), O_RDONLY | O_NONBLOCK);
    if (reader >= 0) ::close(reader);
  }
  EXPECT_TRUE(probing.get());
  // Only the FIFO remains, so the probe left no file of its own behind.
  EXPECT_EQ(entries(), QStringList{QStringLiteral("Test.ini")});
  QFile::remove(Path("Test.ini"));

  Write("plainfile", "x");
  // A missing folder, a plain file, an empty path and a folder without write permission are all
  // reported as unwritable.
  EXPECT_FALSE(TWinFileManager::ProbeWritable(Path("missing/folder")));
  EXPECT_FALSE(TWinFileManager::ProbeWritable(Path("plainfile")));
  EXPECT_FALSE(TWinFileManager::ProbeWritable(QString()));
  if (::geteuid() != 0) {  // permission bits do not stop root
    QDir().mkdir(Path("ro"));
    ASSERT_EQ(::chmod(QFile::encodeName(Path("ro")).constData(), 0555), 0);
    EXPECT_FALSE(TWinFileManager::ProbeWritable(Path("ro")));
    ::chmod(QFile::encodeName(Path("ro")).constData(), 0755);
  }
  // The flag answers for the executable's folder.
  EXPECT_EQ(fm_.FApplicationRootWritable,
            TWinFileManager::ProbeWritable(QCoreApplication::applicationDirPath()));
}

TEST_F(FileManage, UserFoldersExistAndSettingsFileFollowsWritability) {
  const QString exeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  const QString userRoot = fm_.GetUserAppRoot();
  // The user root carries a trailing slash and the executable's name, while the local data root
  // has no trailing slash.
  EXPECT_EQ(userRoot,
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" + exeName + "/");
  EXPECT_TRUE(QFileInfo(userRoot).isDir());
  const QString local = fm_.GetLocalAppDataRoot();
  EXPECT_FALSE(local.endsWith(QLatin1Char('/')));
  EXPECT_TRUE(QFileInfo(local).isDir());

  // The manager is shared with every other test, so the flag is saved and put back after both
  // branches are checked.
  const bool saved = fm_.FApplicationRootWritable;
  fm_.FApplicationRootWritable = true;
  // When writable, the settings file sits beside the executable as its full name plus .ini;
  // otherwise it goes into the user root.
  EXPECT_EQ(SettingsFileName(), QCoreApplication::applicationFilePath() + ".ini");
  fm_.FApplicationRootWritable = false;
  EXPECT_EQ(SettingsFileName(), userRoot + exeName + ".ini");
  fm_.FApplicationRootWritable = saved;

  // A program file named "*.ini" is never its own settings file.
  const QString root = QStringLiteral("/home/u/.local/share/x/");
  // .ini is appended, never substituted, so a program named X.ini gets X.ini.ini. The last case
  // shows the same for a program lying in the user root itself.
  EXPECT_EQ(SettingsFileNameFor("/opt/qx/QxVovoriRerur", true, root), "/opt/qx/QxVovoriRerur.ini");
  EXPECT_EQ(SettingsFileNameFor("/opt/qx/QxVovoriRerur.ini", true, root), "/opt/qx/QxVovoriRerur.ini.ini");
  EXPECT_EQ(SettingsFileNameFor("/opt/qx/QxVovoriRerur.ini", false, root), root + "QxVovoriRerur.ini");
  EXPECT_EQ(SettingsFileNameFor("/home/u/.local/share/x/Qx.ini", false, root), root + "Qx.ini.ini");
}

// An installed program ("<prefix>/bin/<name>" beside "<prefix>/share/<name>/") keeps its settings
// and languages in the user folder even where it could write beside itself (root, a user prefix);
// a build tree or unpacked folder stays portable.
TEST_F(FileManage, InstalledProgramNeverWritesBesideItself) {
  // The executable sits in prefix/bin, and the matching prefix/share folder is created only later,
  // so both states are checked on one tree.
  Write("prefix/bin/QxVovoriRerur", "x");
  Write("portable/QxVovoriRerur", "x");
  const QString installedExe = Path("prefix/bin/QxVovoriRerur");
  const QString portableExe = Path("portable/QxVovoriRerur");

  EXPECT_EQ(InstalledDataRoot(installedExe), QString()) << "no data folder yet: not installed";
  EXPECT_TRUE(TWinFileManager::ApplicationRootWritableFor(installedExe));

  QDir().mkpath(Path("prefix/share/QxVovoriRerur"));
  // The data root comes back with a trailing slash and takes its name from the executable without
  // its extension.
  EXPECT_EQ(InstalledDataRoot(installedExe), Path("prefix/share/QxVovoriRerur/"));
  EXPECT_EQ(InstalledDataRoot(Path("prefix/bin/QxVovoriRerur.ini")), Path("prefix/share/QxVovoriRerur/"))
      << "named after the executable without its extension";
  EXPECT_TRUE(TWinFileManager::ProbeWritable(Path("prefix/bin")));
  // Once the data folder exists, the program counts as installed and its own folder as not
  // writable, even though the probe on prefix/bin succeeds.
  EXPECT_FALSE(TWinFileManager::ApplicationRootWritableFor(installedExe));

  EXPECT_EQ(InstalledDataRoot(portableExe), QString());
  EXPECT_TRUE(TWinFileManager::ApplicationRootWritableFor(portableExe));
  EXPECT_EQ(InstalledDataRoot(Path("prefix/bin/Other")), QString()) << "another program's name";
  EXPECT_EQ(InstalledDataRoot(QString()), QString());
}

TEST_F(FileManage, ExistsAndFileNameParts) {
  TCrsFileManager& crs = CrsFileManager();
  Write("f.txt", "x");
  EXPECT_TRUE(crs.CrsFileExists(Path("f.txt")));
  // Existence checks distinguish kind: a folder is not a file, a file is not a folder, and an
  // empty path is neither.
  EXPECT_FALSE(crs.CrsFileExists(tmp_.path()));
  EXPECT_FALSE(crs.CrsFileExists(Path("none")));
  EXPECT_FALSE(crs.CrsFileExists(QString()));
  EXPECT_TRUE(crs.CrsDirectoryExists(tmp_.path()));
  EXPECT_FALSE(crs.CrsDirectoryExists(Path("f.txt")));
  EXPECT_FALSE(crs.CrsDirectoryExists(QString()));

  // The name is whatever follows the last slash, so a trailing slash gives an empty name and a dot
  // in a folder name is ignored.
  const std::pair<const char*, const char*> names[] = {
      {"/a/b/c.txt", "c.txt"}, {"c.txt", "c.txt"}, {"/a/b/", ""}, {"", ""}, {"/a.b/c", "c"}};
  for (const auto& [full, name] : names)
    EXPECT_EQ(crs.CrsExtractFileName(full), QString(name)) << full;
}

TEST_F(FileManage, CrsOpenFileHandsExistingFilesToTheDesktop) {
  // The desktop gets files of the program's own folders only: a folder beside the test program.
  QTemporaryDir own(QCoreApplication::applicationDirPath() + QStringLiteral("/open-XXXXXX"));
  ASSERT_TRUE(own.isValid());
  // These lambdas shadow the fixture's helpers so that files land beside the test program instead
  // of in the fixture's temporary folder.
  const auto Path = [&own](const QString& rel) { return own.filePath(rel); };
  const auto Write = [&Path](const QString& rel, const QByteArray& bytes) {
    QFile f(Path(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  std::vector<QUrl> opened;
  bool answer = true;
  SetShellOpenHook([&](const QUrl& url) {
    opened.push_back(url);
    return answer;
  });
  Write("x.log", "x");
  Write("y.png", "x");
  // A missing file fails before the hook is called.
  EXPECT_FALSE(CrsFileManager().CrsOpenFile(Path("none.log")));
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(CrsFileManager().CrsOpenFile(Path("x.log")));
  EXPECT_TRUE(CrsFileManager().CrsOpenFile(Path("y.png"), true));
  // The hook's answer becomes the result, yet the refused call is still recorded, hence three
  // URLs.
  answer = false;
  EXPECT_FALSE(CrsFileManager().CrsOpenFile(Path("y.png")));
  // The hook captures locals by reference, so it is removed before the assertion below can end the
  // test early.
  SetShellOpenHook(nullptr);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(Path("x.log")));
  EXPECT_EQ(opened[1], QUrl::fromLocalFile(Path("y.png")));
}

TEST(FileManageInstances, ConstructingAgainGivesTheSameObject) {
  // Acquire returns the same object as WinFileManager() and adds one reference. Release takes that
  // reference back, and Get still returns the same instance afterwards.
  const uint8_t refs = SingleInstance<TWinFileManager>::RefCount();
  EXPECT_EQ(SingleInstance<TWinFileManager>::Acquire(), &WinFileManager());
  EXPECT_EQ(SingleInstance<TWinFileManager>::RefCount(), refs + 1);
  SingleInstance<TWinFileManager>::Release();
  EXPECT_EQ(SingleInstance<TWinFileManager>::Get(), &WinFileManager());
  EXPECT_EQ(SingleInstance<TCrsFileManager>::Get(), &CrsFileManager());
}

}  // namespace
