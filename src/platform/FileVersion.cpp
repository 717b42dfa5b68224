#include "platform/FileVersion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#if !defined(QX_VERSION_MAJOR) || !defined(QX_VERSION_MINOR) || !defined(QX_VERSION_RELEASE) || \
    !defined(QX_VERSION_BUILD)
#error "The build passes the four version numbers as QX_VERSION_MAJOR, _MINOR, _RELEASE and _BUILD."
#endif
static_assert(QX_VERSION_MAJOR >= 0 && QX_VERSION_MAJOR <= 0xFFFF && QX_VERSION_MINOR >= 0 &&
                  QX_VERSION_MINOR <= 0xFFFF && QX_VERSION_RELEASE >= 0 && QX_VERSION_RELEASE <= 0xFFFF &&
                  QX_VERSION_BUILD >= 0 && QX_VERSION_BUILD <= 0xFFFF,
              "each version number is a 16-bit number");

namespace {

// Limits that keep a hostile file from making the reader allocate or loop without end. Real
// executables stay far below them: a section table of 65,280 entries is 4 MiB, note sections are a
// few dozen bytes.
constexpr uint64_t kMaxTableBytes = uint64_t{16} << 20;      // section or program header table
constexpr uint64_t kMaxRegionBytes = uint64_t{1} << 20;      // a larger note section is skipped
constexpr uint64_t kMaxNoteBytesTotal = uint64_t{16} << 20;  // all note sections together
constexpr size_t kMaxNoteRegions = 4096;

constexpr uint32_t kSectionNote = 7;             // SHT_NOTE
constexpr uint32_t kSegmentNote = 4;             // PT_NOTE
constexpr uint16_t kExtendedNumbering = 0xFFFF;  // PN_XNUM: the real count is in section 0

// Random-access reads of a source of known size. Every read is checked against the size first, so
// nothing past the data is ever touched, whatever the offsets the file claims.
class TByteSource {
 public:
  explicit TByteSource(uint64_t size) : size_(size) {}
  virtual ~TByteSource() = default;

  uint64_t Size() const { return size_; }
  bool Read(uint64_t offset, void* dst, uint64_t n) const {
    if (offset > size_ || n > size_ - offset) return false;
    return n == 0 || ReadInside(offset, dst, static_cast<size_t>(n));
  }

 private:
  virtual bool ReadInside(uint64_t offset, void* dst, size_t n) const = 0;
  uint64_t size_;
};

class TMemorySource final : public TByteSource {
 public:
  TMemorySource(const uint8_t* data, size_t size) : TByteSource(data == nullptr ? 0 : size), data_(data) {}

 private:
  bool ReadInside(uint64_t offset, void* dst, size_t n) const override {
    std::memcpy(dst, data_ + offset, n);
    return true;
  }
  const uint8_t* data_;
};

class TFileSource final : public TByteSource {
 public:
  TFileSource(int fd, uint64_t size) : TByteSource(size), fd_(fd) {}

 private:
  // A file that shrinks while it is read fails here (a short read).
  bool ReadInside(uint64_t offset, void* dst, size_t n) const override {
    auto* out = static_cast<uint8_t*>(dst);
    while (n > 0) {
      const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      offset += static_cast<uint64_t>(got);
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  int fd_;
};

class TFileDescriptor {
 public:
  explicit TFileDescriptor(int fd) : fd_(fd) {}
  ~TFileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Fields of the file in its own byte order.
class TFields {
 public:
  explicit TFields(bool bigEndian) : bigEndian_(bigEndian) {}

  uint64_t Get(const uint8_t* p, int bytes) const {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (bigEndian_ ? bytes - 1 - i : i);
      v |= uint64_t{p[i]} << shift;
    }
    return v;
  }
  uint16_t U16(const uint8_t* p) const { return static_cast<uint16_t>(Get(p, 2)); }
  uint32_t U32(const uint8_t* p) const { return static_cast<uint32_t>(Get(p, 4)); }

 private:
  bool bigEndian_;
};

// Where a table entry's fields lie; the offsets differ between 32-bit and 64-bit files.
struct TLayout {
  int headerSize;
  // ELF header
  int phoff, shoff, phentsize, phnum, shentsize, shnum, offsetBytes;
  // section header
  int sectionSize, shType, shOffset, shSize, shAlign;
  // program header
  int segmentSize, pType, pOffset, pFilesz, pAlign;
};
constexpr TLayout kLayout32{52, 28, 32, 42, 44, 46, 48, 4, 40, 4, 16, 20, 32, 32, 0, 4, 16, 28};
constexpr TLayout kLayout64{64, 32, 40, 54, 56, 58, 60, 8, 64, 4, 24, 32, 48, 56, 0, 8, 32, 48};

struct TNoteRegion {
  uint64_t offset;
  uint64_t size;
  uint64_t align;
};

uint64_t AlignUp(uint64_t v, uint64_t align) {
  return (v + align - 1) & ~(align - 1);
}

// Walks the notes of one region; true when ours is among them. A damaged note ends the walk of
// its region.
bool FindNoteInRegion(const std::vector<uint8_t>& region, uint64_t regionAlign, const TFields& f,
                      TFileVersionNumbers& out) {
  // Notes are padded to 4 bytes, or to 8 in a region aligned to 8 (.note.gnu.property).
  const uint64_t align = regionAlign == 8 ? 8 : 4;
  const uint64_t size = region.size();
  uint64_t pos = 0;
  while (size - pos >= 12) {
    const uint8_t* h = region.data() + pos;
    const uint64_t nameSize = f.U32(h);
    const uint64_t descSize = f.U32(h + 4);
    const uint32_t type = f.U32(h + 8);
    // Region sizes are capped far below 2^32, so none of these sums can overflow 64 bits.
    const uint64_t nameStart = pos + 12;
    const uint64_t descStart = AlignUp(nameStart + nameSize, align);
    const uint64_t descEnd = descStart + descSize;
    if (descStart > size || descEnd > size) return false;
    if (type == kVersionNoteType && nameSize == sizeof(kVersionNoteOwner) && descSize == 8 &&
        std::memcmp(region.data() + nameStart, kVersionNoteOwner, sizeof(kVersionNoteOwner)) == 0) {
      const uint8_t* d = region.data() + descStart;
      out = {f.U16(d), f.U16(d + 2), f.U16(d + 4), f.U16(d + 6)};
      return true;
    }
    pos = AlignUp(descEnd, align);
    if (pos >= size) break;
  }
  return false;
}

// Reads a table of `count` entries of `entrySize` bytes at `offset`, refusing tables larger than
// the cap or lying past the end.
bool ReadTable(const TByteSource& src, uint64_t offset, uint64_t count, uint64_t entrySize,
               std::vector<uint8_t>& table) {
  if (entrySize == 0 || count > kMaxTableBytes / entrySize) return false;
  const uint64_t bytes = count * entrySize;
  if (offset > src.Size() || bytes > src.Size() - offset) return false;
  table.resize(static_cast<size_t>(bytes));
  return src.Read(offset, table.data(), bytes);
}

bool FindVersionNote(const TByteSource& src, TFileVersionNumbers& out) {
  uint8_t header[64] = {};
  if (!src.Read(0, header, 16)) return false;
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return false;
  const uint8_t elfClass = header[4], data = header[5], version = header[6];
  if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2) || version != 1) return false;
  const TLayout& L = elfClass == 2 ? kLayout64 : kLayout32;
  const TFields f(data == 2);
  if (!src.Read(0, header, static_cast<uint64_t>(L.headerSize))) return false;

  const uint64_t shoff = f.Get(header + L.shoff, L.offsetBytes);
  const uint64_t shentsize = f.U16(header + L.shentsize);
  uint64_t shnum = f.U16(header + L.shnum);
  const uint64_t phoff = f.Get(header + L.phoff, L.offsetBytes);
  const uint64_t phentsize = f.U16(header + L.phentsize);
  const uint64_t phnum = f.U16(header + L.phnum);

  std::vector<TNoteRegion> regions;
  std::vector<uint8_t> table;
  if (shoff != 0) {
    if (shentsize < static_cast<uint64_t>(L.sectionSize)) return false;
    if (shnum == 0) {
      // Extended numbering: more sections than the header can count; section 0 holds the count.
      if (!ReadTable(src, shoff, 1, shentsize, table)) return false;
      shnum = f.Get(table.data() + L.shSize, L.offsetBytes);
    }
    if (!ReadTable(src, shoff, shnum, shentsize, table)) return false;
    for (uint64_t i = 0; i < shnum; ++i) {
      const uint8_t* s = table.data() + i * shentsize;
      if (f.U32(s + L.shType) != kSectionNote) continue;
      regions.push_back({f.Get(s + L.shOffset, L.offsetBytes), f.Get(s + L.shSize, L.offsetBytes),
                         f.Get(s + L.shAlign, L.offsetBytes)});
      if (regions.size() > kMaxNoteRegions) return false;
    }
  } else if (phoff != 0 && phnum != 0) {
    // No section table (stripped down to its segments): the note segments carry the same notes.
    if (phnum == kExtendedNumbering || phentsize < static_cast<uint64_t>(L.segmentSize)) return false;
    if (!ReadTable(src, phoff, phnum, phentsize, table)) return false;
    for (uint64_t i = 0; i < phnum; ++i) {
      const uint8_t* p = table.data() + i * phentsize;
      if (f.U32(p + L.pType) != kSegmentNote) continue;
      regions.push_back({f.Get(p + L.pOffset, L.offsetBytes), f.Get(p + L.pFilesz, L.offsetBytes),
                         f.Get(p + L.pAlign, L.offsetBytes)});
    }
  } else {
    return false;
  }

  uint64_t budget = kMaxNoteBytesTotal;
  std::vector<uint8_t> region;
  for (const TNoteRegion& r : regions) {
    if (r.offset > src.Size() || r.size > src.Size() - r.offset) return false;  // truncated or forged
    if (r.size > kMaxRegionBytes) continue;
    if (r.size > budget) return false;
    budget -= r.size;
    region.resize(static_cast<size_t>(r.size));
    if (!src.Read(r.offset, region.data(), r.size)) return false;
    if (FindNoteInRegion(region, r.align, f, out)) return true;
  }
  return false;
}

}  // namespace

bool ReadVersionNote(const uint8_t* data, size_t size, TFileVersionNumbers& out) {
  out = {};
  TFileVersionNumbers found;
  if (!FindVersionNote(TMemorySource(data, size), found)) return false;
  out = found;
  return true;
}

bool GetTheFileVersion(const std::string& fn, TFileVersionNumbers& numbers) {
  numbers = {};
  if (fn.empty()) return false;
  // Non-blocking, so that a FIFO does not wait for a writer; only regular files are read.
  const TFileDescriptor fd(::open(fn.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.Get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  TFileVersionNumbers found;
  if (!FindVersionNote(TFileSource(fd.Get(), static_cast<uint64_t>(st.st_size)), found)) return false;
  numbers = found;
  return true;
}

bool GetTheFileVersion(const std::string& fn, int32_t& Major, int32_t& Minor, int32_t& Release,
                       int32_t& Build) {
  TFileVersionNumbers n;
  const bool ok = GetTheFileVersion(fn, n);
  Major = n.Major;
  Minor = n.Minor;
  Release = n.Release;
  Build = n.Build;
  return ok;
}

bool GetTheFileVersion(const std::string& fn, std::string& Vers) {
  Vers = GetTheFileVersion1(fn);
  return !Vers.empty();
}

std::string GetTheFileVersion1(const std::string& filename, std::string_view Fmt) {
  TFileVersionNumbers n;
  if (!GetTheFileVersion(filename, n)) return {};
  const int32_t values[4] = {n.Major, n.Minor, n.Release, n.Build};
  size_t next = 0;
  std::string text;
  for (size_t i = 0; i < Fmt.size(); ++i) {
    if (Fmt[i] == '%' && i + 1 < Fmt.size() && Fmt[i + 1] == 'd') {
      if (next < 4) text += std::to_string(values[next]);
      ++next;
      ++i;
    } else if (Fmt[i] == '%' && i + 1 < Fmt.size() && Fmt[i + 1] == '%') {
      text += '%';
      ++i;
    } else {
      text += Fmt[i];
    }
  }
  return text;
}

std::string VersionText(const TFileVersionNumbers& n) {
  return std::to_string(n.Major) + '.' + std::to_string(n.Minor) + '.' + std::to_string(n.Release) + '.' +
         std::to_string(n.Build);
}

TFileVersionNumbers CompiledVersion() {
  return {QX_VERSION_MAJOR, QX_VERSION_MINOR, QX_VERSION_RELEASE, QX_VERSION_BUILD};
}

std::string GetAppVersion_Major_Minor_Release_Build() {
  TFileVersionNumbers n;
  if (!GetTheFileVersion("/proc/self/exe", n)) n = CompiledVersion();
  return VersionText(n);
}

namespace {

// Splits a version text into its parts; false unless it is one or more runs of digits separated
// by single dots.
bool SplitVersion(std::string_view text, std::vector<std::string_view>& parts) {
  parts.clear();
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (i == start) return false;  // empty text or empty part
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    } else if (text[i] < '0' || text[i] > '9') {
      return false;
    }
  }
  return true;
}

// Compares two runs of decimal digits as numbers of any size: -1, 0 or 1.
int CompareDecimal(std::string_view a, std::string_view b) {
  while (!a.empty() && a.front() == '0')
    a.remove_prefix(1);
  while (!b.empty() && b.front() == '0')
    b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

bool Version_A_GreaterThan_B(std::string_view verA, std::string_view verB) {
  std::vector<std::string_view> a, b;
  if (!SplitVersion(verA, a) || !SplitVersion(verB, b)) return false;
  const size_t parts = a.size() > b.size() ? a.size() : b.size();
  for (size_t i = 0; i < parts; ++i) {
    const int c =
        CompareDecimal(i < a.size() ? a[i] : std::string_view{}, i < b.size() ? b[i] : std::string_view{});
    if (c != 0) return c > 0;
  }
  return false;
}
