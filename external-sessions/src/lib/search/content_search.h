// The search of one session's messages: the first 8,000 lines of its transcript, read line by line
// for the needle, until a line that cannot be read or parsed ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "external-sessions/src/lib/lines/transcript_line.h"
#include "external-sessions/src/lib/search/needle.h"
#include "external-sessions/src/lib/sessions/line_observer.h"
#include "external-sessions/src/lib/sessions/provider.h"

namespace sessions {

inline constexpr std::size_t kSearchLineLimit = 8000;
inline constexpr std::size_t kMaxSnippets = 3;

// What ended a session's search early: a diagnostic without its provider and path.
struct SearchFailure {
  std::string_view context;  // "search.open", "search.read" or "search.jsonl"
  std::optional<std::uint64_t> line;
  std::string message;
};

// One session's content search. It first observes the summary pass, which reads the first 400
// lines of the same transcript (so they are read and parsed once), then reads on from where that
// pass stopped. When the pass read another file (a Kiro CLI session without transcript reads only
// its metadata file) or a path whose text differs from the summary's source path (bytes that are
// not UTF-8), it observes nothing, and the search reads the whole transcript itself.
class ContentScan final : public LineObserver {
 public:
  ContentScan(const Needle& needle, Provider provider);

  void begin(std::string_view path) override;
  void open_failed(int error_number) override;
  void line(const TranscriptLine& line, LineParser& parser) override;
  void stopped(bool at_end, std::uint64_t next_line, std::uint64_t offset) override;

  // Whether lines remain to be read: the search has not ended within what it observed.
  bool needs_reading() const { return !ended_; }
  // Reads the rest of the transcript at `source_path` (the summary's) up to line 8,000, with the
  // workspace's buffer and parser. Called again, it reads the rest anew from where the summary
  // pass left the search, in place of what the call before found (a pool reads again alone what
  // ran short of memory beside other workers).
  void read_rest(std::string_view source_path, LineWorkspace& workspace);

  // Once ended: the failure, or the occurrences counted and up to three distinct snippets.
  const std::optional<SearchFailure>& failure() const { return failure_; }
  std::uint64_t count() const { return count_; }
  std::vector<std::string>& snippets() { return snippets_; }

 private:
  void take(const TranscriptLine& line, LineParser& parser);
  void fail(std::string_view context, std::optional<std::uint64_t> line, std::string message);

  const Needle* needle_;
  Provider provider_;
  bool observing_ = false;  // the summary pass reads this session's source path
  bool ended_ = false;      // failed, or every line up to the limit or the end was taken
  std::uint64_t next_line_ = 1;
  std::uint64_t offset_ = 0;  // where line next_line_ starts
  std::uint64_t count_ = 0;
  std::vector<std::string> snippets_;
  std::optional<SearchFailure> failure_;
  std::string scratch_;
  // Where read_rest began, once it has: the count and the number of snippets at that point.
  struct RestStart {
    std::uint64_t count = 0;
    std::size_t snippets = 0;
  };
  std::optional<RestStart> rest_start_;
};

}  // namespace sessions
