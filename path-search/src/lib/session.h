// The search session engine: one call of create_session starts a walker thread that stores every
// path below the roots and a matcher thread that ranks the stored paths against the session's
// current query and hands the results to the caller's SessionReporter.
//
// The engine reads no input and writes no output of its own. Both threads are detached: the
// caller never waits for a session, and dropping the handle only sets a flag and sends a signal.
// Everything the threads use is held by shared ownership, so they stay safe after the handle is
// gone (and the process may exit while they still run).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.h"
#include "path-search/src/lib/search_options.h"

namespace pathsearch {

// The type of a match's full path when its result is built, symbolic links followed. A path that
// no longer exists, or whose metadata cannot be read, is a File.
enum class MatchType : std::uint8_t { File = 0, Directory = 1 };

// One ranked path.
struct FileMatch {
  // Sum of the scores of the pattern's non-negated atoms (0 for a pattern without atoms).
  std::uint32_t score = 0;
  // The path relative to its root ("" for a root itself).
  std::string path;
  MatchType match_type = MatchType::File;
  // The root the path belongs to, exactly as listed when the session was created.
  std::string root;
  // Present exactly when the session computes indices: positions of the matched characters, in
  // matcher-text units of `path` (bytes for plain ASCII, grapheme clusters otherwise), ascending,
  // without repeats; empty for a pattern without atoms.
  std::optional<std::vector<std::uint32_t>> indices;
};

// The outcome of one processing pass. Lent to SessionReporter::on_update and discarded after it.
struct FileSearchSnapshot {
  // The query last handed to the matcher. Right after a query change it can be newer than the
  // pattern whose ranking `matches` shows.
  std::string query;
  // The best matches in ranking order (score descending, then shorter path, then stored earlier),
  // at most `limit` of them.
  std::vector<FileMatch> matches;
  // Number of items that match the pattern of the current ranking.
  std::uint64_t matched_count = 0;
  // Number of items the current ranking covered.
  std::uint64_t item_count = 0;
  // Whether the walk had ended at the time of the pass.
  bool walk_complete = false;
};

// How the engine reports. Both operations are called only on the session's matcher thread, one
// call at a time.
class SessionReporter {
 public:
  virtual ~SessionReporter() = default;
  // After each processing pass whose ranking changed. Copy whatever must outlive the call.
  virtual void on_update(const FileSearchSnapshot& snapshot) = 0;
  // After each processing pass that ends with the walk complete and no ranking running, and once
  // more when the matcher thread ends.
  virtual void on_complete() = 0;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct SessionState;  // The shared state of a running session (engine-internal).
struct InlineWork;    // The work of the threads that could not be created.

using WorkClock = std::chrono::steady_clock;

// The handle of one running session. Dropping it stops the session: it sets the stopped flag and
// sends the shutdown signal, and never waits for the session's threads.
//
// When the system could not create the session's matcher thread or its walker thread, the
// handle's owner does their work instead, in turns on its own thread, between its other work:
// `work_due` tells when the next turn is due, and `work` does one.
class FileSearchSession {
 public:
  explicit FileSearchSession(std::shared_ptr<SessionState> state);
  FileSearchSession(std::shared_ptr<SessionState> state, std::unique_ptr<InlineWork> inline_work);
  FileSearchSession(FileSearchSession&& other) noexcept;
  FileSearchSession& operator=(FileSearchSession&& other) noexcept;
  FileSearchSession(const FileSearchSession&) = delete;
  FileSearchSession& operator=(const FileSearchSession&) = delete;
  ~FileSearchSession();

  // Hands a new query to the matcher thread. Never fails; does nothing once that thread has ended.
  // The same query sent twice is not skipped: each update leads to a processing pass.
  void update_query(std::string_view query);

  // When the owner's next turn of this session's work is due: now, a time to come, or nothing
  // (always nothing for a session that has all its threads) until the next query update.
  std::optional<WorkClock::time_point> work_due() const;

  // One turn: does the work that is due until about `until` (a folder or a unit of ranking at
  // least, whatever the time), leaving the rest for later turns.
  void work(WorkClock::time_point until);

 private:
  void stop();
  std::shared_ptr<SessionState> state_;
  std::unique_ptr<InlineWork> inline_;
};

// Starts a session over `roots` (paths as given; they are matched and reported as written).
// Fails with "at least one search directory is required" for an empty list, or with the walker's
// message when an exclusion glob is rejected; nothing is started then and the reporter is never
// called. `cancel`, when given, is the caller's flag: once set, the session's threads end soon
// (the engine only reads it). On success both threads have been started.
common::Result<FileSearchSession> create_session(std::vector<std::string> roots,
                                                 FileSearchOptions options,
                                                 std::shared_ptr<SessionReporter> reporter,
                                                 CancelFlag cancel = nullptr);

}  // namespace pathsearch
