// Finding the session files of the providers under HOME and listing their summaries.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "external-sessions/src/lib/lines/memory_shortfall.h"
#include "external-sessions/src/lib/sessions/provider.h"
#include "external-sessions/src/lib/sessions/records.h"
#include "external-sessions/src/lib/sessions/summary.h"

namespace sessions {

inline constexpr std::uint64_t kDefaultScanLimit = 500;
inline constexpr std::uint64_t kNoLimit = UINT64_MAX;

// Every session of the selected providers (all three when none), sorted by compare_summaries and
// cut to `limit`; the diagnostics of every file read, cut sessions included. Never fails. The files
// are summarised on the worker pool; the result does not depend on the number of workers.
ScanResponse scan(std::optional<Provider> provider, std::uint64_t limit);

// A session file: a transcript, or for Kiro CLI a metadata file.
struct SessionFile {
  Provider provider;
  std::string path;
};

// The session files of the selected providers, in the order scan visits them: by provider, then
// depth first in listing order.
std::vector<SessionFile> collect_session_files(std::optional<Provider> provider);

// One file's summary and the diagnostics raised while it was made.
struct SummarySlot {
  ExternalSessionSummary summary;
  std::vector<ParseDiagnostic> diagnostics;
};

// Allocation failures that escaped the handling of one item on a worker thread, where they would
// end the process: each is noted there and raised again on the calling thread when it takes that
// item's result, so the run ends with its error report instead. Items are handled on one thread
// each; the caller reads an item's note after the pool has finished it. A failure is a memory
// shortfall too: the pool runs an item that failed beside other workers again alone, and only
// the outcome of its last run counts.
class EscapedFailures {
 public:
  explicit EscapedFailures(std::size_t count) : failed_(count, 0) {}

  template <class Work>
  void run(std::size_t item, Work&& work) {
    failed_[item] = 0;
    try {
      work();
    } catch (const std::bad_alloc&) {
      failed_[item] = 1;
      note_memory_shortfall();
    }
  }
  // Throws std::bad_alloc when the item's work failed so.
  void raise(std::size_t item) const {
    if (failed_[item] != 0) throw std::bad_alloc();
  }

 private:
  std::vector<char> failed_;
};

// Summarises every file on the worker pool: slot i holds file i's summary, whichever worker made
// it. `observer_for(i)` (when set) gives the observer of file i's transcript lines, one that has
// observed nothing yet; it is called on the worker that reads the file, again when the file is
// read again alone (worker_pool.h).
std::vector<SummarySlot> summarize_files(
    const std::vector<SessionFile>& files,
    const std::function<LineObserver*(std::size_t)>& observer_for);

// The slots' indices in the order of compare_summaries; equal summaries keep the files' order.
std::vector<std::size_t> sorted_order(const std::vector<SummarySlot>& slots);

// The slots' diagnostics, file after file.
std::vector<ParseDiagnostic> take_diagnostics(std::vector<SummarySlot>& slots);

// Appends every file under `folder` whose extension equals `extension`, depth first in listing
// order, following links (a folder already on the current descent is not re-entered).
void collect_files_into(const std::string& folder, std::string_view extension,
                        std::vector<std::string>& paths);

// Newest modification first, then updatedAt descending, then provider and title ascending.
std::strong_ordering compare_summaries(const ExternalSessionSummary& a,
                                       const ExternalSessionSummary& b);

}  // namespace sessions
