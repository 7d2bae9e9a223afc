#include "path-search/src/main/helper.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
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
// Requests go before turns, but while they keep coming, the sessions whose work is due get a
// round of turns at the latest after this many requests, or this long.
constexpr std::size_t kRequestsPerRound = 64;
constexpr std::chrono::milliseconds kRoundDelay = kTurn;
// Lines of this thread that wait for the writer lock, which a session's thread holds, are tried
// again this often.
constexpr std::chrono::milliseconds kLockRetry{10};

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

Outcome start_session(SessionTable& table, const std::shared_ptr<StdoutWriter>& writer,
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
    return common::Failure(platform::Error{"failed to start session " + params.session_id,
                                           {std::move(created).error()}});
  }
  table.emplace(std::move(params.session_id),
                SearchSession{std::move(created).value(), std::move(shared)});
  return {};
}

void update_session(SessionTable& table, const UpdateParams& params) {
  auto it = table.find(params.session_id);
  if (it == table.end()) return;
  // The latest query changes before the engine hears of it, so a pass still made for the previous
  // query no longer matches and is not reported.
  it->second.shared->set_latest_query(params.query);
  it->second.session.update_query(params.query);
}

Outcome handle_request(SessionTable& table, const std::shared_ptr<StdoutWriter>& writer,
                       Request request) {
  if (auto* start = std::get_if<StartParams>(&request)) {
    return start_session(table, writer, std::move(*start));
  }
  if (auto* update = std::get_if<UpdateParams>(&request)) {
    update_session(table, *update);
  } else {
    remove_session(table, std::get<StopParams>(request).session_id);
  }
  return {};
}

// Whether a session's turns wait for its output: a line of its own, written by this thread, that
// standard output has not taken yet (as a session's thread would wait, it makes no more).
bool output_waits(const SearchSession& entry) {
  return entry.shared->writer->defers_line_of(*entry.shared->cancelled);
}

// When this thread next owes a session some work (sessions whose threads could not all be
// created): nothing while no session waits for any.
std::optional<pathsearch::WorkClock::time_point> work_due(const SessionTable& table) {
  std::optional<pathsearch::WorkClock::time_point> first;
  for (const auto& [id, entry] : table) {
    if (output_waits(entry)) continue;
    const std::optional<pathsearch::WorkClock::time_point> due = entry.session.work_due();
    if (due && (!first || *due < *first)) first = due;
  }
  return first;
}

// Gives every session whose work is due one turn, in rotation, and stops early when a request
// is waiting: requests are acted on first. What a turn writes goes out as far as it can at once.
void take_turns(SessionTable& table, StdoutWriter& writer, const StreamLineReader& reader,
                std::size_t& rotation) {
  std::vector<pathsearch::FileSearchSession*> due;
  for (auto& [id, entry] : table) {
    if (output_waits(entry)) continue;
    const std::optional<pathsearch::WorkClock::time_point> at = entry.session.work_due();
    if (at && *at <= pathsearch::WorkClock::now()) due.push_back(&entry.session);
  }
  for (std::size_t i = 0; i < due.size(); ++i) {
    due[(rotation + i) % due.size()]->work(pathsearch::WorkClock::now() + kTurn);
    writer.pump();
    if (reader.has_input()) break;
  }
  ++rotation;
}

// When the sessions' turns are owed while requests keep coming: since when, and after how many.
struct Owed {
  std::optional<pathsearch::WorkClock::time_point> since;
  std::size_t requests = 0;

  // Whether a round of turns goes before the next request, given when work is next due.
  bool round_first(const std::optional<pathsearch::WorkClock::time_point>& due) {
    const pathsearch::WorkClock::time_point now = pathsearch::WorkClock::now();
    if (!due || *due > now) {
      *this = Owed{};
      return false;
    }
    if (!since) since = now;
    return requests >= kRequestsPerRound || now - *since >= kRoundDelay;
  }
};

}  // namespace

std::size_t session_threads() {
  return std::min(platform::cpu_count(), kMaxThreads);
}

Outcome run_helper(int in_fd, int out_fd) {
  StreamLineReader reader(in_fd);
  // This thread does the work of sessions whose threads could not be created: it must never wait
  // for the reader of standard output, so its lines are deferred.
  auto writer = std::make_shared<StdoutWriter>(out_fd, StdoutWriter::Lines::DeferredOnThisThread);
  // A session's thread that runs out of memory ends the helper as this loop ends when handling a
  // request does: the output retired, the same report, status 1.
  platform::end_on_lack_of_memory(
      platform::Error{"failed to handle request", {platform::os_error_message(ENOMEM)}}.report(),
      [writer] { writer->retire(kLastLineWait); });
  SessionTable table;
  Outcome outcome;
  std::string line;
  std::size_t rotation = 0;
  Owed owed;
  for (;;) {
    // A request line is the unit of work. One that cannot be held in the memory the process may
    // use cannot be read, a failure of its own; one whose request cannot be decoded or handled
    // for lack of memory ends the helper all the same, with the reason.
    bool reading = true;
    try {
      int error = 0;
      // Sessions whose threads could not be created have their work done on this thread, in
      // turns between requests (a failure there is one of handling), and their lines written as
      // standard output takes them; without any, the next request is waited for.
      const StdoutWriter::Waiting output = writer->pump();
      std::optional<pathsearch::WorkClock::time_point> due = work_due(table);
      if (owed.round_first(due)) {
        reading = false;
        take_turns(table, *writer, reader, rotation);
        owed = Owed{};
        continue;
      }
      if (output == StdoutWriter::Waiting::Lock) {
        due = std::min(due.value_or(pathsearch::WorkClock::time_point::max()),
                       pathsearch::WorkClock::now() + kLockRetry);
      }
      const int writable = output == StdoutWriter::Waiting::Room ? out_fd : -1;
      ReadStatus status =
          due || writable >= 0
              ? reader.next(line, error, due.value_or(pathsearch::WorkClock::time_point::max()),
                            writable)
              : reader.next(line, error);
      if (status == ReadStatus::Pending) {
        reading = false;
        take_turns(table, *writer, reader, rotation);
        owed = Owed{};
        continue;
      }
      if (status == ReadStatus::End) break;
      if (status == ReadStatus::Error) {
        outcome = common::Failure(
            platform::Error{"failed reading stdin", {platform::os_error_message(error)}});
        break;
      }
      ++owed.requests;
      LineKind kind = prepare_line(line);
      if (kind == LineKind::InvalidUtf8) {
        outcome = common::Failure(
            platform::Error{"failed reading stdin", {std::string(platform::kInvalidUtf8Message)}});
        break;
      }
      if (kind == LineKind::Blank) continue;
      reading = false;
      common::Result<Request> decoded = decode_request(line);
      if (!decoded) {
        outcome = common::Failure(
            platform::Error{"failed to decode request: " + line, {std::move(decoded).error()}});
        break;
      }
      outcome = handle_request(table, writer, std::move(decoded).value());
      if (!outcome) break;
    } catch (const std::bad_alloc&) {
      std::string().swap(line);  // the line's memory goes before the report is made
      outcome = common::Failure(
          platform::Error{reading ? "failed reading stdin" : "failed to handle request",
                          {platform::os_error_message(ENOMEM)}});
      break;
    }
  }
  end_all_sessions(table);
  // The process ends right after this returns, without waiting for the sessions' threads: the
  // output is made quiet for good first, once a line being written has been finished, unless the
  // reader has stopped reading it.
  writer->retire(kLastLineWait);
  writer.reset();
  return outcome;
}

}  // namespace pathsearch_helper
