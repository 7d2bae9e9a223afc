// The parallel walk. Folders are work items on one shared stack; each walk thread takes a
// folder, reads all of its entries with its descriptor open, closes it, then hands the
// subfolders back to the stack. No recursion (trees thousands of levels deep cannot overflow a
// stack) and at most one folder descriptor per walk thread (deep trees cannot exhaust them).
//
// Each work item carries the ignore state of the folders above it (walk/ignore_chain.h) and its
// ancestry: the folders walked from a root down to it, a chain of `Ancestor`s against which
// links are checked.
//
// Every descriptor of the walk is opened through the descriptor gate (common/platform/fd_gate.h):
// while none is free and the process's own are held elsewhere (other walk threads, other
// sessions' walks), an open waits for one of them to close, so a folder or an ignore file is
// missing only for reasons of its own. A folder takes two descriptors at once to open its ignore
// files (or the pieces of a long path), and a thread that holds one may not wait without the
// gate's wait permit: such an open fails at once, and the folder is read again from its start,
// with the permit. When even the permit's holder cannot have two (the process has one descriptor
// to spare), the folder is read a third time holding one at a time: closed before its ignore files
// are read by path. Nothing of a folder is visited before all of its opens have succeeded.
#include "path-search/src/lib/walk/walker.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "common/locks/mutex.h"
#include "common/platform/absolute_path.h"
#include "common/platform/fd.h"
#include "common/platform/fd_gate.h"
#include "common/platform/file_status.h"
#include "common/platform/folder_listing.h"
#include "common/platform/open_folder.h"
#include "common/platform/spawn.h"
#include "common/text/utf8.h"
#include "path-search/src/lib/walk/ignore_chain.h"
#include "path-search/src/lib/walk/release_chain.h"
#include "path-search/src/lib/walk/root_match.h"

namespace pathsearch {
namespace {

// How a folder is read, in the order the ways are tried (see the top of this file).
enum class Way { Shared, WithPermit, OneAtATime };

// How one way of reading a folder ended.
enum class Attempt { Read, Quit, ShortOfDescriptors };

// Calls `attempt` with each way in turn until one ends otherwise than short of descriptors, and
// returns how it ended (ShortOfDescriptors when every way did: the process cannot spare what
// one folder needs, and its contents are missing).
template <class F>
Attempt with_descriptors(F&& attempt) {
  platform::FdWaitPermit permit;
  for (const Way way : {Way::Shared, Way::WithPermit, Way::OneAtATime}) {
    if (way == Way::WithPermit) permit.take();  // nothing of the folder's is held now
    const Attempt a = attempt(way);
    if (a != Attempt::ShortOfDescriptors) return a;
  }
  return Attempt::ShortOfDescriptors;
}

// Ignore state of the folders above a root, from the file-system root down.
std::shared_ptr<const DirNode> parent_chain(const std::string& root) {
  const std::string abs = platform::absolute_path(root);
  if (abs.empty() || abs == "/") return nullptr;
  // Paths below the root continue right after the root's text, with their separator.
  std::size_t cut = root.size();
  while (cut > 1 && root[cut - 1] == '/') --cut;
  std::shared_ptr<const DirNode> node;
  std::size_t end = 0;  // end of the current ancestor within abs
  for (;;) {
    const std::string folder = end == 0 ? "/" : abs.substr(0, end);
    const std::size_t below = end == 0 ? 1 : end + 1;
    with_descriptors([&](Way way) {
      platform::Fd fd = platform::open_folder_at(AT_FDCWD, folder.c_str());
      if (!fd) {
        return platform::lacks_descriptors(errno) ? Attempt::ShortOfDescriptors : Attempt::Read;
      }
      const auto there = [&](const char* name) {
        return platform::exists_at(fd.get(), name, platform::Links::NoFollow);
      };
      const bool marker = there(".git") || there(".jj");
      // Only the ignore files that are there are opened.
      const bool has_ignore = there(".ignore");
      const bool has_gitignore = there(".gitignore");
      if (way == Way::OneAtATime) fd.reset();
      auto made = make_node(node, FolderFiles{fd ? fd.get() : AT_FDCWD, folder}, marker, has_ignore,
                            has_gitignore, abs.substr(below), cut);
      if (!made) return Attempt::ShortOfDescriptors;
      node = std::move(*made);
      return Attempt::Read;
    });
    const std::size_t next = abs.find('/', below);
    if (next == std::string::npos) break;
    end = next;
  }
  return node;
}

// Identity of a folder on the way down, to tell a link back into its own ancestry.
struct Ancestor {
  Ancestor(platform::FileId i, std::shared_ptr<const Ancestor> p) : id(i), parent(std::move(p)) {}
  Ancestor(const Ancestor&) = delete;
  Ancestor& operator=(const Ancestor&) = delete;
  ~Ancestor() { release_chain(parent); }

  platform::FileId id;
  mutable std::shared_ptr<const Ancestor> parent;
};

bool in_ancestry(const Ancestor* a, platform::FileId id) {
  for (; a != nullptr; a = a->parent.get()) {
    if (a->id == id) return true;
  }
  return false;
}

struct DirWork {
  std::string path;
  std::shared_ptr<const DirNode> node;    // ignore state of the folders above
  std::shared_ptr<const Ancestor> above;  // the folders above, for link loops
};

// One walk thread's visitor: stores each entry under its deepest root and looks at the
// session's flags once every 1,024 counted entries. Entries go to the injector in batches.
class EntryVisitor {
 public:
  // A batch is handed over once it holds this many entries, and whenever its walk thread runs
  // out of folders to read: few enough that the matcher sees items soon, enough that the store's
  // lock and the matcher's wake-up are taken rarely.
  static constexpr std::size_t kBatchEntries = 256;

  EntryVisitor(const WalkSettings& settings, std::shared_ptr<Injector> injector)
      : roots_(settings.roots),
        injector_(std::move(injector)),
        cancelled_(settings.cancelled),
        stopped_(settings.stopped) {}
  EntryVisitor(EntryVisitor&&) = default;
  EntryVisitor(const EntryVisitor&) = delete;
  EntryVisitor& operator=(const EntryVisitor&) = delete;
  ~EntryVisitor() { flush(); }

  // A root (valid UTF-8). False: quit the walk (what was visited is handed over first).
  bool visit_root(std::string_view path) {
    if (const std::optional<RootView> found = find_root(path, roots_)) {
      add(path, found->relative.size(), is_ascii_matcher_text(found->relative));
    }
    return count();
  }

  // Called before the entries of the folder `path` are visited.
  void enter(std::string_view path) { folder_.reset(path, roots_); }

  // An entry of the folder entered last: its path and its name (valid UTF-8), and whether the
  // name's matcher text is its bytes. False: quit the walk.
  bool visit_entry(std::string_view path, std::string_view name, bool ascii_name) {
    if (const std::optional<std::string_view> relative = folder_.relative(path, name)) {
      add(path, relative->size(), relative->empty() || (ascii_name && folder_.ascii()));
    }
    return count();
  }

  void flush() {
    if (batch_.empty() || !injector_) return;
    injector_->push(batch_);
    batch_.clear();
  }

 private:
  void add(std::string_view path, std::size_t relative_size, bool ascii) {
    batch_.add(path, relative_size, ascii);
    if (batch_.size() >= kBatchEntries) flush();
  }

  // Counts an entry; once every 1,024 looks at the flags. False: quit.
  bool count() {
    if (++counter_ > 1023) {
      if (is_set(cancelled_) || is_set(stopped_)) {
        flush();
        return false;
      }
      counter_ = 0;
    }
    return true;
  }

  static bool is_set(const std::shared_ptr<std::atomic<bool>>& flag) {
    return flag && flag->load(std::memory_order_relaxed);
  }

  std::vector<std::string> roots_;
  std::shared_ptr<Injector> injector_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::shared_ptr<std::atomic<bool>> stopped_;
  std::size_t counter_ = 0;
  EntryBatch batch_;
  FolderRoots folder_;
};

// The shared stack of folders still to read. The walk is over when the stack is empty and no
// thread is reading a folder (which could add more), or when a visitor quits.
class WorkStack {
 public:
  explicit WorkStack(std::vector<DirWork> initial) : items_(std::move(initial)) {}

  // Takes a folder when one is waiting; never blocks.
  bool try_pop(DirWork& out) {
    locks::MutexLock lock(mutex_);
    if (quit_ || items_.empty()) return false;
    take(out);
    return true;
  }

  // Takes a folder, waiting for one while other threads may still add some. False: the walk is
  // over.
  bool pop(DirWork& out) {
    locks::MutexLock lock(mutex_);
    ++waiting_;
    lock.wait(cv_, [&]() REQUIRES(mutex_) { return quit_ || !items_.empty() || busy_ == 0; });
    --waiting_;
    if (quit_ || items_.empty()) return false;
    take(out);
    return true;
  }

  // Called once per popped item, with the subfolders it found.
  void finish(std::vector<DirWork>& found) {
    locks::MutexLock lock(mutex_);
    --busy_;
    for (auto& w : found) items_.push_back(std::move(w));
    // Only sleeping threads need a wake-up: new folders for them, or the end of the walk.
    if (waiting_ == 0) return;
    if (busy_ == 0) {
      cv_.notify_all();
    } else {
      for (std::size_t i = 0; i < std::min(found.size(), waiting_); ++i) cv_.notify_one();
    }
  }

  void quit() {
    locks::MutexLock lock(mutex_);
    quit_ = true;
    cv_.notify_all();
  }

  bool quitting() {
    locks::MutexLock lock(mutex_);
    return quit_;
  }

 private:
  void take(DirWork& out) REQUIRES(mutex_) {
    out = std::move(items_.back());
    items_.pop_back();
    ++busy_;
  }

  locks::Mutex mutex_;
  std::condition_variable cv_;
  std::vector<DirWork> items_ GUARDED_BY(mutex_);
  std::size_t busy_ GUARDED_BY(mutex_) = 0;
  std::size_t waiting_ GUARDED_BY(mutex_) = 0;
  bool quit_ GUARDED_BY(mutex_) = false;
};

struct NameKind {
  bool valid = true;  // well-formed UTF-8
  bool ascii = true;  // its matcher text is its bytes
};

// Both facts of a name. A plain-ASCII name, as nearly every name is, is looked at eight bytes at
// a time and never decoded.
NameKind name_kind(std::string_view name) {
  if (text::ascii_prefix_length(name) != name.size()) return {text::is_valid_utf8(name), false};
  return {true, is_ascii_matcher_text(name)};
}

class FolderReader {
 public:
  FolderReader(const IgnoreRules& rules, WorkStack& stack, EntryVisitor& visitor)
      : rules_(rules), stack_(stack), visitor_(visitor) {}

  // Reads one folder: visits its entries and returns its subfolders in `found`.
  // False when the visitor asked to quit.
  bool read(const DirWork& work, std::vector<DirWork>& found) {
    return with_descriptors([&](Way way) { return attempt(work, found, way); }) != Attempt::Quit;
  }

 private:
  // One way of reading the folder (see the top of this file). Short of descriptors only before
  // anything is visited or found.
  Attempt attempt(const DirWork& work, std::vector<DirWork>& found, Way way) {
    platform::Fd dir = platform::open_folder(work.path);
    if (!dir) {  // unreadable or vanished: its contents are missing
      return platform::lacks_descriptors(errno) ? Attempt::ShortOfDescriptors : Attempt::Read;
    }
    // The folder's one stat: its identity, against which the links below it are checked.
    const std::optional<platform::FileStatus> status = platform::descriptor_status(dir.get());
    if (!status) return Attempt::Read;
    if (platform::lacks_descriptors(listing_.read(dir.get()))) {
      return Attempt::ShortOfDescriptors;
    }
    bool marker = false;
    bool has_ignore = false;
    bool has_gitignore = false;
    for (const platform::FolderEntry& e : listing_.entries()) {
      const std::string_view name = e.view();
      if (name == ".git" || name == ".jj") marker = true;
      if (name == ".ignore") has_ignore = true;
      if (name == ".gitignore") has_gitignore = true;
    }
    // One at a time: what is read or looked up in the folder from here on is found by path.
    if (way == Way::OneAtATime) dir.reset();
    const int at = dir ? dir.get() : AT_FDCWD;
    std::shared_ptr<const DirNode> node = work.node;
    if (rules_.respect_ignore) {
      const std::size_t cut = work.path.size() + (work.path.ends_with("/") ? 0 : 1);
      auto made = make_node(std::move(node), FolderFiles{at, work.path}, marker, has_ignore,
                            has_gitignore, "", cut);
      if (!made) return Attempt::ShortOfDescriptors;
      node = std::move(*made);
    }
    // The ancestry of the entries below: the folders walked from the root down to this one.
    auto self = std::make_shared<const Ancestor>(status->id, work.above);
    visitor_.enter(work.path);
    path_.assign(work.path);
    if (!path_.ends_with("/")) path_.push_back('/');
    const std::size_t base = path_.size();
    for (const platform::FolderEntry& e : listing_.entries()) {
      const NameKind kind = name_kind(e.view());
      if (!kind.valid) continue;  // nothing below it is valid either
      path_.resize(base);
      path_.append(e.view());
      const char* at_name = dir ? e.name : path_.c_str();
      bool is_dir = e.type == DT_DIR;
      bool is_link = e.type == DT_LNK;
      if (e.type == DT_UNKNOWN) {
        const auto entry = platform::file_status_at(at, at_name, platform::Links::NoFollow);
        if (!entry) continue;
        is_link = entry->link;
        is_dir = entry->folder;
      }
      if (is_link) {
        const auto target = platform::file_status_at(at, at_name, platform::Links::Follow);
        if (!target) continue;  // dangling
        is_dir = target->folder;
        // Only links are checked: a plain folder reached through a link is always entered,
        // and the walk still ends, since every turn of a loop passes a link.
        if (is_dir && in_ancestry(self.get(), target->id)) continue;
      }
      if (is_ignored(rules_, node.get(), path_, is_dir, scratch_)) continue;
      if (is_dir) found.push_back(DirWork{path_, node, self});
      if (!visitor_.visit_entry(path_, e.view(), kind.ascii)) return Attempt::Quit;
      if ((++since_check_ & 1023) == 0 && stack_.quitting()) return Attempt::Quit;
    }
    return Attempt::Read;
  }

  const IgnoreRules& rules_;
  WorkStack& stack_;
  EntryVisitor& visitor_;
  platform::FolderListing listing_;
  std::string path_;
  std::string scratch_;
  std::size_t since_check_ = 0;
};

// Reads one folder taken from the stack and hands its subfolders back (none once the walk quits).
void walk_folder(FolderReader& reader, WorkStack& stack, const DirWork& work,
                 std::vector<DirWork>& found) {
  found.clear();
  if (!reader.read(work, found)) {
    found.clear();
    stack.quit();
  }
  stack.finish(found);
}

void walk_thread(const IgnoreRules& rules, WorkStack& stack, EntryVisitor& visitor) {
  FolderReader reader(rules, stack, visitor);
  DirWork work;
  std::vector<DirWork> found;
  for (;;) {
    if (!stack.try_pop(work)) {
      // Out of work for now: what was found so far goes to the store before this thread waits.
      visitor.flush();
      if (!stack.pop(work)) break;
    }
    walk_folder(reader, stack, work, found);
  }
  visitor.flush();
}

// Visits the roots themselves, before any folder is read, and always: no rule leaves a root out.
// Returns the folders the walk starts from, the first root's on top; none when the visitor quit.
std::vector<DirWork> visit_roots(const WalkSettings& settings, const IgnoreRules& rules,
                                 const std::shared_ptr<Injector>& injector) {
  std::vector<DirWork> initial;
  EntryVisitor visitor(settings, injector);  // hands its batch over when it goes
  for (const std::string& root : settings.roots) {
    if (!text::is_valid_utf8(root)) continue;
    const std::optional<platform::FileStatus> status = platform::file_status(root.c_str());
    if (!status) continue;  // missing or unreadable root
    if (status->folder) {
      initial.push_back(
          DirWork{root, rules.respect_ignore ? parent_chain(root) : nullptr, nullptr});
    }
    if (!visitor.visit_root(root)) return {};
  }
  std::reverse(initial.begin(), initial.end());
  return initial;
}

}  // namespace

void walker_worker(WalkSettings settings, std::shared_ptr<const OverrideSet> overrides,
                   std::shared_ptr<Injector> injector, std::function<void()> on_complete) {
  const IgnoreRules rules =
      make_ignore_rules(std::move(overrides), settings.options.respect_ignore);
  std::vector<DirWork> initial = visit_roots(settings, rules, injector);
  if (!initial.empty()) {
    WorkStack stack(std::move(initial));
    const std::size_t count = std::max<std::size_t>(1, settings.options.threads);
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      // Each thread makes its own visitor (its batch of entries is its own).
      std::optional<std::thread> t = platform::try_spawn([&rules, &stack, &settings, &injector] {
        EntryVisitor visitor(settings, injector);
        walk_thread(rules, stack, visitor);
      });
      if (!t) break;  // walk with the threads there are
      threads.push_back(std::move(*t));
    }
    if (threads.empty()) {  // none could be created: this thread walks
      EntryVisitor visitor(settings, injector);
      walk_thread(rules, stack, visitor);
    }
    for (auto& t : threads) t.join();
  }
  if (on_complete) on_complete();
}

// Everything one walk thread has, plus the stack it alone takes folders from.
struct SteppedWalk::State {
  State(WalkSettings walk_settings, std::shared_ptr<const OverrideSet> overrides,
        std::shared_ptr<Injector> injector, std::function<void()> complete)
      : settings(std::move(walk_settings)),
        rules(make_ignore_rules(std::move(overrides), settings.options.respect_ignore)),
        stack(visit_roots(settings, rules, injector)),
        visitor(settings, injector),
        reader(rules, stack, visitor),
        on_complete(std::move(complete)) {}

  WalkSettings settings;
  IgnoreRules rules;
  WorkStack stack;
  EntryVisitor visitor;
  FolderReader reader;
  std::function<void()> on_complete;
  DirWork work;
  std::vector<DirWork> found;
  bool ended = false;
};

SteppedWalk::SteppedWalk(WalkSettings settings, std::shared_ptr<const OverrideSet> overrides,
                         std::shared_ptr<Injector> injector, std::function<void()> on_complete)
    : state_(std::make_unique<State>(std::move(settings), std::move(overrides), std::move(injector),
                                     std::move(on_complete))) {}

SteppedWalk::~SteppedWalk() = default;

bool SteppedWalk::step(std::chrono::steady_clock::time_point until) {
  State& s = *state_;
  while (!s.ended) {
    // With one walker, a stack found empty stays empty: the walk is over.
    if (!s.stack.try_pop(s.work)) {
      s.visitor.flush();
      s.ended = true;
      if (s.on_complete) s.on_complete();
      break;
    }
    walk_folder(s.reader, s.stack, s.work, s.found);
    if (std::chrono::steady_clock::now() >= until) {
      // The entries found in this turn reach the store before the walk pauses.
      s.visitor.flush();
      break;
    }
  }
  return s.ended;
}

}  // namespace pathsearch
