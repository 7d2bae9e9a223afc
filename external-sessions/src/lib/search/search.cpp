#include "external-sessions/src/lib/search/search.h"

#include <cstddef>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "external-sessions/src/lib/scan/scan.h"
#include "external-sessions/src/lib/scan/worker_pool.h"
#include "external-sessions/src/lib/search/content_search.h"
#include "external-sessions/src/lib/search/needle.h"
#include "external-sessions/src/lib/search/snippet.h"
#include "external-sessions/src/lib/sessions/diagnostic.h"
#include "external-sessions/src/lib/sessions/provider_rules.h"

namespace sessions {
namespace {

// How far the workers may read ahead of the session whose result is taken next, per worker: enough
// to keep them busy past a long transcript, little wasted when the limit stops the search.
constexpr std::size_t kLookAheadPerWorker = 4;

bool metadata_matches(const ExternalSessionSummary& summary, std::string_view needle,
                      std::string& scratch, std::string& lower) {
  scratch.clear();
  scratch += summary.title;
  scratch += '\n';
  scratch += summary.provider_name;
  scratch += '\n';
  scratch += summary.project_path;
  scratch += '\n';
  scratch += summary.session_id;
  lowercase_into(scratch, lower);
  return lower.find(needle) != std::string::npos;
}

}  // namespace

ScanResponse search_sessions(std::string_view query, std::optional<Provider> provider,
                             std::uint64_t limit) {
  std::string needle_text = make_needle(query);
  if (needle_text.empty()) return {};
  const Needle needle(std::move(needle_text));

  // The scan underneath, without limit. Its summary pass reads lines 1-400 of each transcript,
  // and each session's search takes those lines as they are read.
  std::vector<SessionFile> files = collect_session_files(provider);
  std::deque<ContentScan> scans;
  for (const SessionFile& file : files) scans.emplace_back(needle, file.provider);
  std::vector<SummarySlot> slots = summarize_files(files, [&](std::size_t i) {
    scans[i] = ContentScan(needle, files[i].provider);  // a file read again is observed anew
    return &scans[i];
  });
  const std::vector<std::size_t> order = sorted_order(slots);

  // The sessions in the scan's order; a metadata match needs no transcript, the others read on
  // from line 401 where their first 400 lines did not end the search.
  std::vector<bool> by_metadata(slots.size(), false);
  std::vector<std::size_t> to_read;  // indices of slots, in the scan's order
  std::string scratch;
  std::string lower;
  for (std::size_t i : order) {
    by_metadata[i] = metadata_matches(slots[i].summary, needle.text(), scratch, lower);
    if (!by_metadata[i] && scans[i].needs_reading()) to_read.push_back(i);
  }

  // Results are taken in the scan's order and stop at the limit: the sessions after it are
  // neither reported on nor (beyond the look-ahead) read. While the workers read, only the
  // sessions to report are noted, in room made before they start: the document is built once
  // they have ended, so the run never needs memory beside their reads that it would not need
  // without them.
  std::vector<std::size_t> taken;  // indices of slots, in the scan's order
  taken.reserve(order.size());
  // Whether a session read to its end is in the results: the one rule for the count that stops at
  // the limit and for the document built below.
  const auto reported = [&](std::size_t i) {
    return by_metadata[i] || (!scans[i].failure() && scans[i].count() > 0);
  };
  {
    std::size_t workers = worker_count(to_read.size());
    EscapedFailures escaped(to_read.size());
    OrderedTasks reading(to_read.size(), kLookAheadPerWorker * workers,
                         [&](std::size_t task, LineWorkspace& workspace) {
                           escaped.run(task, [&] {
                             std::size_t i = to_read[task];
                             scans[i].read_rest(slots[i].summary.source_path, workspace);
                           });
                         });
    std::uint64_t results = 0;
    std::size_t next_task = 0;
    for (std::size_t i : order) {
      if (results >= limit) break;
      taken.push_back(i);
      if (next_task < to_read.size() && to_read[next_task] == i) {
        reading.wait(next_task);
        escaped.raise(next_task++);
      }
      if (reported(i)) ++results;
    }
  }

  ScanResponse response;
  std::vector<ParseDiagnostic> search_diagnostics;
  for (std::size_t i : taken) {
    ExternalSessionSummary& summary = slots[i].summary;
    if (!reported(i)) {
      if (const std::optional<SearchFailure>& failure = scans[i].failure()) {
        if (std::optional<Provider> p = provider_from_id(summary.provider)) {
          search_diagnostics.push_back(diagnostic(*p, summary.source_path, failure->line,
                                                  failure->context, failure->message));
        }
      }
      continue;
    }
    if (by_metadata[i]) {
      summary.search_snippet = summary.title;
      summary.search_snippets = {summary.title};
      summary.match_count = 1;
      response.sessions.push_back(std::move(summary));
      continue;
    }
    ContentScan& scan = scans[i];
    summary.search_snippet = scan.snippets().front();
    summary.search_snippets = std::move(scan.snippets());
    summary.match_count = scan.count();
    response.sessions.push_back(std::move(summary));
  }
  response.diagnostics = take_diagnostics(slots);
  response.diagnostics.insert(response.diagnostics.end(),
                              std::make_move_iterator(search_diagnostics.begin()),
                              std::make_move_iterator(search_diagnostics.end()));
  return response;
}

}  // namespace sessions
