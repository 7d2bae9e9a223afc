#include "path-search/src/main/helper.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/platform/cpu_count.h"
#include "common/platform/os_error.h"
#include "common/platform/process_end.h"
#include "path-search/src/lib/session.h"
#include "path-search/src/main/reporter.h"
#include "path-search/src/main/request.h"
#include "path-search/src/main/stdout_writer.h"
#include "path-search/src/main/stream_line_reader.h"

namespace pathsearch_helper {

namespace {

constexpr std::size_t kSessionLimit = 50;
constexpr std::size_t kMaxThreads = 12;
constexpr std::chrono::milliseconds kLastLineWait{500};
// A turn of a session's work that this thread does for the session's missing threads: short
// enough that requests are read and acted on at once between turns.
constexpr std::chrono::milliseconds kTurn{20};

struct SearchSession {
  pathsearch::FileSearchSession session;
  std::shared_ptr<SessionShared> shared;
};

using SessionTable = std::unordered_map<std::string, SearchSession>;

// Ending a session: the cancel flag first, so its reporter begins no new line, then the engine's
// handle (stopped flag and shutdown signal). Nothing waits for the session's threads.
void end_session(SearchSession&& entry) {
  entry.shared->cancelled->store(true, std::memory_order_relaxed);
  // A line of this session waiting for the writer gives up now, rather than once a reader who
  // has stopped reading lets the line ahead of it out.
  entry.shared->writer->wake_waiters();
  { pathsearch::FileSearchSession dropped = std::move(entry.session); }
  entry.shared.reset();
}

void remove_session(SessionTable& table, const std::string& id) {
  auto it = table.find(id);
  if (it == table.end()) return;
  SearchSession entry = std::move(it->second);
  table.erase(it);
  end_session(std::move(entry));
}

void end_all_sessions(SessionTable& table) {
  for (auto& [id, entry] : table) end_session(std::move(entry));
  table.clear();
}

std::optional<platform::Error> start_session(SessionTable& table,
                                             const std::shared_ptr<StdoutWriter>& writer,
                                             StartParams params) {
  remove_session(table, params.session_id);
  auto shared = std::make_shared<SessionShared>();
  shared->session_id = params.session_id;
  shared->writer = writer;
  shared->cancelled = std::make_shared<std::atomic<bool>>(false);
  auto reporter = std::make_shared<SessionReporterImpl>(shared);
  pathsearch::FileSearchOptions options;
  options.limit = kSessionLimit;
  options.threads = session_threads();
  options.compute_indices = true;
  options.respect_ignore = true;
  common::Result<pathsearch::FileSearchSession> created = pathsearch::create_session(
      std::move(params.roots), std::move(options), std::move(reporter), shared->cancelled);
  if (!created.ok()) {
    return platform::Error{"failed to start session " + params.session_id,
                           {std::move(created).error()}};
  }
  table.emplace(std::move(params.session_id),
                SearchSession{std::move(created).value(), std::move(shared)});
  return std::nullopt;
}

void update_session(SessionTable& table, const UpdateParams& params) {
  auto it = table.find(params.session_id);
  if (it == table.end()) return;
  // The latest query changes before the engine hears of it, so a pass still made for the previous
  // query no longer matches and is not reported.
  it->second.shared->set_latest_query(params.query);
  it->second.session.update_query(params.query);
}

std::optional<platform::Error> handle_request(SessionTable& table,
                                              const std::shared_ptr<StdoutWriter>& writer,
                                              Request request) {
  if (auto* start = std::get_if<StartParams>(&request)) {
    return start_session(table, writer, std::move(*start));
  }
  if (auto* update = std::get_if<UpdateParams>(&request)) {
    update_session(table, *update);
  } else {
    remove_session(table, std::get<StopParams>(request).session_id);
  }
  return std::nullopt;
}

// When this thread next owes a session some work (sessions whose threads could not all be
// created): nothing while no session waits for any.
std::optional<pathsearch::WorkClock::time_point> work_due(const SessionTable& table) {
  std::optional<pathsearch::WorkClock::time_point> first;
  for (const auto& [id, entry] : table) {
    const std::optional<pathsearch::WorkClock::time_point> due = entry.session.work_due();
    if (due && (!first || *due < *first)) first = due;
  }
  return first;
}

// Gives every session whose work is due one turn, in rotation, and stops early when a request
// is waiting: requests are acted on first.
void take_turns(SessionTable& table, const StreamLineReader& reader, std::size_t& rotation) {
  std::vector<pathsearch::FileSearchSession*> due;
  for (auto& [id, entry] : table) {
    const std::optional<pathsearch::WorkClock::time_point> at = entry.session.work_due();
    if (at && *at <= pathsearch::WorkClock::now()) due.push_back(&entry.session);
  }
  for (std::size_t i = 0; i < due.size(); ++i) {
    due[(rotation + i) % due.size()]->work(pathsearch::WorkClock::now() + kTurn);
    if (reader.has_input()) break;
  }
  ++rotation;
}

// Takes the writer for good, so that the process can end: a line that is being written is
// finished first, and no other is begun and then cut off by the exit. A line that stays blocked
// because nobody reads standard output any more cannot be finished; the exit does not wait for
// it. A reader that is only slow is waited for as long as it takes bytes within each wait.
void retire(StdoutWriter& writer) {
  for (std::uint64_t seen = writer.bytes_written();;) {
    if (writer.retire_within(kLastLineWait)) break;
    const std::uint64_t now = writer.bytes_written();
    if (now == seen) break;  // not a byte taken in a whole wait: the reader has stopped
    seen = now;
  }
}

}  // namespace

std::size_t session_threads() {
  return std::min(platform::cpu_count(), kMaxThreads);
}

std::optional<platform::Error> run_helper(int in_fd, int out_fd) {
  StreamLineReader reader(in_fd);
  auto writer = std::make_shared<StdoutWriter>(out_fd);
  // A session's thread that runs out of memory ends the helper as this loop ends when handling a
  // request does: the output retired, the same report, status 1.
  platform::end_on_lack_of_memory(
      platform::Error{"failed to handle request", {platform::os_error_message(ENOMEM)}}.report(),
      [writer] { retire(*writer); });
  SessionTable table;
  std::optional<platform::Error> failure;
  std::string line;
  std::size_t rotation = 0;
  for (;;) {
    // A request line is the unit of work. One that cannot be held in the memory the process may
    // use cannot be read, a failure of its own; one whose request cannot be decoded or handled
    // for lack of memory ends the helper all the same, with the reason.
    bool reading = true;
    try {
      int error = 0;
      // Sessions whose threads could not be created have their work done on this thread, in
      // turns between requests (a failure there is one of handling); without any, the next
      // request is waited for.
      const std::optional<pathsearch::WorkClock::time_point> due = work_due(table);
      ReadStatus status = due ? reader.next(line, error, *due) : reader.next(line, error);
      if (status == ReadStatus::Pending) {
        reading = false;
        take_turns(table, reader, rotation);
        continue;
      }
      if (status == ReadStatus::End) break;
      if (status == ReadStatus::Error) {
        failure = platform::Error{"failed reading stdin", {platform::os_error_message(error)}};
        break;
      }
      LineKind kind = prepare_line(line);
      if (kind == LineKind::InvalidUtf8) {
        failure =
            platform::Error{"failed reading stdin", {std::string(platform::kInvalidUtf8Message)}};
        break;
      }
      if (kind == LineKind::Blank) continue;
      reading = false;
      common::Result<Request> decoded = decode_request(line);
      if (!decoded) {
        failure =
            platform::Error{"failed to decode request: " + line, {std::move(decoded).error()}};
        break;
      }
      failure = handle_request(table, writer, std::move(decoded).value());
      if (failure) break;
    } catch (const std::bad_alloc&) {
      std::string().swap(line);  // the line's memory goes before the report is made
      failure = platform::Error{reading ? "failed reading stdin" : "failed to handle request",
                                {platform::os_error_message(ENOMEM)}};
      break;
    }
  }
  end_all_sessions(table);
  // The process ends right after this returns, without waiting for the sessions' threads.
  retire(*writer);
  writer.reset();
  return failure;
}

}  // namespace pathsearch_helper
