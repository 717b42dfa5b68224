#include "camera/MjpegMultipart.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

// Spaces a server may put after a delimiter before its line end ("transport padding"); more than
// this and the line is no delimiter.
constexpr size_t kMaxPadding = 64;
// Bytes a delimiter line may put between a body and its boundary (line end, dashes).
constexpr size_t kDelimiterSlack = 64;

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = Lower(c);
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[i]) != Lower(prefix[i])) return false;
  return true;
}

// "Name: value" -> lower-case name and trimmed value; false for a line without a colon.
bool SplitHeader(std::string_view line, std::string& name, std::string_view& value) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  name = LowerCopy(Trim(line.substr(0, colon)));
  value = Trim(line.substr(colon + 1));
  return true;
}

// A decimal Content-Length; false for anything else (or one too large for size_t).
bool ParseLength(std::string_view text, size_t& value) {
  if (text.empty()) return false;
  size_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const size_t digit = static_cast<size_t>(c - '0');
    if (v > (SIZE_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

// The media type of a Content-Type value, lower case, without its parameters.
std::string MediaType(std::string_view contentType) {
  const size_t semi = contentType.find(';');
  return LowerCopy(Trim(contentType.substr(0, semi)));
}

bool IsJpegType(const std::string& mediaType) {
  return mediaType == "image/jpeg" || mediaType == "image/jpg" || mediaType == "image/pjpeg";
}

// The boundary parameter of a multipart Content-Type, quotes and leading dashes removed.
std::string BoundaryParameter(std::string_view contentType) {
  size_t at = contentType.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = contentType.substr(at + 1);
    const size_t next = rest.find(';');
    std::string_view param = Trim(rest.substr(0, next));
    at = next == std::string_view::npos ? next : at + 1 + next;
    const size_t eq = param.find('=');
    if (eq == std::string_view::npos || LowerCopy(Trim(param.substr(0, eq))) != "boundary") continue;
    std::string_view value = Trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    while (!value.empty() && value.front() == '-')
      value.remove_prefix(1);
    return std::string(Trim(value));
  }
  return {};
}

}  // namespace

TMjpegMultipartReader::TMjpegMultipartReader(TPartSink sink, size_t maxPartBytes)
    : sink_(std::move(sink)), maxPartBytes_(maxPartBytes) {}

bool TMjpegMultipartReader::Feed(const uint8_t* data, size_t size) {
  if (Failed() || finished_ || stage_ == TStage::Done || size == 0) return !Failed();
  // A counted body with nothing buffered before it goes straight into the part: the bulk of a
  // stream's bytes are copied once.
  while (size > 0 && stage_ == TStage::BodyCounted && pos_ == buf_.size()) {
    const size_t take = std::min(remaining_, size);
    if (partWanted_) part_.insert(part_.end(), data, data + take);
    data += take;
    size -= take;
    remaining_ -= take;
    if (remaining_ == 0) {
      StepBody();
      Run();
    }
  }
  if (size == 0 || Failed() || stage_ == TStage::Done) return !Failed();
  buf_.insert(buf_.end(), data, data + size);
  Run();
  return !Failed();
}

void TMjpegMultipartReader::Finish() {
  if (finished_) return;
  finished_ = true;
  if (Failed() || stage_ == TStage::Done) return;
  if (stage_ == TStage::BodyToEnd) {
    Deliver();
    ended_ = true;
    stage_ = TStage::Done;
  } else if (kind_ == TMjpegBodyKind::Multipart &&
             (stage_ == TStage::BodyDelimited || stage_ == TStage::SeekDelimiter)) {
    // The last delimiter may come without its line end when the server closes right after it.
    buf_.push_back('\r');
    buf_.push_back('\n');
    Run();
  }
}

void TMjpegMultipartReader::Run() {
  while (!Failed() && stage_ != TStage::Done) {
    bool progressed = false;
    switch (stage_) {
      case TStage::ResponseHead:
        progressed = StepResponseHead();
        break;
      case TStage::SeekDelimiter:
        progressed = StepSeekDelimiter();
        break;
      case TStage::PartHead:
        progressed = StepPartHead();
        break;
      case TStage::BodyCounted:
      case TStage::BodyToEnd:
        progressed = StepBody();
        break;
      case TStage::BodyDelimited:
        progressed = StepBodyDelimited();
        break;
      case TStage::Done:
        break;
    }
    if (!progressed) break;
  }
  Compact();
}

void TMjpegMultipartReader::Fail(TMjpegError error) {
  if (error_ == TMjpegError::None) error_ = error;
  buf_.clear();
  buf_.shrink_to_fit();
  part_.clear();
  part_.shrink_to_fit();
  pos_ = scanFrom_ = 0;
}

void TMjpegMultipartReader::Deliver() {
  if (partWanted_ && !part_.empty()) {
    ++parts_;
    sink_(part_);
  }
  part_.clear();
}

void TMjpegMultipartReader::Compact() {
  // Consumed bytes are dropped once they are the larger half, so that the copy stays amortised.
  if (pos_ == 0) return;
  if (pos_ == buf_.size()) {
    buf_.clear();
    scanFrom_ = 0;
    pos_ = 0;
  } else if (pos_ >= buf_.size() - pos_) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
    scanFrom_ = scanFrom_ > pos_ ? scanFrom_ - pos_ : 0;
    pos_ = 0;
  }
}

bool TMjpegMultipartReader::StepResponseHead() {
  // Garbage fails as soon as its first bytes are in, not after the whole head limit.
  static constexpr std::string_view kHttp = "HTTP/";
  const size_t avail = buf_.size() - pos_;
  for (size_t i = 0; i < std::min(avail, kHttp.size()); ++i)
    if (Lower(static_cast<char>(buf_[pos_ + i])) != Lower(kHttp[i])) {
      Fail(TMjpegError::NotHttp);
      return false;
    }

  size_t headEnd = 0;
  for (size_t i = std::max(scanFrom_, pos_ + 1); i < buf_.size(); ++i) {
    if (buf_[i] != '\n') continue;
    if (buf_[i - 1] == '\n' || (buf_[i - 1] == '\r' && i >= pos_ + 2 && buf_[i - 2] == '\n')) {
      headEnd = i + 1;
      break;
    }
  }
  if (headEnd == 0) {
    scanFrom_ = buf_.size();
    if (avail > kMaxHeadBytes) Fail(TMjpegError::HeadTooLarge);
    return false;
  }
  if (headEnd - pos_ > kMaxHeadBytes) {
    Fail(TMjpegError::HeadTooLarge);
    return false;
  }

  const std::string_view head(reinterpret_cast<const char*>(buf_.data() + pos_), headEnd - pos_);
  size_t lineStart = 0;
  bool first = true;
  bool chunked = false;
  bool haveLength = false;
  size_t length = 0;
  while (lineStart < head.size()) {
    size_t lineEnd = head.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = head.size();
    const std::string_view line = Trim(head.substr(lineStart, lineEnd - lineStart));
    lineStart = lineEnd + 1;
    if (first) {
      first = false;
      // "HTTP/1.1 200 OK"
      const size_t space = line.find(' ');
      if (space == std::string_view::npos) {
        Fail(TMjpegError::NotHttp);
        return false;
      }
      std::string_view rest = Trim(line.substr(space + 1));
      int code = 0;
      size_t digits = 0;
      while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9')
        code = code * 10 + (rest[digits++] - '0');
      if (digits != 3 || (digits < rest.size() && rest[digits] != ' ')) {
        Fail(TMjpegError::NotHttp);
        return false;
      }
      statusCode_ = code;
      statusText_ = std::string(Trim(rest.substr(digits)));
      continue;
    }
    std::string name;
    std::string_view value;
    if (!SplitHeader(line, name, value)) continue;
    if (name == "content-type") {
      contentType_ = std::string(value);
    } else if (name == "content-length") {
      haveLength = ParseLength(value, length);
    } else if (name == "transfer-encoding") {
      chunked = LowerCopy(value).find("chunked") != std::string::npos;
    }
  }
  pos_ = headEnd;
  scanFrom_ = pos_;

  if (statusCode_ < 200 || statusCode_ > 299) {
    Fail(TMjpegError::HttpStatus);
    return false;
  }
  const std::string type = MediaType(contentType_);
  if (StartsWithNoCase(type, "multipart/")) {
    kind_ = TMjpegBodyKind::Multipart;
    boundary_ = BoundaryParameter(contentType_);
    stage_ = TStage::SeekDelimiter;
  } else if (IsJpegType(type)) {
    kind_ = TMjpegBodyKind::SingleImage;
    partWanted_ = true;
    if (haveLength) {
      if (length > maxPartBytes_) {
        Fail(TMjpegError::PartTooLarge);
        return false;
      }
      remaining_ = length;
      stage_ = TStage::BodyCounted;
    } else {
      stage_ = TStage::BodyToEnd;
    }
  } else {
    Fail(TMjpegError::NotMjpeg);
    return false;
  }
  if (chunked) {
    Fail(TMjpegError::Unsupported);
    return false;
  }
  return true;
}

TMjpegMultipartReader::TFind TMjpegMultipartReader::FindDelimiter(TDelimiter& found) {
  const size_t bl = boundary_.size();
  size_t i = std::max(scanFrom_, pos_);
  while (true) {
    const void* hit =
        i < buf_.size() ? ::memmem(buf_.data() + i, buf_.size() - i, boundary_.data(), bl) : nullptr;
    if (hit == nullptr) {
      // A match may still begin in the last bl - 1 bytes.
      scanFrom_ = std::max(i, buf_.size() >= bl ? buf_.size() - bl + 1 : size_t{0});
      return TFind::NotFound;
    }
    const size_t p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - buf_.data());
    size_t q = p;
    while (q > pos_ && buf_[q - 1] == '-')
      --q;
    // A delimiter starts a line, or at least carries its two dashes (some servers put it right
    // after the JPEG's last byte).
    const bool starts = q == pos_ || buf_[q - 1] == '\n' || p - q >= 2;
    size_t j = p + bl;
    bool closing = false;
    bool need = false;
    bool ok = starts;
    if (ok) {
      if (j < buf_.size() && buf_[j] == '-') {
        if (j + 1 >= buf_.size()) {
          need = true;
        } else if (buf_[j + 1] == '-') {
          closing = true;
          j += 2;
        }
      }
    }
    if (ok && !need) {
      const size_t padStart = j;
      while (j < buf_.size() && (buf_[j] == ' ' || buf_[j] == '\t') && j - padStart <= kMaxPadding)
        ++j;
      if (j - padStart > kMaxPadding) {
        ok = false;
      } else if (j >= buf_.size()) {
        need = true;
      } else if (buf_[j] == '\r') {
        if (j + 1 >= buf_.size())
          need = true;
        else if (buf_[j + 1] == '\n')
          j += 2;
        else
          ok = false;
      } else if (buf_[j] == '\n') {
        j += 1;
      } else {
        ok = false;
      }
    }
    if (ok && need) {
      scanFrom_ = p;
      return TFind::NeedMore;
    }
    if (!ok) {
      i = p + 1;
      continue;
    }
    size_t bodyEnd = q;
    if (bodyEnd > pos_ && buf_[bodyEnd - 1] == '\n') --bodyEnd;
    if (bodyEnd > pos_ && buf_[bodyEnd - 1] == '\r') --bodyEnd;
    found.bodyEnd = bodyEnd;
    found.boundaryAt = p;
    found.next = j;
    found.closing = closing;
    return TFind::Found;
  }
}

bool TMjpegMultipartReader::AfterDelimiter(const TDelimiter& d) {
  pos_ = d.next;
  scanFrom_ = pos_;
  if (d.closing) {
    ended_ = true;
    stage_ = TStage::Done;
    return false;
  }
  stage_ = TStage::PartHead;
  headBytes_ = 0;
  sawHeader_ = false;
  haveLength_ = false;
  partWanted_ = true;
  remaining_ = 0;
  return true;
}

bool TMjpegMultipartReader::StepSeekDelimiter() {
  if (boundary_.empty()) {
    // No boundary was named: the first line that looks like a delimiter names it.
    const uint8_t* begin = buf_.data() + pos_;
    const void* nl = std::memchr(begin, '\n', buf_.size() - pos_);
    if (nl == nullptr) {
      // An endless line is no delimiter: dropped up to its end.
      if (buf_.size() - pos_ > kMaxHeadBytes) {
        pos_ = buf_.size();
        skipLine_ = true;
      }
      return false;
    }
    const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(nl) - buf_.data());
    if (skipLine_) {
      skipLine_ = false;
      pos_ = end + 1;
      return true;
    }
    std::string_view line = Trim(std::string_view(reinterpret_cast<const char*>(begin), end - pos_));
    pos_ = end + 1;
    scanFrom_ = pos_;
    if (line.size() > 2 && line.substr(0, 2) == "--") {
      while (!line.empty() && line.front() == '-')
        line.remove_prefix(1);
      if (line.size() > 2 && line.substr(line.size() - 2) == "--") line.remove_suffix(2);
      if (!line.empty()) {
        boundary_ = std::string(line);
        return AfterDelimiter(TDelimiter{pos_, pos_, pos_, false});
      }
    }
    return true;
  }
  TDelimiter d;
  switch (FindDelimiter(d)) {
    case TFind::Found:
      return AfterDelimiter(d);
    case TFind::NotFound: {
      // Whatever lies before the search point is no delimiter: drop it, but keep the dashes and
      // the one byte before them that tell whether a delimiter found later starts a line.
      size_t keep = std::max(pos_, scanFrom_);
      while (keep > pos_ && buf_[keep - 1] == '-')
        --keep;
      if (keep > pos_) --keep;
      pos_ = keep;
      return false;
    }
    case TFind::NeedMore:
      return false;
  }
  return false;
}

bool TMjpegMultipartReader::TakePartHeader(const std::string& line) {
  std::string name;
  std::string_view value;
  if (!SplitHeader(line, name, value)) return true;
  sawHeader_ = true;
  if (name == "content-type") {
    partWanted_ = IsJpegType(MediaType(value));
  } else if (name == "content-length") {
    size_t length = 0;
    if (ParseLength(value, length)) {
      if (length > maxPartBytes_) {
        Fail(TMjpegError::PartTooLarge);
        return false;
      }
      haveLength_ = true;
      remaining_ = length;
    }
  }
  return true;
}

bool TMjpegMultipartReader::StepPartHead() {
  const size_t avail = buf_.size() - pos_;
  // A JPEG right after the delimiter: the part has no headers.
  if (!sawHeader_ && avail >= 1 && buf_[pos_] == 0xFF) {
    if (avail < 2) return false;
    if (buf_[pos_ + 1] == 0xD8) {
      stage_ = TStage::BodyDelimited;
      scanFrom_ = pos_;
      return true;
    }
  }
  const void* nl = std::memchr(buf_.data() + pos_, '\n', avail);
  if (nl == nullptr) {
    if (headBytes_ + avail > kMaxHeadBytes) Fail(TMjpegError::HeadTooLarge);
    return false;
  }
  const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(nl) - buf_.data());
  const std::string line(
      Trim(std::string_view(reinterpret_cast<const char*>(buf_.data() + pos_), end - pos_)));
  headBytes_ += end + 1 - pos_;
  pos_ = end + 1;
  scanFrom_ = pos_;
  if (headBytes_ > kMaxHeadBytes) {
    Fail(TMjpegError::HeadTooLarge);
    return false;
  }
  if (!line.empty()) return TakePartHeader(line);
  // A blank line before any header is padding after the delimiter, not the end of the head.
  if (!sawHeader_) return true;
  if (haveLength_) {
    stage_ = TStage::BodyCounted;
    if (remaining_ == 0) return StepBody();
  } else {
    stage_ = TStage::BodyDelimited;
  }
  return true;
}

bool TMjpegMultipartReader::StepBody() {
  const size_t avail = buf_.size() - pos_;
  if (stage_ == TStage::BodyToEnd) {
    if (part_.size() + avail > maxPartBytes_) {
      Fail(TMjpegError::PartTooLarge);
      return false;
    }
    part_.insert(part_.end(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_), buf_.end());
    pos_ = buf_.size();
    return false;
  }
  const size_t take = std::min(remaining_, avail);
  if (partWanted_)
    part_.insert(part_.end(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_),
                 buf_.begin() + static_cast<std::ptrdiff_t>(pos_ + take));
  pos_ += take;
  remaining_ -= take;
  if (remaining_ > 0) return false;
  Deliver();
  scanFrom_ = pos_;
  if (kind_ == TMjpegBodyKind::SingleImage) {
    ended_ = true;
    stage_ = TStage::Done;
    return false;
  }
  stage_ = TStage::SeekDelimiter;
  return true;
}

bool TMjpegMultipartReader::StepBodyDelimited() {
  TDelimiter d;
  const TFind result = FindDelimiter(d);
  // The cap holds for the body; the dashes and padding of a delimiter get a little slack. Judged
  // by where the boundary is (or may still be), so that the verdict never depends on how the bytes
  // were cut into reads.
  if (result == TFind::Found) {
    if (d.bodyEnd - pos_ > maxPartBytes_ || d.boundaryAt - pos_ > maxPartBytes_ + kDelimiterSlack) {
      Fail(TMjpegError::PartTooLarge);
      return false;
    }
    if (partWanted_)
      part_.assign(buf_.begin() + static_cast<std::ptrdiff_t>(pos_),
                   buf_.begin() + static_cast<std::ptrdiff_t>(d.bodyEnd));
    Deliver();
    return AfterDelimiter(d);
  }
  if (scanFrom_ - pos_ > maxPartBytes_ + kDelimiterSlack) Fail(TMjpegError::PartTooLarge);
  return false;
}
