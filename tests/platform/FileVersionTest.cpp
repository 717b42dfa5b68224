/*
 * Tests the version-note reader on many inputs. It must return the build's four numbers from this
 * very program and from hand-built ELF images of each layout. It must refuse, with all outputs
 * zeroed, files without the note, truncated copies, forged headers and random bytes.
 * ReadVersionNote works on bytes in memory and GetTheFileVersion on a path, and several tests
 * exercise both. TVersionElfImage builds a small valid image whose fields the hostile cases then
 * overwrite one by one. The string forms and the numeric comparison of version texts are checked
 * too.
 */
#include "platform/FileVersion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/VersionElfImage.h"

namespace fs = std::filesystem;

// This test program carries the build's version note as the real program does, so that the reader
// meets a note placed by the compiler and the linker, also under the sanitizers (where the program
// itself is not built).
namespace {
QX_EMBED_VERSION_NOTE(kTestProgramNote, QX_VERSION_MAJOR, QX_VERSION_MINOR, QX_VERSION_RELEASE,
                      QX_VERSION_BUILD);

// Reads a whole file into bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates or truncates the file and writes exactly size bytes, so a smaller size produces a cut
// copy.
void WriteAll(const fs::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Makes a unique folder under the system temporary directory with mkdtemp and removes it, with all
// its content, on destruction. If mkdtemp fails the path stays empty, which the tests assert
// against before use.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "qx_fileversion_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    // Errors go into ec instead of being thrown from the destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

const TFileVersionNumbers kBuildNumbers{QX_VERSION_MAJOR, QX_VERSION_MINOR, QX_VERSION_RELEASE,
                                        QX_VERSION_BUILD};
const TFileVersionNumbers kNonZero{7, 7, 7, 7};

}  // namespace

TEST(FileVersion, ReadsTheNoteTheBuildPutIntoThisProgram) {
  TFileVersionNumbers n = kNonZero;
  // /proc/self/exe names the running test binary, which carries the note embedded above.
  ASSERT_TRUE(GetTheFileVersion("/proc/self/exe", n));
  EXPECT_EQ(n, kBuildNumbers);
  EXPECT_EQ(n, CompiledVersion());
  const std::string text = std::to_string(QX_VERSION_MAJOR) + "." + std::to_string(QX_VERSION_MINOR) + "." +
                           std::to_string(QX_VERSION_RELEASE) + "." + std::to_string(QX_VERSION_BUILD);
  EXPECT_EQ(GetTheFileVersion1("/proc/self/exe"), text);
  EXPECT_EQ(GetAppVersion_Major_Minor_Release_Build(), text);
  std::string vers;
  EXPECT_TRUE(GetTheFileVersion("/proc/self/exe", vers));
  EXPECT_EQ(vers, text);
  EXPECT_EQ(GetTheFileVersion1("/proc/self/exe", "v%d-%d (%d) 100%%%d%d"),
            std::string("v") + std::to_string(QX_VERSION_MAJOR) + "-" + std::to_string(QX_VERSION_MINOR) +
                " (" + std::to_string(QX_VERSION_RELEASE) + ") 100%" + std::to_string(QX_VERSION_BUILD));
}

// Every layout the reader knows, with numbers that need all 16 bits.
TEST(FileVersion, ReadsHandMadeImagesOfEveryLayout) {
  TempFolder tmp;
  ASSERT_FALSE(tmp.Path().empty());
  // Two word sizes, two byte orders, and images either with section headers or with only program
  // headers make eight layouts, each read from memory and then from a file.
  for (bool is64 : {false, true})
    for (bool bigEndian : {false, true})
      for (bool segmentsOnly : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "64-bit " << is64 << ", big-endian " << bigEndian
                                          << ", segments only " << segmentsOnly);
        const TVersionElfImage image({is64, bigEndian, segmentsOnly, {65535, 0, 258, 40000}});
        TFileVersionNumbers n;
        ASSERT_TRUE(ReadVersionNote(image.Bytes().data(), image.Bytes().size(), n));
        EXPECT_EQ(n, (TFileVersionNumbers{65535, 0, 258, 40000}));

        const fs::path file = tmp.Path() / "image";
        WriteAll(file, image.Bytes().data(), image.Bytes().size());
        int32_t major = 0, minor = 0, release = 0, build = 0;
        EXPECT_TRUE(GetTheFileVersion(file.string(), major, minor, release, build));
        EXPECT_EQ((TFileVersionNumbers{major, minor, release, build}),
                  (TFileVersionNumbers{65535, 0, 258, 40000}));
        // The text form joins the four numbers with dots, unpadded.
        EXPECT_EQ(GetTheFileVersion1(file.string()), "65535.0.258.40000");
      }
}

TEST(FileVersion, FilesWithoutTheNoteGiveNothing) {
  TempFolder tmp;
  ASSERT_FALSE(tmp.Path().empty());
  const fs::path text = tmp.Path() / "notes.txt";
  std::ofstream(text) << "QxVovori 1.2.3.4\n";
  const fs::path empty = tmp.Path() / "empty";
  std::ofstream{empty};
  const fs::path fifo = tmp.Path() / "fifo";  // opening it for reading must not wait for a writer
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // Covers an empty path, a missing file, a directory, plain text, an empty file, the FIFO, a
  // character device and a real ELF program without the note.
  const std::string files[] = {"",
                               (tmp.Path() / "missing").string(),
                               tmp.Path().string(),
                               text.string(),
                               empty.string(),
                               fifo.string(),
                               "/dev/null",
                               "/bin/true"};  // an ELF program without our note
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // On failure the 9s and the x must be replaced by zeros and an empty text.
    int32_t major = 9, minor = 9, release = 9, build = 9;
    EXPECT_FALSE(GetTheFileVersion(file, major, minor, release, build));
    EXPECT_EQ((TFileVersionNumbers{major, minor, release, build}), TFileVersionNumbers{});
    EXPECT_EQ(GetTheFileVersion1(file), "");
    std::string vers = "x";
    EXPECT_FALSE(GetTheFileVersion(file, vers));
    EXPECT_EQ(vers, "");
  }
}

// Every prefix shorter than the whole file loses the section table (it lies at the end), so none
// gives a version; the reader must neither read past the cut nor take a half table.
TEST(FileVersion, TruncatedCopiesOfThisProgramGiveNothing) {
  const std::vector<uint8_t> program = ReadAll("/proc/self/exe");
  ASSERT_GT(program.size(), 4096u);
  TFileVersionNumbers n;
  ASSERT_TRUE(ReadVersionNote(program.data(), program.size(), n));

  uint64_t shoff = 0;
  // Takes the section table offset from byte 40, where a 64-bit ELF header keeps it, in the host's
  // byte order. The asserts then check that it lies past the 64-byte header and inside the file.
  std::memcpy(&shoff, program.data() + 40, sizeof shoff);
  ASSERT_GT(shoff, 64u);
  ASSERT_LT(shoff, program.size());
  const size_t size = program.size();
  // The cuts range from an empty copy, through the identification and the 64-byte header, to the
  // middle. They also fall exactly at, just past and 100 bytes past the table start, and 64 bytes
  // and 1 byte short of the end.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{16}, size_t{63}, size_t{64}, size_t{4096}, size / 2,
                     size_t{shoff}, size_t{shoff + 1}, size_t{shoff + 100}, size - 64, size - 1}) {
    SCOPED_TRACE(cut);
    // An exactly sized copy, so that the sanitizers catch any read past the cut.
    const std::vector<uint8_t> prefix(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(cut));
    n = kNonZero;
    EXPECT_FALSE(ReadVersionNote(prefix.data(), prefix.size(), n));
    EXPECT_EQ(n, TFileVersionNumbers{});
  }

  // The same through files.
  TempFolder tmp;
  ASSERT_FALSE(tmp.Path().empty());
  // Three of the same cuts, repeated through a file on disk.
  for (size_t cut : {size_t{64}, size_t{shoff + 1}, size - 1}) {
    SCOPED_TRACE(cut);
    const fs::path file = tmp.Path() / "cut";
    WriteAll(file, program.data(), cut);
    n = kNonZero;
    EXPECT_FALSE(GetTheFileVersion(file.string(), n));
    EXPECT_EQ(n, TFileVersionNumbers{});
  }
}

// Forged headers and tables: offsets and sizes past the end or near 2^64, absurd counts, entries
// too small, notes whose sizes overrun their section. None may give a version or read past the
// image.
TEST(FileVersion, HostileImagesGiveNothing) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Each damage names itself for the trace and says whether it applies to an image with only
  // program headers. It then overwrites fields of an otherwise valid image; lambdas without
  // captures convert to the plain function pointer stored here.
  struct Damage {
    const char* what;
    bool segmentsOnly;
    void (*apply)(TVersionElfImage&);
  };
  const Damage damages[] = {
      {"bad magic", false, [](TVersionElfImage& i) { i.Put(1, 1, 'X'); }},
      {"unknown class", false, [](TVersionElfImage& i) { i.Put(4, 1, 3); }},
      {"unknown byte order", false, [](TVersionElfImage& i) { i.Put(5, 1, 0); }},
      {"section table past the end", false,
       [](TVersionElfImage& i) { i.Put(i.ShoffField(), 8, TVersionElfImage::kImageSize + 1); }},
      {"section table offset near 2^64", false,
       [](TVersionElfImage& i) { i.Put(i.ShoffField(), 8, kMax - 10); }},
      {"65535 sections", false, [](TVersionElfImage& i) { i.Put(i.ShnumField(), 2, 0xFFFF); }},
      {"section entries too small", false, [](TVersionElfImage& i) { i.Put(i.ShentsizeField(), 2, 1); }},
      {"huge entry size", false, [](TVersionElfImage& i) { i.Put(i.ShentsizeField(), 2, 0xFFFF); }},
      {"extended count of 2^62", false,
       [](TVersionElfImage& i) {
         // A section count of zero makes the real count come from the size field of section 0, as
         // in ELF extended numbering; that size is then set absurdly large.
         i.Put(i.ShnumField(), 2, 0);
         i.Put(i.NullSectionSizeField(), 8, uint64_t{1} << 62);
       }},
      {"extended count of 2^64-1", false,
       [](TVersionElfImage& i) {
         i.Put(i.ShnumField(), 2, 0);
         i.Put(i.NullSectionSizeField(), 8, kMax);
       }},
      {"note section past the end", false,
       [](TVersionElfImage& i) { i.Put(i.NoteSectionOffsetField(), 8, TVersionElfImage::kImageSize); }},
      {"note section offset near 2^64", false,
       [](TVersionElfImage& i) { i.Put(i.NoteSectionOffsetField(), 8, kMax - 3); }},
      {"note section size 2^64-1", false,
       [](TVersionElfImage& i) { i.Put(i.NoteSectionSizeField(), 8, kMax); }},
      {"note section one byte too long", false,
       [](TVersionElfImage& i) {
         // Moves the note section so that it ends one byte beyond the image.
         i.Put(i.NoteSectionOffsetField(), 8,
               TVersionElfImage::kImageSize - TVersionElfImage::kNotesSize + 1);
       }},
      {"our name size 2^32-1", false,
       [](TVersionElfImage& i) { i.Put(TVersionElfImage::kOurNoteOffset, 4, 0xFFFFFFFF); }},
      {"our descriptor size 2^32-16", false,
       [](TVersionElfImage& i) { i.Put(TVersionElfImage::kOurNoteOffset + 4, 4, 0xFFFFFFF0); }},
      {"our descriptor cut by the section end", false,
       [](TVersionElfImage& i) { i.Put(i.NoteSectionSizeField(), 8, TVersionElfImage::kNotesSize - 2); }},
      {"foreign note overruns the section", false,
       [](TVersionElfImage& i) { i.Put(TVersionElfImage::kNotesOffset + 4, 4, 0x7FFFFFFF); }},
      {"program header table past the end", true,
       [](TVersionElfImage& i) { i.Put(i.PhoffField(), 8, kMax - 20); }},
      {"extended segment count", true, [](TVersionElfImage& i) { i.Put(i.PhnumField(), 2, 0xFFFF); }},
      {"segment entries too small", true, [](TVersionElfImage& i) { i.Put(i.PhentsizeField(), 2, 8); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    TVersionElfImage image({true, false, d.segmentsOnly, {1, 2, 3, 4}});
    TFileVersionNumbers n;
    ASSERT_TRUE(ReadVersionNote(image.Bytes().data(), image.Bytes().size(), n));  // intact, it is read
    d.apply(image);
    // Reset after the intact read filled n, so the zero check below shows that the failed call
    // cleared it.
    n = kNonZero;
    EXPECT_FALSE(ReadVersionNote(image.Bytes().data(), image.Bytes().size(), n));
    EXPECT_EQ(n, TFileVersionNumbers{});
  }
}

// Random bytes behind a valid ELF identification, and random damage to a valid image: whatever
// the reader answers, it stays inside the data (the sanitizers watch) and a refusal gives zeros.
TEST(FileVersion, RandomImagesStayInsideTheData) {
  // A fixed seed makes every round the same on each run, so a failure can be reproduced.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 2000; ++round) {
    // Lengths range from 0 to 1023 bytes, so some buffers are shorter than the identification
    // itself.
    std::vector<uint8_t> bytes(rng() % 1024);
    for (uint8_t& b : bytes)
      b = uint8_t(rng());
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', uint8_t(1 + rng() % 2), uint8_t(1 + rng() % 2), 1};
    // Copies only as much of the identification as fits into short buffers.
    std::copy_n(ident, std::min(bytes.size(), sizeof ident), bytes.begin());
    TFileVersionNumbers n = kNonZero;
    EXPECT_FALSE(ReadVersionNote(bytes.data(), bytes.size(), n));
    EXPECT_EQ(n, TFileVersionNumbers{});
  }
  const TVersionElfImage intact({true, false, false, {1, 2, 3, 4}});
  for (int round = 0; round < 5000; ++round) {
    std::vector<uint8_t> bytes = intact.Bytes();
    // Overwrites one to four random bytes. The damaged image may still be valid, so only a refusal
    // is checked, and a refusal must leave zeros.
    for (int k = 1 + int(rng() % 4); k > 0; --k)
      bytes[rng() % bytes.size()] = uint8_t(rng());
    TFileVersionNumbers n = kNonZero;
    if (!ReadVersionNote(bytes.data(), bytes.size(), n)) {
      EXPECT_EQ(n, TFileVersionNumbers{});
    }
  }
}

// Part by part, as numbers of any length; a missing part is 0; a malformed text is never later and
// nothing is later than it.
TEST(VersionCompare, PartByPartAsNumbers) {
  // One comparison: whether text a is a later version than text b.
  struct Row {
    const char* a;
    const char* b;
    bool aLater;
  };
  const Row rows[] = {
      {"1.0.1.0", "1.0.0.5", true},
      {"1.0.1.0", "1.0.0.10", true},  // 1.0.0.10 is not later for its longer digits
      {"1.0.0.10", "1.0.1.0", false},
      {"1.2.0.10", "1.2.1.0", false},
      {"1.0.0.10", "1.0.0.9", true},
      {"2.0.0.0", "1.99.99.99", true},
      {"10.0", "9.0", true},
      {"1.0.0.0", "1.0.0.0", false},
      {"1.2", "1.2.0.0", false},
      {"1.2.0.0", "1.2", false},
      {"1.2.0.1", "1.2", true},
      {"01.002", "1.2", false},
      {"1.0.0.4294967296", "1.0.0.1", true},  // beyond 32 bits
      {"99999999999999999999999", "99999999999999999999998", true},
      {"1.2.3.4.5", "1.2.3.4", true},
      {"", "1.0", false},
      {"1.0", "", false},
      {"", "", false},
      {"1.a", "1.0", false},
      {"2", "1.x", false},
      {"1..2", "1.0", false},
      {".1", "0", false},
      {"1.", "0", false},
      {"-1", "0", false},
      {"+2", "1", false},
      {" 2", "1", false},
      {"2 ", "1", false},
  };
  // Where a is later, the reverse must be false. Rows marked false are not checked the other way,
  // since equal versions are later in neither direction.
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << '"' << r.a << "\" vs \"" << r.b << '"');
    EXPECT_EQ(Version_A_GreaterThan_B(r.a, r.b), r.aLater);
    if (r.aLater) {
      EXPECT_FALSE(Version_A_GreaterThan_B(r.b, r.a));
    }
  }
}
