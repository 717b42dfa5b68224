// Hand-made ELF images carrying a version note, for the version reader's tests: 32 or 64 bit,
// either byte order, the notes reached through a section table or (without one) through the
// program headers. A foreign note (a GNU build id) comes before ours, so the reader must walk past
// it. The layout is fixed so that tests can damage chosen fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

struct TElfImageSpec {
  bool is64 = true;
  bool bigEndian = false;
  bool segmentsOnly = false;  // no section table: notes are found through a PT_NOTE segment
  uint16_t numbers[4] = {1, 2, 3, 4};
};

class TVersionElfImage {
 public:
  // Where things lie in every image.
  static constexpr uint64_t kNotesOffset = 0x100;            // the foreign note, then ours
  static constexpr uint64_t kForeignNoteSize = 12 + 4 + 20;  // "GNU" + a 20-byte build id
  static constexpr uint64_t kOurNoteOffset = kNotesOffset + kForeignNoteSize;
  static constexpr uint64_t kNotesSize = kForeignNoteSize + 32;
  static constexpr uint64_t kTableOffset = 0x200;  // section or program header table
  static constexpr uint64_t kImageSize = 0x300;

  explicit TVersionElfImage(const TElfImageSpec& spec) : spec_(spec), bytes_(kImageSize, 0) {
    uint8_t* b = bytes_.data();
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', uint8_t(spec.is64 ? 2 : 1), uint8_t(spec.bigEndian ? 2 : 1),
                             1};
    std::memcpy(b, ident, sizeof ident);
    Put(16, 2, 2);  // e_type: executable
    Put(20, 4, 1);  // e_version
    const uint64_t entrySize = spec.segmentsOnly ? (spec.is64 ? 56 : 32) : (spec.is64 ? 64 : 40);
    const uint64_t tableField = spec.segmentsOnly ? PhoffField() : ShoffField();
    Put(tableField, spec.is64 ? 8 : 4, kTableOffset);
    Put(spec.segmentsOnly ? PhentsizeField() : ShentsizeField(), 2, entrySize);
    Put(spec.segmentsOnly ? PhnumField() : ShnumField(), 2, 2);
    Put(spec.is64 ? 52 : 40, 2, spec.is64 ? 64 : 52);  // e_ehsize

    // The notes: a GNU build id, then ours.
    uint64_t n = kNotesOffset;
    Put(n, 4, 4);       // namesz
    Put(n + 4, 4, 20);  // descsz
    Put(n + 8, 4, 3);   // NT_GNU_BUILD_ID
    std::memcpy(b + n + 12, "GNU", 4);
    for (int i = 0; i < 20; ++i)
      b[n + 16 + i] = uint8_t(0xA0 + i);
    n = kOurNoteOffset;
    Put(n, 4, 9);
    Put(n + 4, 4, 8);
    Put(n + 8, 4, 1);
    std::memcpy(b + n + 12, "QxVovori", 9);
    for (int i = 0; i < 4; ++i)
      Put(n + 24 + 2 * i, 2, spec.numbers[i]);

    // Entry 0: the null section (or a load segment); entry 1: the notes.
    const uint64_t e1 = kTableOffset + entrySize;
    if (spec.segmentsOnly) {
      Put(kTableOffset, 4, 1);  // PT_LOAD
      Put(e1, 4, 4);            // PT_NOTE
      Put(e1 + (spec.is64 ? 8 : 4), spec.is64 ? 8 : 4, kNotesOffset);
      Put(e1 + (spec.is64 ? 32 : 16), spec.is64 ? 8 : 4, kNotesSize);
      Put(e1 + (spec.is64 ? 48 : 28), spec.is64 ? 8 : 4, 4);
    } else {
      Put(e1 + 4, 4, 7);  // SHT_NOTE
      Put(NoteSectionOffsetField(), spec.is64 ? 8 : 4, kNotesOffset);
      Put(NoteSectionSizeField(), spec.is64 ? 8 : 4, kNotesSize);
      Put(e1 + (spec.is64 ? 48 : 32), spec.is64 ? 8 : 4, 4);
    }
  }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  // Field offsets of the ELF header and of the notes' section entry.
  uint64_t PhoffField() const { return spec_.is64 ? 32 : 28; }
  uint64_t ShoffField() const { return spec_.is64 ? 40 : 32; }
  uint64_t PhentsizeField() const { return spec_.is64 ? 54 : 42; }
  uint64_t PhnumField() const { return spec_.is64 ? 56 : 44; }
  uint64_t ShentsizeField() const { return spec_.is64 ? 58 : 46; }
  uint64_t ShnumField() const { return spec_.is64 ? 60 : 48; }
  uint64_t NullSectionSizeField() const { return kTableOffset + (spec_.is64 ? 32 : 20); }
  uint64_t NoteSectionOffsetField() const { return kTableOffset + (spec_.is64 ? 64 + 24 : 40 + 16); }
  uint64_t NoteSectionSizeField() const { return kTableOffset + (spec_.is64 ? 64 + 32 : 40 + 20); }

  // Writes `value` as a field of `size` bytes in the image's byte order.
  void Put(uint64_t offset, int size, uint64_t value) {
    for (int i = 0; i < size; ++i) {
      const int shift = 8 * (spec_.bigEndian ? size - 1 - i : i);
      bytes_[offset + i] = uint8_t(value >> shift);
    }
  }

 private:
  TElfImageSpec spec_;
  std::vector<uint8_t> bytes_;
};
