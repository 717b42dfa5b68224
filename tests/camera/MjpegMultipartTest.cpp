// The MJPEG answer reader over byte streams the way cameras really send them: each stream is fed
// whole, one byte at a time, and cut in two at every position, and must give the same parts and
// the same end state every time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camera/MjpegMultipart.h"

namespace {

using namespace std::string_literals;

struct TOutcome {
  std::vector<std::string> parts;
  TMjpegBodyKind kind = TMjpegBodyKind::Unknown;
  TMjpegError error = TMjpegError::None;
  bool ended = false;
  int status = 0;
  bool operator==(const TOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TOutcome& o) {
  os << "{parts:";
  for (const std::string& p : o.parts)
    os << " [" << p.size() << "]" << p.substr(0, 24);
  return os << " kind:" << int(o.kind) << " error:" << int(o.error) << " ended:" << o.ended
            << " status:" << o.status << "}";
}

// Feeds `stream` in the pieces that start at `cuts`, then ends the connection when `close`.
TOutcome Read(const std::string& stream, const std::vector<size_t>& cuts, bool close, size_t cap) {
  TOutcome out;
  // The sink takes the buffer away as the camera does, leaving its own old one behind.
  std::vector<uint8_t> mine;
  TMjpegMultipartReader reader(
      [&](std::vector<uint8_t>& jpeg) {
        std::swap(mine, jpeg);
        out.parts.emplace_back(mine.begin(), mine.end());
      },
      cap);
  size_t at = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t end = i < cuts.size() ? cuts[i] : stream.size();
    reader.Feed(reinterpret_cast<const uint8_t*>(stream.data()) + at, end - at);
    at = end;
  }
  if (close) reader.Finish();
  out.kind = reader.BodyKind();
  out.error = reader.Error();
  out.ended = reader.Ended();
  out.status = reader.StatusCode();
  EXPECT_EQ(reader.Parts(), out.parts.size());
  return out;
}

// Something with the bytes a JPEG has: markers, CR, LF, dashes, a near-miss of the boundary.
std::string Jpeg(char tag, size_t extra = 0) {
  std::string s = "\xFF\xD8\xFF\xE0"s + tag + "\r\n--fram\n-" + std::string(extra, tag);
  for (int i = 0; i < 256; i += 7)
    s += static_cast<char>(i);
  return s + "\xFF\xD9";
}

const std::string kMultipartHead =
    "HTTP/1.0 200 OK\r\nServer: cam\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";

std::string CountedPart(const std::string& body, const std::string& delimiter = "--frame") {
  return delimiter + "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body + "\r\n";
}

struct TCase {
  const char* name;
  std::string stream;
  bool close;  // the connection ends after the stream
  TOutcome want;
  size_t cap = TMjpegMultipartReader::kDefaultMaxPartBytes;
};

TOutcome Parts(std::vector<std::string> parts, bool ended = false,
               TMjpegBodyKind kind = TMjpegBodyKind::Multipart) {
  TOutcome o;
  o.parts = std::move(parts);
  o.kind = kind;
  o.ended = ended;
  o.status = 200;
  return o;
}

TOutcome Error(TMjpegError error, int status, TMjpegBodyKind kind = TMjpegBodyKind::Unknown) {
  TOutcome o;
  o.error = error;
  o.status = status;
  o.kind = kind;
  return o;
}

std::vector<TCase> Cases() {
  const std::string a = Jpeg('a'), b = Jpeg('b'), c = Jpeg('c', 300);
  std::vector<TCase> cases = {
      {"counted parts", kMultipartHead + CountedPart(a) + CountedPart(b) + CountedPart(c), false,
       Parts({a, b, c})},
      {"parts without a length end at the next delimiter",
       kMultipartHead + "--frame\r\nContent-Type: image/jpeg\r\n\r\n" + a +
           "\r\n--frame\r\nContent-Type: image/jpeg\r\n\r\n" + b + "\r\n--frame\r\n",
       false, Parts({a, b})},
      {"bare LF line ends",
       "HTTP/1.0 200 OK\nContent-Type: "
       "multipart/x-mixed-replace;boundary=frame\n\n--frame\nContent-Length: " +
           std::to_string(a.size()) + "\n\n" + a + "\n--frame\nContent-Type: image/jpeg\n\n" + b +
           "\n--frame\n",
       false, Parts({a, b})},
      {"boundary named with its dashes",
       "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=--myboundary\r\n\r\n" +
           CountedPart(a, "--myboundary") + "--myboundary\r\n\r\n" + b + "\r\n--myboundary\r\n",
       false, Parts({a, b})},
      {"delimiters without dashes",
       "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
       "boundary=\"Ba--Nd\"\r\n\r\nBa--Nd\r\nContent-Type: "
       "image/jpeg\r\n\r\n" +
           a + "\r\nBa--Nd\r\nContent-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b +
           "\r\nBa--Nd\r\n",
       false, Parts({a, b})},
      {"headers in any case, spaces around the boundary",
       "http/1.1 200 Fine\r\ncontent-TYPE:Multipart/X-Mixed-Replace ; Boundary = frame ; charset=x\r\n\r\n" +
           CountedPart(a) + CountedPart(b),
       false, Parts({a, b})},
      {"parts without headers",
       kMultipartHead + "--frame\r\n" + a + "\r\n--frame\r\n" + b + "\r\n--frame\r\n", false, Parts({a, b})},
      {"a delimiter glued to the JPEG's end",
       kMultipartHead + "--frame\r\n\r\n" + a + "--frame\r\n\r\n" + b + "--frame\r\n", false, Parts({a, b})},
      {"garbage between parts and a blank line before headers",
       kMultipartHead + "junk\r\nmore junk --fram\r\n" + CountedPart(a) +
           "trailing junk\r\n--frameX\r\n--frame\r\n\r\n" + "Content-Length: " + std::to_string(b.size()) +
           "\r\n\r\n" + b,
       false, Parts({a, b})},
      {"parts of other types are skipped",
       kMultipartHead + "--frame\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello\r\n" +
           CountedPart(a) + "--frame\r\nContent-Type: application/json\r\n\r\n{\"motion\":1}\r\n" +
           CountedPart(b),
       false, Parts({a, b})},
      {"the boundary learned from the first delimiter",
       "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n\r\n--learned\r\n\r\n" + a +
           "\r\n--learned\r\nContent-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b,
       false, Parts({a, b})},
      {"the closing delimiter ends the body",
       kMultipartHead + CountedPart(a) + "--frame--\r\n" + CountedPart(b), false, Parts({a}, true)},
      {"a closing delimiter cut off by the close", kMultipartHead + "--frame\r\n\r\n" + a + "\r\n--frame--",
       true, Parts({a}, true)},
      {"a part cut off by the close is dropped",
       kMultipartHead + CountedPart(a) + "--frame\r\nContent-Length: 900\r\n\r\n" + b, true, Parts({a})},
      {"a single image with its length",
       "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(a.size()) +
           "\r\n\r\n" + a + "ignored",
       false, Parts({a}, true, TMjpegBodyKind::SingleImage)},
      {"a single image up to the close", "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + c, true,
       Parts({c}, true, TMjpegBodyKind::SingleImage)},
      {"an error status", "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>", false,
       Error(TMjpegError::HttpStatus, 404)},
      {"a redirect is an error status too", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", true,
       Error(TMjpegError::HttpStatus, 302)},
      {"garbage instead of an answer", "\x89PNG\r\n\x1a\n", false, Error(TMjpegError::NotHttp, 0)},
      {"a status line without a code", "HTTP/1.0 OK\r\n\r\n", false, Error(TMjpegError::NotHttp, 0)},
      {"a video", "HTTP/1.0 200 OK\r\nContent-Type: video/x-msvideo\r\n\r\nRIFF", false,
       Error(TMjpegError::NotMjpeg, 200)},
      {"no content type", "HTTP/1.0 200 OK\r\n\r\n--frame\r\n", false, Error(TMjpegError::NotMjpeg, 200)},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: multipart/x-mixed-replace; "
       "boundary=f\r\n\r\n",
       false, Error(TMjpegError::Unsupported, 200, TMjpegBodyKind::Multipart)},
      {"a counted part over the cap", kMultipartHead + CountedPart(a) + CountedPart(c), false,
       Error(TMjpegError::PartTooLarge, 200, TMjpegBodyKind::Multipart), 200},
      {"a delimited part over the cap",
       kMultipartHead + "--frame\r\n\r\n" + a + "\r\n--frame\r\n\r\n" + c + "\r\n--frame\r\n", false,
       Error(TMjpegError::PartTooLarge, 200, TMjpegBodyKind::Multipart), 200},
      {"a single image over the cap", "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + c, true,
       Error(TMjpegError::PartTooLarge, 200, TMjpegBodyKind::SingleImage), 200},
  };
  // The parts before a failure were delivered.
  cases[cases.size() - 3].want.parts = {a};
  cases[cases.size() - 2].want.parts = {a};
  return cases;
}

}  // namespace

TEST(MjpegMultipart, StreamsGiveTheirPartsHoweverTheyAreCut) {
  for (const TCase& c : Cases()) {
    const TOutcome& want = c.want;
    EXPECT_EQ(Read(c.stream, {}, c.close, c.cap), want) << c.name;

    std::vector<size_t> bytes;
    for (size_t i = 1; i < c.stream.size(); ++i)
      bytes.push_back(i);
    EXPECT_EQ(Read(c.stream, bytes, c.close, c.cap), want) << c.name << ", one byte at a time";

    for (size_t cut = 1; cut < c.stream.size(); ++cut) {
      const TOutcome got = Read(c.stream, {cut}, c.close, c.cap);
      if (got != want) {
        ADD_FAILURE() << c.name << ", cut at " << cut << ": " << got << " instead of " << want;
        break;
      }
    }
  }
}

TEST(MjpegMultipart, ResponseDetailsAreKept) {
  TMjpegMultipartReader reader([](std::vector<uint8_t>&) {});
  const std::string head = "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n";
  EXPECT_FALSE(reader.Feed(reinterpret_cast<const uint8_t*>(head.data()), head.size()));
  EXPECT_EQ(reader.StatusText(), "Unauthorized");

  TMjpegMultipartReader video([](std::vector<uint8_t>&) {});
  const std::string vhead = "HTTP/1.0 200 OK\r\nContent-Type: video/mp4; codecs=x\r\n\r\n";
  EXPECT_FALSE(video.Feed(reinterpret_cast<const uint8_t*>(vhead.data()), vhead.size()));
  EXPECT_EQ(video.Error(), TMjpegError::NotMjpeg);
  EXPECT_EQ(video.ContentType(), "video/mp4; codecs=x");

  TMjpegMultipartReader multipart([](std::vector<uint8_t>&) {});
  const std::string mhead =
      "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=\"--ab cd\"\r\n\r\n";
  EXPECT_TRUE(multipart.Feed(reinterpret_cast<const uint8_t*>(mhead.data()), mhead.size()));
  EXPECT_EQ(multipart.Boundary(), "ab cd");
}

TEST(MjpegMultipart, EndlessHeadersAndBinaryBodiesAreBounded) {
  // Headers that never end fail once they pass the limit, not at the end of the memory.
  for (const std::string& prefix : {"HTTP/1.0 200 OK\r\n"s, kMultipartHead + "--frame\r\n"}) {
    TMjpegMultipartReader reader([](std::vector<uint8_t>&) {});
    const std::string line = "X-Padding: " + std::string(1000, 'x') + "\r\n";
    reader.Feed(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size());
    for (int i = 0; i < 100 && !reader.Failed(); ++i)
      reader.Feed(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    EXPECT_EQ(reader.Error(), TMjpegError::HeadTooLarge) << prefix;
  }

  // Every byte value in large counted and delimited bodies, fed in odd-sized pieces.
  std::string big = "\xFF\xD8";
  uint32_t x = 12345;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    big += static_cast<char>(x >> 24);
  }
  const std::string stream = kMultipartHead + CountedPart(big) + "--frame\r\n\r\n" + big + "\r\n--frame\r\n";
  std::vector<size_t> cuts;
  for (size_t at = 977; at < stream.size(); at += 977 + at % 4096)
    cuts.push_back(at);
  const TOutcome got = Read(stream, cuts, false, TMjpegMultipartReader::kDefaultMaxPartBytes);
  ASSERT_EQ(got.parts.size(), 2u);
  EXPECT_TRUE(got.parts[0] == big);
  EXPECT_TRUE(got.parts[1] == big);
}
