// The MJPEG answer reader over hostile bytes: it never reads outside them, never hands out a part
// over its cap, stops for good once it has failed, and gives the same parts and end state however
// the bytes are cut into reads. The first byte chooses the cuts; the rest is the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "camera/MjpegMultipart.h"

namespace {

constexpr size_t kCap = 4096;

struct TResult {
  std::vector<std::vector<uint8_t>> parts;
  TMjpegBodyKind kind = TMjpegBodyKind::Unknown;
  TMjpegError error = TMjpegError::None;
  bool ended = false;
  int status = 0;
  bool operator==(const TResult&) const = default;
};

TResult Read(const std::vector<uint8_t>& answer, size_t step, bool close) {
  TResult result;
  std::vector<uint8_t> taken;
  TMjpegMultipartReader reader(
      [&](std::vector<uint8_t>& jpeg) {
        if (jpeg.empty() || jpeg.size() > kCap) std::abort();
        std::swap(taken, jpeg);
        result.parts.push_back(taken);
      },
      kCap);
  for (size_t at = 0; at < answer.size(); at += step) {
    const size_t n = answer.size() - at < step ? answer.size() - at : step;
    const bool failedBefore = reader.Failed();
    const size_t partsBefore = result.parts.size();
    const bool ok = reader.Feed(answer.data() + at, n);
    if (ok == reader.Failed()) std::abort();
    if (failedBefore && result.parts.size() != partsBefore) std::abort();
  }
  if (close) reader.Finish();
  if (reader.Parts() != result.parts.size()) std::abort();
  result.kind = reader.BodyKind();
  result.error = reader.Error();
  result.ended = reader.Ended();
  result.status = reader.StatusCode();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = 1 + (data[0] & 0x3F);
  const bool close = (data[0] & 0x80) != 0;
  // A copy of exactly the answer's bytes, so that the sanitizer sees any read past the end.
  const std::vector<uint8_t> answer(data + 1, data + size);
  const TResult whole = Read(answer, answer.empty() ? 1 : answer.size(), close);
  const TResult pieces = Read(answer, step, close);
  if (!(whole == pieces)) std::abort();
  return 0;
}
