// The version-note reader over any bytes as an executable image: it never reads outside the bytes
// and either refuses or gives four numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/FileVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so that the sanitizer sees any read past the end.
  const std::vector<uint8_t> image(data, data + size);
  TFileVersionNumbers numbers{};
  if (ReadVersionNote(image.data(), image.size(), numbers)) {
    (void)VersionText(numbers);
  }
  return 0;
}
