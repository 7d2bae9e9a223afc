#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "path-search/src/main/stream_line_reader.h"

namespace pathsearch_helper {
namespace {

using Clock = std::chrono::steady_clock;

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    ::close(fds_[0]);
    close_writer();
  }
  int reader() const { return fds_[0]; }
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_writer() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// A read that waits no later than a deadline keeps what has come of a line and hands the whole
// line over once its end has come: a request that arrives in pieces, longer than the reader's
// buffer, is read as written, also when the reads in between wait not at all or a little.
TEST(HelperStreamLineReader, ALineInPiecesIsKeptAcrossDeadlines) {
  Pipe pipe;
  StreamLineReader reader(pipe.reader());
  std::string request = R"({"method":"update","params":{"sessionId":"s","query":")";
  request += std::string(3 * StreamLineReader::kBufferSize, 'q') + "\"}}\n";
  std::string line;
  int error = 0;
  const std::size_t piece = request.size() / 7 + 1;
  for (std::size_t at = 0; at < request.size(); at += piece) {
    EXPECT_EQ(reader.next(line, error, Clock::now()), ReadStatus::Pending) << at;
    pipe.write(request.substr(at, piece));
    if (at + piece < request.size()) {
      EXPECT_EQ(reader.next(line, error, Clock::now() + std::chrono::milliseconds(1)),
                ReadStatus::Pending)
          << at;
    }
  }
  pipe.write("next");
  ASSERT_EQ(reader.next(line, error, Clock::now()), ReadStatus::Line);
  EXPECT_EQ(line, request);
  EXPECT_TRUE(reader.has_input()) << "bytes of the next line are in the buffer";
  EXPECT_EQ(reader.next(line, error, Clock::now()), ReadStatus::Pending);
  EXPECT_FALSE(reader.has_input());
  pipe.close_writer();
  EXPECT_TRUE(reader.has_input()) << "the end of input is input to act on";
  ASSERT_EQ(reader.next(line, error), ReadStatus::Line);
  EXPECT_EQ(line, "next");
  EXPECT_EQ(reader.next(line, error, Clock::now()), ReadStatus::End);
}

}  // namespace
}  // namespace pathsearch_helper
