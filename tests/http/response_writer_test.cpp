/*
 * Tests the HTTP response writer by driving it the way a connection does. Each answer starts with
 * Reset for a request, then a handler sets fields, status and body, then GiveDefaultStatus and
 * Finish run, and the queued output is joined and compared byte for byte. The cases cover
 * keep-alive rules by version and Connection field, HEAD and bodiless statuses, and the buffer
 * limit that chooses between Content-Length and chunking. They also cover the header snapshot
 * taken at status time, stated lengths, flushing through an OutputSink during the handler, and how
 * OutputQueue merges, references and consumes pieces.
 */
#include "http/response_writer.hpp"

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::http {
namespace {

// Runs one answer through a writer and returns the wire bytes with the Date value replaced by
// "D" (after checking its form), so expectations can be written out in full.
class ResponseWriterTest : public ::testing::Test {
 protected:
  ResponseWriterTest() : writer_(dates_, log_) {
    // Log lines are collected in log_lines_, where the status tests read back what the writer
    // reported.
    log_ = [this](std::string_view line) { log_lines_.emplace_back(line); };
    request_.method = "GET";
  }

  // Reset comes first so one writer serves several answers in a test. GiveDefaultStatus runs after
  // the handler, so a handler that sets no status still gets 200. Finish then closes the framing,
  // for example the chunked terminator.
  std::string Answer(const std::function<void(ResponseWriter&)>& handler,
                     OutputSink* sink = nullptr) {
    writer_.Reset(request_, sink);
    handler(writer_);
    writer_.GiveDefaultStatus();
    writer_.Finish();
    return Wire(writer_.output());
  }

  static std::string Wire(const OutputQueue& queue) {
    std::string bytes;
    queue.ForEachPiece([&](std::string_view piece) { bytes += piece; });
    // The pattern checks the Date form as well as masking it, so a malformed Date is left in place
    // and the expectation fails. format_first_only limits the change to the header's line, leaving
    // body text alone.
    static const std::regex kDate(
        "\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|"
        "Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n");
    return std::regex_replace(bytes, kDate, "\r\nDate: D\r\n", std::regex_constants::format_first_only);
  }

  // Clearing the headers stops a Connection field from one case leaking into the next. An empty
  // connection sends no Connection field at all.
  void Use(std::string method, Version version, std::string connection = "") {
    request_.method = std::move(method);
    request_.version = version;
    request_.headers.clear();
    if (!connection.empty()) request_.headers.Add("Connection", std::move(connection));
  }

  DateCache dates_;
  ErrorLog log_;
  std::vector<std::string> log_lines_;
  Request request_;
  ResponseWriter writer_;
};

// This is the head the writer builds for the 8-byte body "hi there". Its own fields come after the
// handler's fields, with Date first.
const std::string kGreetingHead =
    "Date: D\r\nContent-Length: 8\r\nContent-Type: text/plain; charset=utf-8\r\n";

// Connection tokens are matched in a list and without regard to case, so "Keep-Alive, CLOSE" still
// closes. HTTP/1.0 closes by default without saying so, and an HTTP/1.0 keep-alive request is
// answered with an echoed Connection field.
TEST_F(ResponseWriterTest, GreetingFollowsVersionAndConnectionRules) {
  struct Case {
    const char* name;
    Version version;
    const char* connection;
    std::string want;
    bool keep_alive;
  };
  const Case cases[] = {
      {"http11", {1, 1}, "", "HTTP/1.1 200 OK\r\n" + kGreetingHead + "\r\nhi there", true},
      {"http11 close", {1, 1}, "Keep-Alive, CLOSE",
       "HTTP/1.1 200 OK\r\n" + kGreetingHead + "Connection: close\r\n\r\nhi there", false},
      {"http10", {1, 0}, "", "HTTP/1.0 200 OK\r\n" + kGreetingHead + "\r\nhi there", false},
      {"http10 keep-alive", {1, 0}, "keep-alive",
       "HTTP/1.0 200 OK\r\n" + kGreetingHead + "Connection: keep-alive\r\n\r\nhi there", true},
  };
  for (const Case& c : cases) {
    Use("GET", c.version, c.connection);
    EXPECT_EQ(Answer([](ResponseWriter& w) { EXPECT_TRUE(w.Write("hi there")); }), c.want)
        << c.name;
    EXPECT_EQ(writer_.keep_alive(), c.keep_alive) << c.name;
  }
}

// Every case keeps the connection alive because the length is stated or the method is HEAD. For
// HEAD, a length is stated only when the handler wrote bytes: 19 for the 405 text, none for the
// empty 500. The bytes are counted and sniffed but never sent.
TEST_F(ResponseWriterTest, EmptyAnswersAndHead) {
  struct Case {
    const char* name;
    const char* method;
    std::function<void(ResponseWriter&)> handler;
    std::string want;
  };
  auto plain405 = [](ResponseWriter& w) {
    w.header().Set("Content-Type", "text/plain; charset=utf-8");
    w.header().Set("X-Content-Type-Options", "nosniff");
    w.GiveStatus(405);
    EXPECT_TRUE(w.Write("Method Not Allowed\n"));
  };
  const Case cases[] = {
      {"nothing written", "GET", [](ResponseWriter&) {},
       "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 0\r\n\r\n"},
      {"500 empty", "GET", [](ResponseWriter& w) { w.GiveStatus(500); },
       "HTTP/1.1 500 Internal Server Error\r\nDate: D\r\nContent-Length: 0\r\n\r\n"},
      {"500 empty HEAD", "HEAD", [](ResponseWriter& w) { w.GiveStatus(500); },
       "HTTP/1.1 500 Internal Server Error\r\nDate: D\r\n\r\n"},
      {"405 HEAD", "HEAD", plain405,
       "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "X-Content-Type-Options: nosniff\r\nDate: D\r\nContent-Length: 19\r\n\r\n"},
      {"HEAD sniffs what GET would send", "HEAD", [](ResponseWriter& w) { w.Write("<p>x"); },
       "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 4\r\n"
       "Content-Type: text/html; charset=utf-8\r\n\r\n"},
  };
  for (const Case& c : cases) {
    Use(c.method, {1, 1});
    EXPECT_EQ(Answer(c.handler), c.want) << c.name;
    EXPECT_TRUE(writer_.keep_alive()) << c.name;
  }
}

// 204 drops both Content-Length and Content-Type, while 304 drops them but keeps Etag. Both
// statuses refuse writes. With no body to frame, an HTTP/1.0 keep-alive request can still stay
// open.
TEST_F(ResponseWriterTest, StatusesWithoutBodyDropFramingAndRefuseWrites) {
  auto handler = [](int status) {
    return [status](ResponseWriter& w) {
      w.header().Set("Content-Length", "5");
      w.header().Set("Content-Type", "text/plain");
      w.header().Set("Etag", "\"x\"");
      w.GiveStatus(status);
      EXPECT_FALSE(w.Write("hello"));
      EXPECT_FALSE(w.Write(std::make_shared<const std::string>("x"), "x"));
    };
  };
  EXPECT_EQ(Answer(handler(204)),
            "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nEtag: \"x\"\r\nDate: D\r\n\r\n");
  EXPECT_EQ(Answer(handler(304)), "HTTP/1.1 304 Not Modified\r\nEtag: \"x\"\r\nDate: D\r\n\r\n");
  EXPECT_TRUE(writer_.keep_alive());
  Use("GET", {1, 0}, "keep-alive");
  EXPECT_EQ(Answer(handler(304)),
            "HTTP/1.0 304 Not Modified\r\nEtag: \"x\"\r\nDate: D\r\nConnection: keep-alive\r\n\r\n");
}

// 2048 bytes still fits the buffer and gets a Content-Length, while 2049 bytes switches to
// chunking with the hex size 801. With HTTP/1.0 there is no chunking, so the body goes out raw and
// only closing the connection marks its end.
TEST_F(ResponseWriterTest, BufferLimitDecidesBetweenLengthAndChunks) {
  const std::string full(2048, 'a');
  EXPECT_EQ(Answer([&](ResponseWriter& w) { w.Write(full); }),
            "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 2048\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\n" + full);

  const std::string head11 =
      "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  EXPECT_EQ(Answer([&](ResponseWriter& w) { w.Write(full + "b"); }),
            head11 + "801\r\n" + full + "b\r\n0\r\n\r\n");
  EXPECT_TRUE(writer_.keep_alive());
  // The buffered bytes become the first chunk; small writes after it gather into the next.
  EXPECT_EQ(Answer([&](ResponseWriter& w) {
              w.Write(full);
              w.Write("b");
              w.Write("c");
            }),
            head11 + "800\r\n" + full + "\r\n2\r\nbc\r\n0\r\n\r\n");

  Use("GET", {1, 0}, "keep-alive");
  EXPECT_EQ(Answer([&](ResponseWriter& w) { w.Write(full + "b"); }),
            "HTTP/1.0 200 OK\r\nDate: D\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                full + "b");
  EXPECT_FALSE(writer_.keep_alive());
}

// Fields are snapshotted at the first GiveStatus, so X-Late is not sent. They are sorted by name,
// and the two Set-Cookie values keep their order.
TEST_F(ResponseWriterTest, HeaderIsSnapshotSortedAndCleaned) {
  std::string wire = Answer([](ResponseWriter& w) {
    w.header().Set("X-Zeta", "z");
    w.header().Add("Set-Cookie", "a=1");
    w.header().Add("Set-Cookie", " b=2\r\nInjected: yes\t");
    w.header().Set("Bad Name", "v");
    w.header().Set("Content-Type", "text/html");
    w.GiveStatus(404);
    w.header().Set("X-Late", "not sent");
    w.GiveStatus(500);
    w.Write("x");
  });
  // The value " b=2\r\nInjected: yes\t" is trimmed and its CR and LF become spaces, giving "b=2
  // Injected: yes". The name "Bad Name" contains a space and is dropped.
  EXPECT_EQ(wire,
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nSet-Cookie: a=1\r\n"
            "Set-Cookie: b=2  Injected: yes\r\nX-Zeta: z\r\nDate: D\r\nContent-Length: 1\r\n\r\nx");
  // The second status is logged once, and the line names the calling file and function; TestBody
  // is the method gtest generates for each test.
  ASSERT_EQ(log_lines_.size(), 1u);
  EXPECT_NE(log_lines_[0].find("superfluous status 500"), std::string::npos) << log_lines_[0];
  EXPECT_NE(log_lines_[0].find("(response_writer_test.cpp:"), std::string::npos) << log_lines_[0];
  EXPECT_NE(log_lines_[0].find("TestBody"), std::string::npos) << log_lines_[0];
}

// Even an empty Write fixes the status at 200. The later 404 changes nothing on the wire and adds
// one log line.
TEST_F(ResponseWriterTest, FirstWriteFixes200AndLaterStatusIsLogged) {
  EXPECT_EQ(Answer([](ResponseWriter& w) {
              w.Write("");
              EXPECT_EQ(w.status(), 200);
              w.GiveStatus(404);
            }),
            "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(log_lines_.size(), 1u);
}

// A preset Content-Length frames the body, so 5000 bytes go out unchunked, the writer adds no
// length of its own, and bytes beyond the stated length are refused.
TEST_F(ResponseWriterTest, StatedLengthFramesTheBody) {
  const std::string big(5000, 'q');
  auto file = std::make_shared<const std::string>(big);
  writer_.Reset(request_, nullptr);
  writer_.header().Set("Content-Length", "5000");
  writer_.header().Set("Content-Type", "text/css");
  EXPECT_TRUE(writer_.Write(file, *file));
  EXPECT_FALSE(writer_.Write("over"));
  writer_.Finish();
  EXPECT_EQ(Wire(writer_.output()),
            "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nContent-Type: text/css\r\nDate: D\r\n\r\n" +
                big);
  // The shared string must be queued by reference, which is checked by comparing a piece's data
  // pointer with the file's.
  bool by_reference = false;
  writer_.output().ForEachPiece(
      [&](std::string_view piece) { by_reference |= piece.data() == file->data(); });
  EXPECT_TRUE(by_reference);
  EXPECT_TRUE(writer_.keep_alive());

  // A body shorter than stated cannot end the answer: the connection closes after it.
  Answer([](ResponseWriter& w) {
    w.header().Set("Content-Length", "10");
    w.Write("short");
  });
  EXPECT_FALSE(writer_.keep_alive());
  // A stated length that is not a number is not sent and frames nothing.
  EXPECT_EQ(Answer([](ResponseWriter& w) {
              w.header().Set("Content-Length", "-1");
              w.Write("ab");
            }),
            "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 2\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\nab");
}

// RequestClose adds "Connection: close" only when the answer would otherwise have kept the
// connection open. An HTTP/1.0 request without keep-alive closes silently. WouldKeepAlive is read
// before the call, and keep_alive after Finish.
TEST_F(ResponseWriterTest, UnreadBodyCloseIsAnnouncedOnlyWhenKeepingAlive) {
  struct Case {
    Version version;
    const char* connection;
    bool would_keep;
    std::string connection_line;
  };
  const Case cases[] = {
      {{1, 1}, "", true, "Connection: close\r\n"},
      {{1, 0}, "keep-alive", true, "Connection: close\r\n"},
      {{1, 0}, "", false, ""},
  };
  for (const Case& c : cases) {
    Use("GET", c.version, c.connection);
    writer_.Reset(request_, nullptr);
    writer_.Write("hi there");
    writer_.GiveDefaultStatus();
    EXPECT_EQ(writer_.WouldKeepAlive(), c.would_keep);
    writer_.RequestClose();
    writer_.Finish();
    std::string wire = Wire(writer_.output());
    EXPECT_EQ(wire, std::string(c.version.minor == 0 ? "HTTP/1.0" : "HTTP/1.1") + " 200 OK\r\n" +
                        kGreetingHead + c.connection_line + "\r\nhi there");
    EXPECT_FALSE(writer_.keep_alive());
  }
}

// A sink that records what the writer flushed during the handler, taking at most `take` bytes
// a call like a socket with little room.
class RecordingSink : public OutputSink {
 public:
  // Copies up to take bytes across pieces in order, then consumes the same count. Consume past the
  // end empties the queue, as the OutputQueue test shows, so npos takes everything.
  bool FlushWithoutWaiting(OutputQueue& queue) override {
    std::size_t left = take;
    queue.ForEachPiece([&](std::string_view piece) {
      std::string_view part = piece.substr(0, left);
      flushed += part;
      left -= part.size();
    });
    queue.Consume(take);
    ++calls;
    return ok;
  }
  std::string flushed;
  std::size_t take = std::string::npos;
  int calls = 0;
  bool ok = true;
};

// Five 64 KiB writes pass the high-water mark, and the one flush carries the head with chunked
// framing because the body outgrew the buffer. The returned wire holds only what stayed queued,
// ending in the terminator.
TEST_F(ResponseWriterTest, StreamingPastHighWaterFlushesThroughSink) {
  RecordingSink sink;
  const std::string piece(64 * 1024, 'z');
  std::string wire = Answer(
      [&](ResponseWriter& w) {
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(w.Write(piece));
      },
      &sink);
  EXPECT_EQ(sink.calls, 1);
  EXPECT_TRUE(sink.flushed.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(sink.flushed.find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_GT(sink.flushed.size(), ResponseWriter::kHighWaterBytes);
  EXPECT_TRUE(wire.ends_with("0\r\n\r\n"));

  // A failing sink makes later writes fail and the connection close.
  sink.ok = false;
  Answer(
      [&](ResponseWriter& w) {
        for (int i = 0; i < 5; ++i) w.Write(piece);
        EXPECT_FALSE(w.Write("more"));
      },
      &sink);
  EXPECT_FALSE(writer_.keep_alive());
}

// A connection that takes little is asked again only once as much again is queued, and what it
// took plus what stays queued is the whole answer in order.
TEST_F(ResponseWriterTest, ASinkWithLittleRoomIsNotAskedOnEveryWrite) {
  // Each 64 KiB write uses its own letter so misordered bytes show up. A sink taking 1000 bytes a
  // call must be asked between 2 and 10 times over 40 writes.
  auto handler = [](ResponseWriter& w) {
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(w.Write(std::string(64 * 1024, 'a' + i % 26)));
  };
  std::string whole = Answer(handler);
  RecordingSink sink;
  sink.take = 1000;
  std::string rest = Answer(handler, &sink);
  EXPECT_GE(sink.calls, 2);
  EXPECT_LE(sink.calls, 10);
  // The flushed bytes go through Wire so their Date is masked like the unflushed answer's.
  OutputQueue flushed;
  flushed.Append(sink.flushed);
  EXPECT_EQ(Wire(flushed) + rest, whole);
}

// "ab" and "cd" are copies and merge into one piece. The shared append refers to "HARE" inside the
// string and stays its own piece. Then "ef" starts a third piece, giving 10 bytes with 6 owned.
TEST(OutputQueueTest, MergesCopiesKeepsReferencesAndConsumesAcrossPieces) {
  OutputQueue queue;
  auto shared = std::make_shared<const std::string>("SHARED");
  queue.Append("ab");
  queue.Append("cd");
  queue.Append(shared, std::string_view(*shared).substr(1, 4));
  queue.Append("ef");
  EXPECT_EQ(queue.piece_count(), 3u);
  EXPECT_EQ(queue.size(), 10u);
  EXPECT_EQ(queue.owned_size(), 6u);
  // Consuming 5 removes "abcd" and the "H", leaving "ARE" and "ef" with 2 bytes owned.
  queue.Consume(5);
  std::vector<std::string> pieces;
  queue.ForEachPiece([&](std::string_view piece) { pieces.emplace_back(piece); });
  EXPECT_EQ(pieces, (std::vector<std::string>{"ARE", "ef"}));
  EXPECT_EQ(queue.owned_size(), 2u);
  queue.Consume(100);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.piece_count(), 0u);
}

}  // namespace
}  // namespace pergola::http
