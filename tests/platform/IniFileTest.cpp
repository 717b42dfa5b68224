#include "platform/IniFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> FolderEntries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

TIniFile FromText(const std::string& text) {
  TIniFile ini("");
  ini.SetText(text);
  return ini;
}

// A private folder per test, removed afterwards.
class IniFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "IniFileTest.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

}  // namespace

TEST(IniFile, MissingFileReadsDefaults) {
  const TIniFile ini("/no/such/folder/settings.ini");
  EXPECT_EQ(ini.FileName(), "/no/such/folder/settings.ini");
  EXPECT_EQ(ini.ReadString("TMainForm", "Name", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadInteger("TMainForm", "FSoundID", 1), 1);
  EXPECT_TRUE(ini.ReadBool("TMainForm", "Flag", true));
  EXPECT_FALSE(ini.SectionExists("TMainForm"));
  EXPECT_FALSE(ini.ValueExists("TMainForm", "FSoundID"));
  EXPECT_TRUE(ini.ReadSection("TMainForm").empty());
  EXPECT_EQ(ini.GetText(), "");
}

TEST(IniFile, ReadIntegerAcceptsDecimalAndHexOnly) {
  struct Case {
    const char* value;
    int32_t expected;
  };
  constexpr int32_t kDefault = -77;
  const Case cases[] = {
      {"4", 4},
      {" 12 ", 12},
      {"-3", -3},
      {"+7", 7},
      {"007", 7},
      {"$1F", 31},
      {"0x10", 16},
      {"0X1f", 31},
      {"-$10", -16},
      {"$FFFFFFFF", -1},  // hexadecimal is the 32-bit pattern
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"abc", kDefault},
      {"", kDefault},
      {"4x", kDefault},
      {"1 2", kDefault},
      {"- 3", kDefault},
      {"$", kDefault},
      {"0x", kDefault},
      {"$1G", kDefault},
      {"2147483648", kDefault},
      {"-2147483649", kDefault},
      {"99999999999", kDefault},
      {"$100000000", kDefault},
      {"1.5", kDefault},
  };
  for (const Case& c : cases) {
    const TIniFile ini = FromText(std::string("[S]\nk=") + c.value + "\n");
    EXPECT_EQ(ini.ReadInteger("S", "k", kDefault), c.expected) << '"' << c.value << '"';
  }
  const TIniFile ini = FromText("[S]\non=1\noff=0\ntwo=2\nword=true\n");
  EXPECT_EQ(ini.ReadInteger("S", "missing", kDefault), kDefault);
  EXPECT_TRUE(ini.ReadBool("S", "on", false));
  EXPECT_FALSE(ini.ReadBool("S", "off", true));
  EXPECT_TRUE(ini.ReadBool("S", "two", false));
  EXPECT_FALSE(ini.ReadBool("S", "word", false));  // not a number: the default
  EXPECT_TRUE(ini.ReadBool("S", "word", true));
}

TEST(IniFile, NamesMatchWithoutCaseAndKeepTheirSpelling) {
  TIniFile ini = FromText("[TMainForm]\nFExecutionCount=3\n");
  EXPECT_TRUE(ini.SectionExists("tmainform"));
  EXPECT_TRUE(ini.ValueExists("TMAINFORM", "fexecutioncount"));
  EXPECT_EQ(ini.ReadInteger("tMainForm", "FEXECUTIONCOUNT", 0), 3);
  EXPECT_FALSE(ini.ValueExists("TMainForm", "FExecutionCoun"));

  ini.WriteInteger("TMAINFORM", "fexecutioncount", 4);
  ini.WriteBool("tmainform", "Flag", true);
  ini.WriteInteger("TMainForm", "Negative", -5);
  EXPECT_EQ(ini.GetText(), "[TMainForm]\nFExecutionCount=4\nFlag=1\nNegative=-5\n");
}

// Writing touches only the line of the key written (or adds one line after the section's last
// entry); the file's other lines come back byte for byte, through a real write and reload.
TEST_F(IniFileOnDisk, WritesKeepEveryOtherLine) {
  const std::string before =
      "; settings of the program\n"
      "\n"
      "[TMainForm]\n"
      "  FExecutionCount = 3   \n"
      "; the chosen clip\n"
      "FSoundID=1\n"
      "not an entry\n"
      "\n"
      "; the translator's own\n"
      "[TMscLanguageTranslater]\n"
      "FLastLangFile=English.lang\n"
      "; trailing comment\n";
  const fs::path file = dir_ / "QxVovoriRerur.ini";
  WriteBytes(file, before);

  TIniFile ini(file.string());
  ini.WriteInteger("TMainForm", "FExecutionCount", 4);
  ini.WriteString("tmainform", "NewKey", "x");
  ini.WriteString("Other", "A", "b");
  ASSERT_TRUE(ini.UpdateFile());

  EXPECT_EQ(ReadBytes(file),
            "; settings of the program\n"
            "\n"
            "[TMainForm]\n"
            "  FExecutionCount = 4\n"
            "; the chosen clip\n"
            "FSoundID=1\n"
            "NewKey=x\n"
            "not an entry\n"
            "\n"
            "; the translator's own\n"
            "[TMscLanguageTranslater]\n"
            "FLastLangFile=English.lang\n"
            "; trailing comment\n"
            "\n"
            "[Other]\n"
            "A=b\n");
  const TIniFile reloaded(file.string());
  EXPECT_EQ(reloaded.ReadInteger("TMainForm", "FExecutionCount", 0), 4);
  EXPECT_EQ(reloaded.ReadString("TMscLanguageTranslater", "FLastLangFile", ""), "English.lang");
  EXPECT_EQ(reloaded.ReadString("Other", "A", ""), "b");
}

TEST(IniFile, ReadsEveryLineEndAndWritesNewlines) {
  TIniFile ini = FromText("[A]\r\nx=1\ry=2\n\n[B]\r\nz = 3");
  EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(ini.ReadInteger("B", "z", 0), 3);
  EXPECT_EQ(ini.GetText(), "[A]\nx=1\ny=2\n\n[B]\nz = 3\n");
}

TEST(IniFile, ListsDeletesAndErases) {
  TIniFile ini = FromText(
      "top=0\n"
      "[A]\n"
      "x=1\n"
      "; note\n"
      "y=\n"
      "X=3\n"
      "\n"
      "; about B\n"
      "[B]\n"
      "z=1\n"
      "[Empty]\n"
      "\n"
      "[a]\n"
      "w=1\n");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "B", "Empty"}));
  // A repeated section reads as one; a repeated key is listed once and its first value is read.
  EXPECT_EQ(ini.ReadSection("a"), (std::vector<std::string>{"x", "y", "w"}));
  EXPECT_EQ(ini.ReadInteger("A", "x", 0), 1);
  EXPECT_EQ(ini.ReadInteger("a", "W", 0), 1);
  // An entry with an empty value exists and reads empty; a section without keys exists.
  EXPECT_TRUE(ini.ValueExists("A", "y"));
  EXPECT_EQ(ini.ReadString("A", "y", "dflt"), "");
  EXPECT_TRUE(ini.SectionExists("Empty"));
  EXPECT_TRUE(ini.ReadSection("Empty").empty());
  // Entries before the first section belong to none.
  EXPECT_FALSE(ini.ValueExists("", "top"));

  ini.DeleteKey("a", "X");  // both spellings go
  EXPECT_FALSE(ini.ValueExists("A", "x"));
  ini.DeleteKey("B", "missing");
  EXPECT_EQ(ini.GetText(), "top=0\n[A]\n; note\ny=\n\n; about B\n[B]\nz=1\n[Empty]\n\n[a]\nw=1\n");

  // Every block of the section goes; the comment on top of [B] describes [B] and stays.
  ini.EraseSection("A");
  EXPECT_EQ(ini.GetText(), "top=0\n; about B\n[B]\nz=1\n[Empty]\n");
  EXPECT_FALSE(ini.SectionExists("a"));
  ini.EraseSection("empty");
  ini.EraseSection("missing");
  EXPECT_EQ(ini.GetText(), "top=0\n; about B\n[B]\nz=1\n");
}

// A section in several blocks: each block goes, whatever lies between them. The last block's
// blank lines used to be dropped before the earlier block was cut, which then ran past the end.
TEST(IniFile, EraseSectionOfSeveralBlocks) {
  const std::pair<const char*, const char*> cases[] = {
      {"[a]\nk=1\n\n[a]\n", ""},
      {"[a]\nk=1\n\n\n[A]\nj=2\n", ""},
      {"[b]\nx=1\n[a]\nk=1\n\n[b]\ny=2\n\n[a]\n", "[b]\nx=1\n[b]\ny=2\n"},
      {"[a]\n\n[a]\n\n[a]\nk=1\n", ""},
      {"top=1\n[a]\n; about the next\n\n[a]\n", "top=1\n; about the next\n"},
  };
  for (const auto& [text, expected] : cases) {
    TIniFile ini = FromText(text);
    ini.EraseSection("a");
    EXPECT_EQ(ini.GetText(), expected) << text;
    EXPECT_FALSE(ini.SectionExists("a")) << text;
  }
}

TEST(IniFile, WritesNothingThatWouldReadBackAsSomethingElse) {
  TIniFile ini = FromText("[S]\nk=old\n");
  // A line break would end the entry and make the rest look like a section of its own.
  ini.WriteString("S", "k", "one\n[Other]\nx=1");
  EXPECT_EQ(ini.ReadString("S", "k", ""), "one [Other] x=1");
  EXPECT_FALSE(ini.SectionExists("Other"));
  for (const char* key : {"", "  ", "a=b", "[T]", ";c", "#c"})
    ini.WriteString("S", key, "v");
  EXPECT_EQ(ini.GetText(), "[S]\nk=one [Other] x=1\n");
}

TEST_F(IniFileOnDisk, Utf8RoundTripsAndAByteOrderMarkIsKept) {
  const fs::path file = dir_ / "English.lang";
  const std::string text = "Größe — 日本語 😀";
  {
    TIniFile ini(file.string());
    ini.WriteString("Übersicht", "Titel", text);
    ASSERT_TRUE(ini.UpdateFile());
  }
  const TIniFile reloaded(file.string());
  // ASCII letters match without case; other characters match as they are.
  EXPECT_EQ(reloaded.ReadString("ÜBERSICHT", "TITEL", ""), text);
  EXPECT_FALSE(reloaded.ValueExists("übersicht", "Titel"));

  TIniFile withMark = FromText("\xEF\xBB\xBF[A]\nk=ü\n");
  EXPECT_EQ(withMark.ReadString("A", "k", ""), "ü");
  EXPECT_EQ(withMark.GetText(), "\xEF\xBB\xBF[A]\nk=ü\n");
}

TEST_F(IniFileOnDisk, ReplacesTheFileOnlyWhenAskedAndLeavesNoTemporary) {
  const fs::path file = dir_ / "settings.ini";
  WriteBytes(file, "[S]\nk=1\n");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  {
    TIniFile ini(file.string());
    ini.WriteInteger("S", "k", 2);
  }  // the destructor writes nothing
  EXPECT_EQ(ReadBytes(file), "[S]\nk=1\n");

  TIniFile ini(file.string());
  ini.WriteInteger("S", "k", 3);
  ASSERT_TRUE(ini.UpdateFile());
  ini.WriteInteger("S", "k", 4);
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadBytes(file), "[S]\nk=4\n");
  EXPECT_EQ(FolderEntries(dir_), std::set<std::string>{"settings.ini"});
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(IniFileOnDisk, ASymbolicLinkStaysALinkToTheUpdatedFile) {
  const fs::path real = dir_ / "real.ini";
  const fs::path link = dir_ / "link.ini";
  WriteBytes(real, "[S]\nk=1\n");
  fs::create_symlink(real, link);
  TIniFile ini(link.string());
  ini.WriteInteger("S", "k", 2);
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), "[S]\nk=2\n");
  EXPECT_EQ(FolderEntries(dir_), (std::set<std::string>{"link.ini", "real.ini"}));
}

// Tests run as root, so unwritable targets are made of paths that cannot hold a file.
TEST_F(IniFileOnDisk, AFailedUpdateChangesNothingOnDisk) {
  WriteBytes(dir_ / "plain", "not a folder\n");
  fs::create_directory(dir_ / "folder.ini");
  WriteBytes(dir_ / "folder.ini" / "inside", "x\n");
  const std::set<std::string> entries = FolderEntries(dir_);

  for (const fs::path& target :
       {dir_ / "missing" / "settings.ini", dir_ / "plain" / "settings.ini", dir_ / "folder.ini"}) {
    TIniFile ini(target.string());
    ini.WriteInteger("S", "k", 1);
    EXPECT_FALSE(ini.UpdateFile()) << target;
    EXPECT_EQ(FolderEntries(dir_), entries) << target;
  }
  EXPECT_EQ(ReadBytes(dir_ / "plain"), "not a folder\n");
  EXPECT_EQ(FolderEntries(dir_ / "folder.ini"), std::set<std::string>{"inside"});
}

// A FIFO (or any other file that is not a regular one) at the path is never opened for long: the
// constructor does not wait for a writer, the content is empty, and the FIFO is never replaced.
TEST_F(IniFileOnDisk, AFifoIsNeitherWaitedForNorReplaced) {
  const fs::path fifo = dir_ / "settings.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] { return TIniFile(fifo.string()).GetText(); });
  // A watchdog, not a time limit: a reader stuck in open() is released by opening the write end.
  if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "reading a FIFO blocked";
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  EXPECT_EQ(reading.get(), "");

  TIniFile ini(fifo.string());
  ini.WriteInteger("S", "k", 1);
  EXPECT_FALSE(ini.UpdateFile());
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(FolderEntries(dir_), std::set<std::string>{"settings.ini"});
}

// A program file named "*.ini" would be its own settings path: it is never replaced. The running
// test program stands for it through a hard link (a link in the program's own folder, so that it is
// on the same file system).
TEST(IniFile, TheRunningExecutableIsNeverReplaced) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  std::string pattern = (self.parent_path() / "IniFileExe.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  struct Cleanup {
    fs::path folder;
    ~Cleanup() { fs::remove_all(folder); }
  } cleanup{folder};
  const fs::path link = folder / "QxVovoriRerur.ini";
  fs::create_hard_link(self, link);
  const std::string before = ReadBytes(link);
  TIniFile ini(link.string());
  ini.WriteInteger("TMainForm", "FExecutionCount", 1);
  EXPECT_FALSE(ini.UpdateFile());
  EXPECT_EQ(fs::hard_link_count(link), fs::hard_link_count(self));
  EXPECT_GE(fs::hard_link_count(link), 2u);
  EXPECT_TRUE(ReadBytes(link) == before) << "the program file changed";
  EXPECT_EQ(FolderEntries(folder), std::set<std::string>{"QxVovoriRerur.ini"});
}

// A save killed midway leaves "<name>.tmp<PID>_<N>" behind; at start those of processes that are
// gone are removed, those of living processes (they may be saving now) and other files stay.
TEST_F(IniFileOnDisk, StaleTemporariesOfDeadProcessesAreRemoved) {
  const fs::path file = dir_ / "QxVovoriRerur.ini";
  WriteBytes(file, "[S]\nk=1\n");
  // No process has an id above the kernel's largest one.
  std::ifstream pidMax("/proc/sys/kernel/pid_max");
  long largest = 0;
  pidMax >> largest;
  ASSERT_GT(largest, 0);
  const std::string dead = std::to_string(largest + 1);
  const std::string alive = std::to_string(::getpid());
  for (const std::string& name : std::vector<std::string>{
           "QxVovoriRerur.ini.tmp" + dead + "_0", "QxVovoriRerur.ini.tmp" + dead + "_17",
           "QxVovoriRerur.ini.tmp" + alive + "_0", "QxVovoriRerur.ini.tmp1", "QxVovoriRerur.ini.tmpx_1",
           "Other.ini.tmp" + dead + "_0", "QxVovoriRerur.ini.bak"})
    WriteBytes(dir_ / name, "partial");
  EXPECT_EQ(TIniFile::RemoveStaleTemporaries(file.string()), 2);
  EXPECT_EQ(FolderEntries(dir_),
            (std::set<std::string>{"QxVovoriRerur.ini", "QxVovoriRerur.ini.tmp" + alive + "_0",
                                   "QxVovoriRerur.ini.tmp1", "QxVovoriRerur.ini.tmpx_1",
                                   "Other.ini.tmp" + dead + "_0", "QxVovoriRerur.ini.bak"}));
  EXPECT_EQ(ReadBytes(file), "[S]\nk=1\n");
  EXPECT_EQ(TIniFile::RemoveStaleTemporaries((dir_ / "missing" / "x.ini").string()), 0);
}
