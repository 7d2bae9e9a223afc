/*
 * Tests the helper's session reporter, which turns file-search snapshots into newline-terminated
 * JSON notifications written through a StdoutWriter that sessions share. CapturedOutput gives each
 * test a writer over a temporary file and reads it back. make_shared_state builds the
 * SessionShared that a SessionReporterImpl reads: session id, writer, cancel flag and latest
 * query. sorted_paths runs one update through that path and parses the resulting line. The tests
 * cover sort order, exact bytes and escaping, which passes are written, silent completion after
 * cancelling, and long lines that must come out whole from concurrent or deferred writers.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/json/reader.h"
#include "path-search/src/main/reporter.h"

namespace pathsearch_helper {
namespace {

using pathsearch::FileMatch;
using pathsearch::FileSearchSnapshot;
using pathsearch::MatchType;

// A writer over an unlinked temporary file, read back whole.
class CapturedOutput {
 public:
  // std::tmpfile gives an unlinked file that goes away on fclose, and the writer writes to its
  // descriptor.
  CapturedOutput()
      : file_(std::tmpfile()), writer_(std::make_shared<StdoutWriter>(fileno(file_))) {}
  ~CapturedOutput() { std::fclose(file_); }

  const std::shared_ptr<StdoutWriter>& writer() const { return writer_; }

  // pread reads from offset 0 without moving the descriptor's file position, so text() can be
  // called between writes without disturbing where the writer appends. The loop ends at end of
  // file (0) or on an error (-1).
  std::string text() const {
    std::string out;
    char buf[4096];
    for (off_t at = 0;;) {
      ssize_t n = ::pread(fileno(file_), buf, sizeof buf, at);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
    return out;
  }

 private:
  std::FILE* file_;
  std::shared_ptr<StdoutWriter> writer_;
};

// The cancel flag starts false, so the reporter writes until a test stores true. The latest query
// is left unset until a test calls set_latest_query.
std::shared_ptr<SessionShared> make_shared_state(const std::string& id,
                                                 std::shared_ptr<StdoutWriter> writer) {
  auto shared = std::make_shared<SessionShared>();
  shared->session_id = id;
  shared->writer = std::move(writer);
  shared->cancelled = std::make_shared<std::atomic<bool>>(false);
  return shared;
}

// An absent indices vector drops the "indices" member from the line, while an empty one writes
// "indices":[]. The default root "/r" is why the expected strings below start with "/r:".
FileMatch match(std::uint32_t score, std::string path, MatchType type, std::string root = "/r",
                std::optional<std::vector<std::uint32_t>> indices = std::nullopt) {
  return FileMatch{score, std::move(path), type, std::move(root), std::move(indices)};
}

constexpr MatchType kDir = MatchType::Directory;
constexpr MatchType kFile = MatchType::File;

// The snapshot's query "q" equals the latest query, so the pass is reported; with any other query
// nothing would be written. Each file comes back as "root:path" in output order.
std::vector<std::string> sorted_paths(std::vector<FileMatch> files) {
  FileSearchSnapshot snapshot{"q", std::move(files), 0, 0, true};
  CapturedOutput out;
  auto shared = make_shared_state("s", out.writer());
  shared->set_latest_query("q");
  SessionReporterImpl(shared).on_update(snapshot);
  json::ParseResult parsed = json::parse(out.text());
  EXPECT_TRUE(parsed.ok()) << out.text();
  std::vector<std::string> paths;
  for (const json::Value& f : parsed.value().find("params")->find("files")->as_array()) {
    paths.push_back(f.find("root")->as_string() + ":" + f.find("path")->as_string());
  }
  return paths;
}

TEST(HelperReporter, SortsByScoreThenDirectoriesThenPathBytes) {
  struct Case {
    std::vector<FileMatch> in;
    std::vector<std::string> out;
  };
  // Case 1: all scores are 5, so directory "src" comes first. Files then follow byte order:
  // "b.txt" precedes "b/c" because '.' (0x2E) < '/' (0x2F). Case 2: a higher score beats being a
  // directory. Case 3: 'M' (0x4D) < 'd' (0x64). Case 5: the empty path sorts before "a".
  const Case cases[] = {
      {{match(5, "docs/a.md", kFile), match(5, "b/c", kFile), match(5, "src", kDir),
        match(5, "b.txt", kFile)},
       {"/r:src", "/r:b.txt", "/r:b/c", "/r:docs/a.md"}},
      {{match(3, "dir", kDir), match(9, "zzz", kFile)}, {"/r:zzz", "/r:dir"}},
      {{match(1, "docs", kFile), match(1, "Makefile", kFile)}, {"/r:Makefile", "/r:docs"}},
      // UTF-8 byte order is code point order: a non-ASCII byte sorts after every ASCII one.
      {{match(1, "\xC3\xA9", kFile), match(1, "z", kFile)}, {"/r:z", "/r:\xC3\xA9"}},
      {{match(0, "a", kDir), match(0, "", kDir)}, {"/r:", "/r:a"}},
      // Equal keys keep the matcher's order, whatever the root.
      {{match(2, "x", kFile, "/b"), match(2, "x", kFile, "/a"), match(2, "x", kFile, "/c")},
       {"/b:x", "/a:x", "/c:x"}},
  };
  // Each case gets its own capture and session state, so output from one case never reaches the
  // next.
  for (const Case& c : cases) EXPECT_EQ(sorted_paths(c.in), c.out);
}

TEST(HelperReporter, NotificationLinesAreExact) {
  CapturedOutput out;
  auto shared = make_shared_state("id \"1\"", out.writer());
  SessionReporterImpl reporter(shared);
  shared->set_latest_query("q\\");
  FileSearchSnapshot snapshot{
      "q\\",
      {match(7, "a\"b\\c\td\ne/\xC3\xA9\x7F\x01", kFile, "./root",
             std::vector<std::uint32_t>{0, 4}),
       match(7, "", kDir, "/", std::vector<std::uint32_t>{}), match(4294967295u, "n", kFile)},
      3,
      10,
      false};
  reporter.on_update(snapshot);
  // on_complete carries whatever the latest query is when it is called: first "q\\", then "" after
  // the reset. A completion with an empty query is still written, unlike an update.
  reporter.on_complete();
  shared->set_latest_query("");
  reporter.on_complete();
  shared->set_latest_query("none");
  // A pass with no files still produces a line, with "files":[].
  reporter.on_update(FileSearchSnapshot{"none", {}, 0, 0, true});
  EXPECT_EQ(out.text(),
            "{\"method\":\"sessionUpdated\",\"params\":{\"sessionId\":\"id \\\"1\\\"\","
            "\"query\":\"q\\\\\",\"files\":["
            "{\"score\":4294967295,\"path\":\"n\",\"match_type\":\"file\",\"root\":\"/r\"},"
            "{\"score\":7,\"path\":\"\",\"match_type\":\"directory\",\"root\":\"/\","
            "\"indices\":[]},"
            "{\"score\":7,\"path\":\"a\\\"b\\\\c\\td\\ne/\xC3\xA9\x7F\\u0001\","
            "\"match_type\":\"file\",\"root\":\"./root\",\"indices\":[0,4]}]}}\n"
            "{\"method\":\"sessionCompleted\",\"params\":{\"sessionId\":\"id \\\"1\\\"\","
            "\"query\":\"q\\\\\"}}\n"
            "{\"method\":\"sessionCompleted\",\"params\":{\"sessionId\":\"id \\\"1\\\"\","
            "\"query\":\"\"}}\n"
            "{\"method\":\"sessionUpdated\",\"params\":{\"sessionId\":\"id \\\"1\\\"\","
            "\"query\":\"none\",\"files\":[]}}\n");
}

TEST(HelperReporter, ReportsOnlyPassesForTheLatestNonEmptyQuery) {
  struct Case {
    const char* latest;
    const char* snapshot_query;
    bool cancelled;
    bool written;
  };
  // No lines are written when the latest query is empty, when either query is a prefix of the
  // other, or when the session is cancelled. A single space counts as a non-empty query.
  const Case cases[] = {
      {"", "", false, false},    {"ab", "a", false, false}, {"a", "ab", false, false},
      {"ab", "ab", true, false}, {"ab", "ab", false, true}, {" ", " ", false, true},
  };
  for (const Case& c : cases) {
    CapturedOutput out;
    auto shared = make_shared_state("s", out.writer());
    shared->set_latest_query(c.latest);
    shared->cancelled->store(c.cancelled);
    SessionReporterImpl reporter(shared);
    reporter.on_update(FileSearchSnapshot{c.snapshot_query, {match(1, "x", kFile)}, 1, 1, true});
    // The same pass reported twice gives two lines.
    reporter.on_update(FileSearchSnapshot{c.snapshot_query, {match(1, "x", kFile)}, 1, 1, true});
    std::string text = out.text();
    // Each written case gives two lines, one per on_update call, so repeats are not merged.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.written ? 2 : 0)
        << c.latest << " / " << c.snapshot_query;
  }
}

TEST(HelperReporter, CancelledSessionCompletesSilently) {
  CapturedOutput out;
  auto shared = make_shared_state("s", out.writer());
  SessionReporterImpl reporter(shared);
  // The latest query was never set, so this completion is written with query "". After the flag is
  // stored, the second call writes nothing.
  reporter.on_complete();
  shared->cancelled->store(true);
  reporter.on_complete();
  EXPECT_EQ(out.text(),
            "{\"method\":\"sessionCompleted\",\"params\":{\"sessionId\":\"s\",\"query\":\"\"}}\n");
}

// Many sessions write lines far above the writer's buffer at once; every line must come out whole.
TEST(HelperReporterConcurrency, LongLinesNeverInterleave) {
  // Every thread gets its own SessionShared but all share this one writer, so whole lines depend
  // on the writer's locking alone.
  CapturedOutput out;
  constexpr int kSessions = 8;
  constexpr int kLines = 40;
  std::vector<std::thread> threads;
  for (int s = 0; s < kSessions; ++s) {
    threads.emplace_back([&out, s] {
      auto shared = make_shared_state("session-" + std::to_string(s), out.writer());
      shared->set_latest_query("q");
      SessionReporterImpl reporter(shared);
      std::vector<FileMatch> files;
      for (int i = 0; i < 50; ++i) {
        // Each path starts with 300 copies of the session's letter, which makes every line several
        // times longer than the writer's buffer.
        files.push_back(match(static_cast<std::uint32_t>(i),
                              std::string(300, 'a' + s) + "/" + std::to_string(i), kFile, "/root",
                              std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
      }
      for (int l = 0; l < kLines; ++l)
        reporter.on_update(FileSearchSnapshot{"q", files, 50, 50, true});
    });
  }
  for (std::thread& t : threads) t.join();
  std::string text = out.text();
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(at, end - at);
    // Checking the length proves that each line really exceeded the buffer, rather than fitting in
    // it by chance.
    ASSERT_GT(line.size(), StdoutWriter::kBufferSize);
    json::ParseResult parsed = json::parse(line);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    const json::Value& params = *parsed.value().find("params");
    const std::string& id = params.find("sessionId")->as_string();
    // Ids end in the single digit s (0 to 7), so subtracting '0' recovers the letter used for that
    // session's paths.
    char letter = static_cast<char>('a' + (id.back() - '0'));
    // Every path of the line belongs to the session named in it.
    for (const json::Value& f : params.find("files")->as_array()) {
      EXPECT_EQ(f.find("path")->as_string()[0], letter) << id;
    }
    ++lines;
    at = end + 1;
  }
  // 8 sessions × 40 updates = 320 whole lines.
  EXPECT_EQ(lines, static_cast<std::size_t>(kSessions * kLines));
}

// On the deferring thread (the main loop, which does sessions' work in turns), a notification never
// waits for the reader: the line is kept whole and goes out as standard output takes it, under the
// writer lock from its first byte to its last, so that a session thread's line waits for it. A
// line that has begun is finished whatever becomes of its session; the lines of a session stopped
// before they began are dropped.
TEST(HelperReporterConcurrency, DeferredLinesGoOutWholeAsTheOutputTakesThem) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // F_SETPIPE_SZ shrinks the pipe to 4096 bytes. Fifty paths of about 302 bytes make a line of
  // roughly 15 KB, so one line cannot fit at once.
  ASSERT_GT(::fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
  // With this mode, lines written from the constructing thread wait in the writer and go out only
  // through pump().
  auto writer = std::make_shared<StdoutWriter>(fds[1], StdoutWriter::Lines::DeferredOnThisThread);
  std::vector<FileMatch> files;
  for (int i = 0; i < 50; ++i)
    files.push_back(match(1, std::string(300, 'p') + std::to_string(i), kFile));
  const FileSearchSnapshot snapshot{"q", files, 50, 50, true};
  auto stopped = make_shared_state("stopped", writer);
  auto kept = make_shared_state("kept", writer);
  for (const auto& shared : {stopped, kept}) shared->set_latest_query("q");
  // The reporters are temporaries, and the queued lines outlive them inside the writer.
  SessionReporterImpl(stopped).on_update(snapshot);  // four times what the output holds
  SessionReporterImpl(stopped).on_complete();
  SessionReporterImpl(kept).on_update(snapshot);
  // Room means part of stopped's line went out and the rest waits for space in the pipe.
  ASSERT_EQ(writer->pump(), StdoutWriter::Waiting::Room);
  EXPECT_TRUE(writer->defers_line_of(*stopped->cancelled));
  // Cancelling after the line has begun must not cut it. stopped's completion line has not begun,
  // so it is dropped.
  stopped->cancelled->store(true);
  // A session with a thread of its own writes meanwhile: it waits for the line that has begun.
  std::atomic<bool> threaded_done{false};
  std::thread threaded([&] {
    auto shared = make_shared_state("threaded", writer);
    shared->set_latest_query("q");
    SessionReporterImpl(shared).on_update(snapshot);
    threaded_done = true;
  });
  // The sleep gives the thread time to block on the writer lock behind the begun line.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // it has come to the lock
  std::string text;
  char buf[65536];
  // The loop is bounded at 100000 rounds of a 1 ms poll. Each round drains the pipe and pumps,
  // stopping once nothing waits and the thread has written.
  for (int i = 0; i < 100000; ++i) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 1) > 0) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) text.append(buf, static_cast<std::size_t>(n));
    }
    if (writer->pump() == StdoutWriter::Waiting::Nothing && threaded_done) break;
  }
  threaded.join();
  ::close(fds[1]);
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  // Once everything is drained, no line of kept's remains deferred.
  EXPECT_FALSE(writer->defers_line_of(*kept->cancelled));
  std::vector<std::string> lines;  // session and method of each line
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    json::ParseResult parsed = json::parse(text.substr(at, end - at));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    const json::Value& params = *parsed.value().find("params");
    lines.push_back(params.find("sessionId")->as_string() + " " +
                    parsed.value().find("method")->as_string());
    at = end + 1;
  }
  // Three lines are expected: the three updates, with stopped's dropped completion absent.
  ASSERT_EQ(lines.size(), 3u) << text.substr(0, 200);
  EXPECT_EQ(lines[0], "stopped sessionUpdated") << "the line that had begun was not finished first";
  // Only the first line's place is fixed, so the rest are compared after sorting.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"kept sessionUpdated", "stopped sessionUpdated",
                                             "threaded sessionUpdated"}));
}

}  // namespace
}  // namespace pathsearch_helper
