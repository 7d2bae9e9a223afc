/*
 * Finds each provider's session files under HOME, summarizes them on a worker pool and ranks the
 * summaries for the scan subcommand. collect_session_files walks each provider folder with its own
 * stack of Frame values and returns (provider, path) pairs in walk order. summarize_files gives
 * each pair the slot with the same index, so results keep file order whichever worker finishes
 * first. sorted_order ranks slot indices with compare_summaries, and scan takes summaries up to
 * the limit while keeping every file's diagnostics.
 */
#include "external-sessions/src/lib/scan/scan.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "common/platform/fd.h"
#include "common/platform/file_status.h"
#include "common/platform/folder_listing.h"
#include "common/platform/join_path.h"
#include "common/text/utf8.h"
#include "external-sessions/src/lib/scan/worker_pool.h"
#include "external-sessions/src/lib/sessions/paths.h"
#include "external-sessions/src/lib/sessions/provider_rules.h"
#include "external-sessions/src/lib/sessions/summary.h"

namespace sessions {
namespace {

// One folder of the current descent. Its listing is read whole before anything below it is
// entered, so no descriptor stays open however deep the tree goes, and the walk uses its own
// stack instead of the call stack.
struct Frame {
  std::string path;
  // Compared with every frame on the stack to tell whether a folder is already being descended.
  platform::FileId id;
  std::vector<std::string> names;
  // Index into names of the next entry to visit; the frame is popped once it reaches names.size().
  std::size_t next = 0;
};

// The names of a folder's entries in listing order; false when it cannot be listed.
bool list_folder(const std::string& path, std::vector<std::string>& names) {
  // O_DIRECTORY makes the open fail for anything that is not a folder.
  const platform::Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return false;
  platform::FolderListing listing;
  listing.read(dir.get());
  for (const platform::FolderEntry& e : listing.entries()) names.emplace_back(e.view());
  return true;
}

bool has_extension(std::string_view path, std::string_view extension) {
  std::optional<std::string_view> ext = file_extension(path);
  // A path without an extension never matches; a found one must equal `extension` byte for byte
  // and also be valid UTF-8.
  return ext && *ext == extension && text::is_valid_utf8(*ext);
}

// The provider folder under HOME, or nothing when HOME is not set.
std::optional<std::string> provider_root(Provider provider) {
  const char* home = std::getenv("HOME");
  // An unset HOME skips the provider instead of failing the scan.
  if (home == nullptr) return std::nullopt;
  return platform::join_path(home, provider_folder(provider));
}

}  // namespace

void collect_files_into(const std::string& folder, std::string_view extension,
                        std::vector<std::string>& paths) {
  const std::optional<platform::FileStatus> status = platform::file_status(folder.c_str());
  // A root whose status cannot be read, or that cannot be listed, adds nothing to `paths`.
  if (!status) return;
  std::vector<Frame> stack;
  stack.push_back(Frame{folder, status->id, {}, 0});
  if (!list_folder(folder, stack.back().names)) return;

  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.names.size()) {
      stack.pop_back();
      continue;
    }
    // next is advanced before the entry is examined, so an entry that is skipped or fails is never
    // visited twice.
    std::string path = platform::join_path(top.path, top.names[top.next++]);
    const std::optional<platform::FileStatus> entry = platform::file_status(path.c_str());
    // An entry whose status cannot be read is treated as a file, so it is still kept when its name
    // has the extension.
    if (entry && entry->folder) {
      const platform::FileId id = entry->id;
      // A folder already on the current descent (a link back up) would never end the walk.
      bool on_descent =
          std::any_of(stack.begin(), stack.end(), [&](const Frame& f) { return f.id == id; });
      // With a link root/a/up pointing at root, root's id is on the stack, so up is skipped; a
      // folder reached by two routes, neither on the current descent, is walked each time.
      if (on_descent) continue;
      Frame child{std::move(path), id, {}, 0};
      // A subfolder that cannot be listed is passed over silently; once pushed, its names are
      // visited before the parent's remaining ones.
      if (list_folder(child.path, child.names)) stack.push_back(std::move(child));
      continue;
    }
    if (has_extension(path, extension)) paths.push_back(std::move(path));
  }
}

// Larger modified_at_epoch first (200 before 100), then larger updated_at in byte order, then
// provider and title ascending; a full tie is equal.
std::strong_ordering compare_summaries(const ExternalSessionSummary& a,
                                       const ExternalSessionSummary& b) {
  // Texts through compare(): the same byte order as <=> on std::string, which libc++ 14 lacks.
  if (auto c = b.modified_at_epoch <=> a.modified_at_epoch; c != 0) return c;
  if (auto c = b.updated_at.compare(a.updated_at) <=> 0; c != 0) return c;
  if (auto c = a.provider.compare(b.provider) <=> 0; c != 0) return c;
  return a.title.compare(b.title) <=> 0;
}

std::vector<SessionFile> collect_session_files(std::optional<Provider> provider) {
  std::vector<Provider> providers;
  if (provider) {
    providers.push_back(*provider);
  } else {
    // With no provider named, every provider in kAllProviders is scanned, in that order.
    providers.assign(kAllProviders.begin(), kAllProviders.end());
  }
  std::vector<SessionFile> files;
  for (Provider p : providers) {
    std::optional<std::string> root = provider_root(p);
    if (!root) continue;
    if (!platform::path_exists(*root)) continue;
    std::vector<std::string> paths;
    collect_files_into(*root, provider_extension(p), paths);
    for (std::string& path : paths) files.push_back(SessionFile{p, std::move(path)});
  }
  return files;
}

std::vector<SummarySlot> summarize_files(
    const std::vector<SessionFile>& files,
    const std::function<LineObserver*(std::size_t)>& observer_for) {
  // Slots are indexed like files, so each task writes only slots[i].
  std::vector<SummarySlot> slots(files.size());
  EscapedFailures escaped(files.size());
  for_each_item(files.size(), [&](std::size_t i, LineWorkspace& workspace) {
    escaped.run(i, [&] {
      // A file read again alone replaces what its first reading gave.
      slots[i] = SummarySlot{};
      LineObserver* observer = observer_for ? observer_for(i) : nullptr;
      slots[i].summary = summarize_session(files[i].provider, files[i].path, slots[i].diagnostics,
                                           workspace, observer);
    });
  });
  // Held failures are raised in file order, only after for_each_item has returned.
  for (std::size_t i = 0; i < slots.size(); ++i) escaped.raise(i);
  return slots;
}

std::vector<std::size_t> sorted_order(const std::vector<SummarySlot>& slots) {
  std::vector<std::size_t> order(slots.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The sort is stable, so summaries that compare equal stay in file order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return compare_summaries(slots[a].summary, slots[b].summary) < 0;
  });
  return order;
}

std::vector<ParseDiagnostic> take_diagnostics(std::vector<SummarySlot>& slots) {
  std::vector<ParseDiagnostic> all;
  for (SummarySlot& slot : slots) {
    // Diagnostics are gathered in file order, not ranked order.
    all.insert(all.end(), std::make_move_iterator(slot.diagnostics.begin()),
               std::make_move_iterator(slot.diagnostics.end()));
  }
  return all;
}

ScanResponse scan(std::optional<Provider> provider, std::uint64_t limit) {
  std::vector<SummarySlot> slots = summarize_files(collect_session_files(provider), {});
  ScanResponse response;
  for (std::size_t i : sorted_order(slots)) {
    // limit caps only sessions: with limit 2 and five files, the two best-ranked summaries are
    // returned, yet diagnostics of all five are kept.
    if (response.sessions.size() >= limit) break;
    response.sessions.push_back(std::move(slots[i].summary));
  }
  response.diagnostics = take_diagnostics(slots);
  return response;
}

}  // namespace sessions
