// Version numbers of executables and the comparison of version texts.
//
// The build stamps each executable with four 16-bit numbers (major, minor, release, build) in an ELF
// note of our own: owner "QxVovori", type 1, a descriptor of four uint16 in the file's byte order.
// The program carries it in the section ".note.qxvovori" (see QX_EMBED_VERSION_NOTE). The reader
// finds it in any ELF file, 32 or 64 bit, either byte order, by walking the note sections (or the
// note segments of a file without a section table). It reads only the ELF header, the section (or
// program header) table and the note sections, each bounds-checked against the file's size and
// capped, so a missing, foreign, truncated or hostile file gives false and zeros, never a read past
// the data.
//
// Version text: the four numbers in decimal joined by ".", as "%d.%d.%d.%d" prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TFileVersionNumbers {
  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Release = 0;
  int32_t Build = 0;

  friend bool operator==(const TFileVersionNumbers&, const TFileVersionNumbers&) = default;
};

// The note as it lies in the file: a standard ELF note header, the owner name padded to 4 bytes and
// the descriptor.
struct TVersionNote {
  uint32_t NameSize;  // 9: "QxVovori" and its terminating zero
  uint32_t DescSize;  // 8
  uint32_t Type;      // kVersionNoteType
  char Name[12];
  uint16_t Numbers[4];  // major, minor, release, build
};
static_assert(sizeof(TVersionNote) == 32);

inline constexpr uint32_t kVersionNoteType = 1;
inline constexpr char kVersionNoteOwner[] = "QxVovori";

// Defines a note object named `ident` holding the four numbers. Put it in a translation unit that is
// linked into the executable to be stamped (a static library member nobody references would be
// dropped by the linker); one per executable.
#define QX_EMBED_VERSION_NOTE(ident, major, minor, release, build)                         \
  __attribute__((section(".note.qxvovori"), used, aligned(4)))                             \
  const TVersionNote ident = {sizeof(kVersionNoteOwner),                                   \
                              4 * sizeof(uint16_t),                                        \
                              kVersionNoteType,                                            \
                              "QxVovori",                                                  \
                              {static_cast<uint16_t>(major), static_cast<uint16_t>(minor), \
                               static_cast<uint16_t>(release), static_cast<uint16_t>(build)}}

// Reads the version note from an ELF image held in memory (`size` bytes at `data`). False and zeros
// when the image is not ELF, carries no version note, or is damaged.
bool ReadVersionNote(const uint8_t* data, size_t size, TFileVersionNumbers& out);

// The version numbers of any file: false and all four 0 when the file is missing, is not a regular
// file, or has no readable version note.
bool GetTheFileVersion(const std::string& fn, int32_t& Major, int32_t& Minor, int32_t& Release,
                       int32_t& Build);
bool GetTheFileVersion(const std::string& fn, TFileVersionNumbers& numbers);
// The file's version text (GetTheFileVersion1 with "%d.%d.%d.%d"); "" when it has none. Returns
// whether the text is non-empty.
bool GetTheFileVersion(const std::string& fn, std::string& Vers);

// The four numbers of the file formatted with `Fmt`: each "%d" takes the next number (major, minor,
// release, build; a fifth "%d" and beyond print nothing), "%%" is a percent sign, anything else is
// copied. "" when the file has no version note.
std::string GetTheFileVersion1(const std::string& filename, std::string_view Fmt = "%d.%d.%d.%d");

// "%d.%d.%d.%d" of the numbers.
std::string VersionText(const TFileVersionNumbers& numbers);

// The numbers the build set (compiled into this unit).
TFileVersionNumbers CompiledVersion();

// The version text of the running executable, read from its note (/proc/self/exe); the compiled-in
// numbers when the note cannot be read (an executable built without one, /proc not mounted).
std::string GetAppVersion_Major_Minor_Release_Build();

// Whether verA is a later version than verB. Both are texts of decimal numbers separated by ".";
// they are compared part by part as numbers of any length (no overflow), a missing part counting
// as 0, so "1.0.1.0" is later than "1.0.0.10" and "1.2" equals "1.2.0.0". A text that is empty or
// is anything but digits and single dots between them (signs, spaces, letters, an empty part)
// makes the result false: it is never later, and nothing is later than it.
bool Version_A_GreaterThan_B(std::string_view verA, std::string_view verB);
