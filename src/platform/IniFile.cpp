#include "platform/IniFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlankChar(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlankChar(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlankChar(s.back()))
    s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names are compared trimmed, ASCII letters without case; the caller trims.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool IsCommentText(std::string_view text) {
  const std::string_view t = Trim(text);
  return !t.empty() && (t.front() == ';' || t.front() == '#');
}

// A line break inside a name or value would end the entry early and turn the rest into other
// lines of the file, so it is written as a space.
std::string WithoutLineBreaks(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// Whether an entry with this key would be read back as the same key.
bool IsStorableKey(std::string_view key) {
  return !key.empty() && key.find('=') == std::string_view::npos && key.front() != '[' &&
         key.front() != ';' && key.front() != '#';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<int32_t> ParseInt32(std::string_view s) {
  s = Trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  bool hex = false;
  if (!s.empty() && s.front() == '$') {
    hex = true;
    s.remove_prefix(1);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    hex = true;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;

  // The magnitude is capped as it grows, so long digit strings cannot overflow it.
  const uint64_t limit = hex ? 0xFFFFFFFFull : 0x80000000ull;
  uint64_t magnitude = 0;
  for (const char c : s) {
    const int digit = hex ? HexDigit(c) : ((c >= '0' && c <= '9') ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  if (negative) {
    if (magnitude > 0x80000000ull) return std::nullopt;
    return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
  }
  // Hexadecimal is a 32-bit pattern ("$FFFFFFFF" is -1): a hexadecimal value names bits, such as a
  // colour's $AARRGGBB, rather than a magnitude.
  if (hex) return static_cast<int32_t>(static_cast<uint32_t>(magnitude));
  if (magnitude > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<int32_t>(magnitude);
}

bool ReadWholeFile(const std::string& fileName, std::string& out) {
  // Never blocks: a FIFO or a device at the path would hold open() (and read()) until someone
  // writes to it. Only a regular file is read.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    out.clear();
    out.reserve(static_cast<size_t>(st.st_size));
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n > 0) {
        out.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  return ok;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a write really replaces: a settings file reached through a symbolic link is replaced
// where it lives.
std::string ReplacedTarget(const std::string& fileName) {
  struct stat st {};
  if (::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(fileName.c_str(), nullptr)) {
      std::string target = real;
      std::free(real);
      return target;
    }
  }
  return fileName;
}

// Whether `st` is the running program's own executable: a settings path that names it (a program
// file called "*.ini") must never be replaced by settings.
bool IsRunningExecutable(const struct stat& st) {
  struct stat self {};
  return ::stat("/proc/self/exe", &self) == 0 && self.st_dev == st.st_dev && self.st_ino == st.st_ino;
}

// The process id in a temporary's name "<base>.tmp<PID>_<N>", or 0 when the name is not one.
pid_t TemporaryOwner(std::string_view name, std::string_view base) {
  const std::string prefix = std::string(base) + ".tmp";
  if (name.substr(0, prefix.size()) != prefix) return 0;
  name.remove_prefix(prefix.size());
  const size_t underscore = name.find('_');
  if (underscore == 0 || underscore == std::string_view::npos || underscore + 1 == name.size()) return 0;
  const auto digits = [](std::string_view d) {
    for (const char c : d)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if (!digits(name.substr(0, underscore)) || !digits(name.substr(underscore + 1)) || underscore > 10)
    return 0;
  const long long pid = std::stoll(std::string(name.substr(0, underscore)));
  return pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

int TIniFile::RemoveStaleTemporaries(const std::string& fileName) {
  if (fileName.empty()) return 0;
  const std::string target = ReplacedTarget(fileName);
  const size_t slash = target.find_last_of('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string folder = FolderOf(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t owner = TemporaryOwner(entry->d_name, base);
    if (owner <= 0 || owner == ::getpid()) continue;
    // A process that still exists (ours or another user's) may be writing it right now.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  std::string text;
  if (ReadWholeFile(fileName_, text)) SetText(text);
}

TIniFile::Line TIniFile::ParseLine(std::string text) {
  Line line;
  line.text = std::move(text);
  const std::string_view t = line.text;
  size_t start = 0;
  while (start < t.size() && IsBlankChar(t[start]))
    ++start;
  if (start == t.size() || t[start] == ';' || t[start] == '#') return line;

  if (t[start] == '[') {
    const size_t close = t.rfind(']');
    if (close != std::string_view::npos && close > start) {
      line.kind = LineKind::Section;
      line.name = Trim(t.substr(start + 1, close - start - 1));
    }
    return line;
  }

  const size_t equals = t.find('=', start);
  if (equals == std::string_view::npos) return line;
  const std::string_view key = Trim(t.substr(start, equals - start));
  if (key.empty()) return line;
  size_t valueStart = equals + 1;
  while (valueStart < t.size() && IsBlankChar(t[valueStart]))
    ++valueStart;
  line.kind = LineKind::Entry;
  line.name = key;
  line.value = Trim(t.substr(valueStart));
  line.valueStart = valueStart;
  return line;
}

void TIniFile::SetText(std::string_view text) {
  lines_.clear();
  byteOrderMark_ = text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (byteOrderMark_) text.remove_prefix(kByteOrderMark.size());

  size_t begin = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines_.push_back(ParseLine(std::string(text.substr(begin, i - begin))));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    begin = i + 1;
  }
  if (begin < text.size()) lines_.push_back(ParseLine(std::string(text.substr(begin))));
}

std::string TIniFile::GetText() const {
  size_t size = byteOrderMark_ ? kByteOrderMark.size() : 0;
  for (const Line& line : lines_)
    size += line.text.size() + 1;
  std::string text;
  text.reserve(size);
  if (byteOrderMark_) text += kByteOrderMark;
  for (const Line& line : lines_) {
    text += line.text;
    text += '\n';
  }
  return text;
}

size_t TIniFile::FindEntry(std::string_view section, std::string_view key) const {
  section = Trim(section);
  key = Trim(key);
  bool inSection = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind == LineKind::Section) {
      inSection = SameName(line.name, section);
    } else if (inSection && line.kind == LineKind::Entry && SameName(line.name, key)) {
      return i;
    }
  }
  return std::string::npos;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  const size_t i = FindEntry(section, key);
  return std::string(i == std::string::npos ? defaultValue : std::string_view(lines_[i].value));
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
  const size_t i = FindEntry(section, key);
  if (i == std::string::npos) return defaultValue;
  return ParseInt32(lines_[i].value).value_or(defaultValue);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string sectionName(Trim(WithoutLineBreaks(section)));
  const std::string keyName(Trim(WithoutLineBreaks(key)));
  const std::string text = WithoutLineBreaks(value);
  if (!IsStorableKey(keyName)) return;

  // A rewritten key keeps its line: everything up to the value stays as it was.
  const size_t found = FindEntry(sectionName, keyName);
  if (found != std::string::npos) {
    Line& line = lines_[found];
    line.text.resize(line.valueStart);
    line.text += text;
    line.value = Trim(text);
    return;
  }

  // A new key goes after the last entry of its section (after the header when it has none).
  size_t last = std::string::npos;
  bool inSection = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind == LineKind::Section) inSection = SameName(line.name, sectionName);
    if (inSection && line.kind != LineKind::Other) last = i;
  }
  Line entry = ParseLine(keyName + "=" + text);
  if (last != std::string::npos) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1), std::move(entry));
    return;
  }

  // A new section goes to the end of the file, set apart by a blank line.
  if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(ParseLine(std::string()));
  lines_.push_back(ParseLine("[" + sectionName + "]"));
  lines_.push_back(std::move(entry));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view section) const {
  section = Trim(section);
  for (const Line& line : lines_) {
    if (line.kind == LineKind::Section && SameName(line.name, section)) return true;
  }
  return false;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindEntry(section, key) != std::string::npos;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  section = Trim(section);
  std::vector<std::string> keys;
  bool inSection = false;
  for (const Line& line : lines_) {
    if (line.kind == LineKind::Section) {
      inSection = SameName(line.name, section);
    } else if (inSection && line.kind == LineKind::Entry) {
      bool seen = false;
      for (const std::string& key : keys)
        seen = seen || SameName(key, line.name);
      if (!seen) keys.push_back(line.name);
    }
  }
  return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> sections;
  for (const Line& line : lines_) {
    if (line.kind != LineKind::Section) continue;
    bool seen = false;
    for (const std::string& name : sections)
      seen = seen || SameName(name, line.name);
    if (!seen) sections.push_back(line.name);
  }
  return sections;
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  bool inSection = false;
  size_t kept = 0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line& line = lines_[i];
    if (line.kind == LineKind::Section) inSection = SameName(line.name, section);
    if (inSection && line.kind == LineKind::Entry && SameName(line.name, key)) continue;
    if (kept != i) lines_[kept] = std::move(line);
    ++kept;
  }
  lines_.resize(kept);
}

void TIniFile::EraseSection(std::string_view section) {
  section = Trim(section);
  std::vector<size_t> headers;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == LineKind::Section) headers.push_back(i);
  }
  // From the last block backwards, so the positions of the earlier blocks stay valid.
  for (size_t h = headers.size(); h-- > 0;) {
    const size_t begin = headers[h];
    if (!SameName(lines_[begin].name, section)) continue;
    const auto at = [this](size_t i) { return lines_.begin() + static_cast<std::ptrdiff_t>(i); };
    if (h + 1 < headers.size()) {
      // Erasing the last block may have taken the blank lines in front of its header as well, so
      // the next header's position can lie past the end now: this block then runs to the end.
      size_t end = std::min(headers[h + 1], lines_.size());
      while (end > begin + 1 && IsCommentText(lines_[end - 1].text))
        --end;
      lines_.erase(at(begin), at(end));
    } else {
      // The last section: also drop the blank lines that set it apart from the one before.
      size_t from = begin;
      while (from > 0 && lines_[from - 1].kind == LineKind::Other && Trim(lines_[from - 1].text).empty()) {
        --from;
      }
      lines_.erase(at(from), lines_.end());
    }
  }
}

bool TIniFile::UpdateFile() const {
  if (fileName_.empty()) return false;

  const std::string target = ReplacedTarget(fileName_);
  // Never replace a device or a pipe, nor the running program; a folder in the way makes the
  // rename below fail.
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  if (exists && IsRunningExecutable(st)) return false;

  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  if (exists && S_ISREG(st.st_mode)) {
    // The replacement keeps the permissions (and, when we may, the owner) of the file it replaces.
    if (::fchmod(fd, st.st_mode & 07777) != 0 ||
        (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0)) {
      // Not worth losing the settings for: the new file keeps the default permissions.
    }
  }
  bool ok = WriteAll(fd, GetText()) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }

  // Make the rename itself durable; some file systems cannot sync a folder, which is not an error.
  const int dirFd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}
