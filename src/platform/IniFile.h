// TIniFile: the program's INI files (settings, language files, translation databases, update info).
// The file is held in memory as its lines, so that writing a value touches one line and nothing
// else: a rewritten key keeps its line and layout, a new key goes after the last entry of its
// section, a new section goes to the end of the file, and every other line (comments, blank lines,
// lines that are not entries) is written back byte for byte. Section and key names match
// case-insensitively (ASCII letters; other UTF-8 bytes must match exactly). Text is UTF-8; a
// leading byte-order mark is kept; lines may end in "\n", "\r\n" or "\r" and are written with "\n".
//
// Reading: "[name]" opens a section (the name is what lies between "[" and the last "]", trimmed);
// "key=value" is an entry (key and value trimmed of spaces and tabs); lines starting with ";" or
// "#", blank lines and lines without "=" are kept but mean nothing; entries before the first
// section belong to no section. When a key appears twice in a section the first one is read.
//
// Nothing touches the disk after the constructor until UpdateFile(), which replaces the file
// atomically; the destructor writes nothing. Only a regular file is read, and reading never blocks
// (a FIFO or a device at the path reads as empty content).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TIniFile {
 public:
  // Loads the file when it can be read; a missing or unreadable file gives empty content.
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // Decimal with an optional sign, or hexadecimal written "$1F" or "0x1F" (a hexadecimal value of
  // up to 8 digits is taken as the 32-bit pattern, so "$FFFFFFFF" reads -1); surrounding spaces
  // are allowed. Anything else, and decimal values outside int32, give the default.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
  // An integer value; non-zero is true.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  // Line breaks in names or values are written as spaces (a line break would split the entry and
  // could forge other entries). A key that could not be read back (empty, containing "=", or
  // starting with "[", ";" or "#") is not written.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" or "0"

  bool SectionExists(std::string_view section) const;  // also true for a section without keys
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Key names of the section, in file order, each name once (as first spelt).
  std::vector<std::string> ReadSection(std::string_view section) const;
  // Section names, in file order, each name once.
  std::vector<std::string> ReadSections() const;

  void DeleteKey(std::string_view section, std::string_view key);  // every entry of that key
  // Removes every block of the section: its header and its lines, except the comment lines that
  // sit directly on top of the next section's header (they describe that section).
  void EraseSection(std::string_view section);

  // The content as UpdateFile() writes it, and replacing the content (nothing is written).
  std::string GetText() const;
  void SetText(std::string_view text);

  // Writes the content to a temporary file beside the target, flushes it to the disk and renames
  // it over the target, so a crash leaves either the old or the new file, never a partial one.
  // False (the old file untouched, no temporary left) when any step fails, and when the target is
  // not a regular file (a FIFO, a device) or is the running program's own executable.
  bool UpdateFile() const;

  // Removes the temporaries ("<name>.tmp<PID>_<N>") that UpdateFile() leaves beside `fileName`
  // when its process is killed during a save, of processes that no longer exist; the temporaries of
  // living processes stay. Returns how many were removed. Call it at start.
  static int RemoveStaleTemporaries(const std::string& fileName);

 private:
  enum class LineKind : uint8_t { Other, Section, Entry };
  struct Line {
    std::string text;  // the line as written, without its line end
    LineKind kind = LineKind::Other;
    std::string name;       // section name or key, trimmed
    std::string value;      // entries: the value, trimmed
    size_t valueStart = 0;  // entries: where the value starts in text
  };

  static Line ParseLine(std::string text);
  size_t FindEntry(std::string_view section, std::string_view key) const;

  std::string fileName_;
  std::vector<Line> lines_;
  bool byteOrderMark_ = false;
};
