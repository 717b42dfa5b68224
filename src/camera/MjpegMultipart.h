// The reader of an HTTP answer that carries JPEG pictures: the status line and headers of the
// response, then either a multipart/x-mixed-replace body (one JPEG per part, the way network
// cameras serve MJPEG) or a single image/jpeg body. Bytes go in as they come off the socket, in
// pieces of any size; each complete JPEG comes out through a callback. No I/O and no Qt: the camera
// feeds it from its socket thread, tests and the fuzzer feed it directly.
//
// What real cameras send and this takes:
//   - the boundary as the Content-Type names it, with or without a leading "--" there, and the
//     delimiter lines in the body with or without the "--" the standard puts in front;
//   - CRLF or bare LF line ends;
//   - parts with a Content-Length (the body is read by count) and without one (the body ends at
//     the next delimiter line);
//   - parts without any headers (the JPEG follows the delimiter at once), and parts of other types
//     (skipped);
//   - bytes between parts that are no delimiter (skipped).
// A part larger than the cap, or headers longer than kMaxHeadBytes, stop the reader for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TMjpegBodyKind : uint8_t {
  Unknown,      // the response's headers are not complete yet
  Multipart,    // multipart/*: one JPEG per part
  SingleImage,  // image/jpeg: the body is one JPEG
};

enum class TMjpegError : uint8_t {
  None,
  NotHttp,       // the answer does not begin with an HTTP status line
  HttpStatus,    // a status other than 2xx (StatusCode() and StatusText() say which)
  NotMjpeg,      // a success, but neither multipart nor a JPEG (ContentType() says what)
  HeadTooLarge,  // the response's or a part's headers go on past kMaxHeadBytes
  PartTooLarge,  // a JPEG larger than the cap
  Unsupported,   // a transfer encoding this reader does not undo (chunked)
};

class TMjpegMultipartReader {
 public:
  static constexpr size_t kDefaultMaxPartBytes = size_t{16} << 20;
  static constexpr size_t kMaxHeadBytes = size_t{64} << 10;

  // Receives each complete JPEG. The callee may swap the vector's contents out (the reader goes on
  // with whatever buffer it is left with, cleared); the bytes are the part's body as sent.
  using TPartSink = std::function<void(std::vector<uint8_t>& jpeg)>;

  explicit TMjpegMultipartReader(TPartSink sink, size_t maxPartBytes = kDefaultMaxPartBytes);

  // Takes the next bytes of the answer. False once the reader has failed (Error() says why); bytes
  // after a failure or after the end of the body are ignored.
  bool Feed(const uint8_t* data, size_t size);
  // The connection has closed: a single image without a Content-Length ends here (and is handed
  // out if it is not empty). Feed takes nothing more afterwards.
  void Finish();

  TMjpegBodyKind BodyKind() const { return kind_; }
  TMjpegError Error() const { return error_; }
  bool Failed() const { return error_ != TMjpegError::None; }
  // The body is complete: the closing delimiter of a multipart body, or the Content-Length of a
  // single image reached (or Finish called).
  bool Ended() const { return ended_; }
  // From the status line, once read (0 before).
  int StatusCode() const { return statusCode_; }
  const std::string& StatusText() const { return statusText_; }
  // The response's Content-Type as sent (empty when it has none).
  const std::string& ContentType() const { return contentType_; }
  // The boundary the delimiter lines are matched with, without leading dashes (learned from the
  // first delimiter line when the Content-Type names none).
  const std::string& Boundary() const { return boundary_; }
  // Complete JPEGs handed out so far.
  uint64_t Parts() const { return parts_; }

 private:
  enum class TStage : uint8_t {
    ResponseHead,   // the status line and headers of the response
    SeekDelimiter,  // anything up to the next delimiter line is skipped
    PartHead,       // a part's headers, up to their blank line
    BodyCounted,    // a part's body of known length (or a single image's)
    BodyDelimited,  // a part's body up to the next delimiter line
    BodyToEnd,      // a single image without a length: up to the end of the connection
    Done,
  };
  // Where a delimiter line is in buf_: the body before it ends at bodyEnd, the next part starts
  // at next.
  struct TDelimiter {
    size_t bodyEnd = 0;
    size_t boundaryAt = 0;  // where the boundary text itself is
    size_t next = 0;
    bool closing = false;  // "--B--": the last one
  };
  enum class TFind : uint8_t { Found, NotFound, NeedMore };

  void Run();
  // Each step consumes what it can; false when it needs more bytes (or the reader is done).
  bool StepResponseHead();
  bool StepSeekDelimiter();
  bool StepPartHead();
  bool StepBody();
  bool StepBodyDelimited();
  // Searches buf_ from scanFrom_ for a delimiter line; scanFrom_ moves on as far as it is safe.
  TFind FindDelimiter(TDelimiter& found);
  // One header line of a part (line end removed): its type and length.
  bool TakePartHeader(const std::string& line);
  bool AfterDelimiter(const TDelimiter& d);
  void Fail(TMjpegError error);
  void Deliver();
  void Compact();

  TPartSink sink_;
  const size_t maxPartBytes_;
  TStage stage_ = TStage::ResponseHead;
  TMjpegBodyKind kind_ = TMjpegBodyKind::Unknown;
  TMjpegError error_ = TMjpegError::None;
  bool ended_ = false;
  bool finished_ = false;
  int statusCode_ = 0;
  std::string statusText_;
  std::string contentType_;
  std::string boundary_;
  uint64_t parts_ = 0;

  std::vector<uint8_t> buf_;  // bytes fed but not consumed yet
  size_t pos_ = 0;            // the first byte of buf_ not consumed
  size_t scanFrom_ = 0;       // BodyDelimited: where the search for the next delimiter goes on
  std::vector<uint8_t> part_;
  size_t remaining_ = 0;     // BodyCounted: bytes of the part still to come
  size_t headBytes_ = 0;     // PartHead: header bytes so far
  bool sawHeader_ = false;   // PartHead: a header line has come
  bool skipLine_ = false;    // SeekDelimiter: the rest of an over-long line is dropped
  bool haveLength_ = false;  // PartHead: the part has a Content-Length
  bool partWanted_ = true;   // the part is a JPEG (or says nothing of its type)
};
