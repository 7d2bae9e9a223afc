// The parallel walk. Folders are work items on one shared stack; each walk thread takes a
// folder, reads all of its entries with its descriptor open, closes it, then hands the
// subfolders back to the stack. No recursion (trees thousands of levels deep cannot overflow a
// stack) and at most one folder descriptor per walk thread (deep trees cannot exhaust them).
//
// Ignore state is a chain of `DirNode`s, one per folder that brings an ignore file or is a
// repository root, shared read-only by the work items below it.
#include "path-search/src/lib/walk/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "path-search/src/lib/spawn.h"
#include "path-search/src/lib/walk/git_config.h"
#include "path-search/src/lib/walk/gitignore.h"
#include "path-search/src/lib/walk/overrides.h"
#include "path-search/src/lib/walk/paths.h"

namespace pathsearch {
namespace {

// Releases a chain of nodes held by shared pointers one link at a time: dropping the last
// holder of a chain thousands of folders deep must not recurse once per folder.
template <typename Node>
void release_chain(std::shared_ptr<const Node>& head) {
  std::shared_ptr<const Node> p = std::move(head);
  while (p && p.use_count() == 1) p = std::move(p->parent);
}

struct DirNode {
  DirNode() = default;
  DirNode(const DirNode&) = delete;
  DirNode& operator=(const DirNode&) = delete;
  ~DirNode() { release_chain(parent); }

  mutable std::shared_ptr<const DirNode> parent;
  // A path P below this folder is matched against its files as prefix + P.substr(cut): for a
  // folder of the walk the prefix is empty and `cut` skips the folder's own path; for a parent
  // folder of a root the prefix is the root's path below that folder.
  std::string prefix;
  std::size_t cut = 0;
  std::shared_ptr<const IgnoreFile> dot_ignore;  // ".ignore"
  std::shared_ptr<const IgnoreFile> git_ignore;  // ".gitignore", read inside a repository only
  // The repository this folder lies in: its root's node and its "info/exclude".
  const DirNode* repo = nullptr;
  std::shared_ptr<const IgnoreFile> repo_exclude;
  bool in_repo = false;
};

std::string_view relative_to(const DirNode& n, std::string_view path, std::string& scratch) {
  const std::string_view tail = path.size() > n.cut ? path.substr(n.cut) : std::string_view();
  if (n.prefix.empty()) return tail;
  scratch.assign(n.prefix);
  scratch.append(tail);
  return scratch;
}

std::shared_ptr<const IgnoreFile> load_ignore(const std::string& name, int dir_fd) {
  auto text = read_file(name, dir_fd);
  if (!text) return nullptr;
  auto file = std::make_shared<const IgnoreFile>(*text);
  return file->empty() ? nullptr : file;
}

// "info/exclude" of the repository whose root is open as `dir_fd`. A ".git" file (worktrees,
// submodules) points at the real folder with a "gitdir: " line.
std::shared_ptr<const IgnoreFile> load_repo_exclude(int dir_fd) {
  struct stat st {};
  if (::fstatat(dir_fd, ".git", &st, 0) != 0) return nullptr;
  if (S_ISDIR(st.st_mode)) return load_ignore(".git/info/exclude", dir_fd);
  auto text = read_file(".git", dir_fd);
  if (!text || !text->starts_with("gitdir:")) return nullptr;
  std::string_view dir = std::string_view(*text).substr(7);
  while (!dir.empty() && (dir.front() == ' ' || dir.front() == '\t')) dir.remove_prefix(1);
  while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r' || dir.back() == ' ')) {
    dir.remove_suffix(1);
  }
  if (dir.empty()) return nullptr;
  return load_ignore(join_path(dir, "info/exclude"), dir_fd);
}

// The node of a folder given what it holds, or its parent's node when it adds nothing.
std::shared_ptr<const DirNode> make_node(std::shared_ptr<const DirNode> parent, int dir_fd,
                                         bool has_repo_marker, bool has_ignore, bool has_gitignore,
                                         std::string prefix, std::size_t cut) {
  const bool in_repo = has_repo_marker || (parent && parent->in_repo);
  auto dot_ignore = has_ignore ? load_ignore(".ignore", dir_fd) : nullptr;
  auto git_ignore = in_repo && has_gitignore ? load_ignore(".gitignore", dir_fd) : nullptr;
  if (!has_repo_marker && !dot_ignore && !git_ignore) return parent;
  auto node = std::make_shared<DirNode>();
  node->prefix = std::move(prefix);
  node->cut = cut;
  node->dot_ignore = std::move(dot_ignore);
  node->git_ignore = std::move(git_ignore);
  node->in_repo = in_repo;
  if (has_repo_marker) {
    node->repo = node.get();
    node->repo_exclude = load_repo_exclude(dir_fd);
  } else if (parent) {
    node->repo = parent->repo;
    node->repo_exclude = parent->repo_exclude;
  }
  node->parent = std::move(parent);
  return node;
}

// The absolute form of `path`, with "." and ".." resolved by name.
std::string absolute_path(std::string_view path) {
  std::string base;
  if (!path.starts_with("/")) {
    char buf[4096];
    if (::getcwd(buf, sizeof buf) == nullptr) return "";
    base = buf;
  }
  std::vector<std::string_view> parts;
  const std::string joined = base.empty() ? std::string(path) : join_path(base, path);
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const auto part : parts) out.append("/").append(part);
  return out.empty() ? "/" : out;
}

bool exists_at(int dir_fd, const char* name) {
  struct stat st {};
  return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Ignore state of the folders above a root, from the file-system root down.
std::shared_ptr<const DirNode> parent_chain(const std::string& root) {
  const std::string abs = absolute_path(root);
  if (abs.empty() || abs == "/") return nullptr;
  // Paths below the root continue right after the root's text, with their separator.
  std::size_t cut = root.size();
  while (cut > 1 && root[cut - 1] == '/') --cut;
  std::shared_ptr<const DirNode> node;
  std::size_t end = 0;  // end of the current ancestor within abs
  for (;;) {
    const std::string folder = end == 0 ? "/" : abs.substr(0, end);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::size_t below = end == 0 ? 1 : end + 1;
    if (fd >= 0) {
      const bool marker = exists_at(fd, ".git") || exists_at(fd, ".jj");
      node = make_node(std::move(node), fd, marker, true, true, abs.substr(below), cut);
      ::close(fd);
    }
    const std::size_t next = abs.find('/', below);
    if (next == std::string::npos) break;
    end = next;
  }
  return node;
}

// The walk's rules, shared by all walk threads.
struct Rules {
  std::shared_ptr<const OverrideSet> overrides;
  bool respect_ignore = true;
  std::shared_ptr<const IgnoreFile> global;
};

// The first source with a matching rule decides: overrides, ".ignore" files (nearest first),
// ".gitignore" files up to the repository root (nearest first), "info/exclude", the global
// excludes file. `node` is the state of the folder that holds the entry.
bool is_ignored(const Rules& rules, const DirNode* node, std::string_view path, bool is_dir,
                std::string& scratch) {
  if (rules.overrides) {
    const IgnoreMatch m = rules.overrides->match(path, is_dir);
    if (m != IgnoreMatch::kNone) return m == IgnoreMatch::kIgnore;
  }
  if (!rules.respect_ignore || node == nullptr) return false;
  for (const DirNode* n = node; n != nullptr; n = n->parent.get()) {
    if (!n->dot_ignore) continue;
    const IgnoreMatch m = n->dot_ignore->match(relative_to(*n, path, scratch), is_dir);
    if (m != IgnoreMatch::kNone) return m == IgnoreMatch::kIgnore;
  }
  if (!node->in_repo) return false;
  for (const DirNode* n = node; n != nullptr; n = n->parent.get()) {
    if (n->git_ignore) {
      const IgnoreMatch m = n->git_ignore->match(relative_to(*n, path, scratch), is_dir);
      if (m != IgnoreMatch::kNone) return m == IgnoreMatch::kIgnore;
    }
    if (n->repo == n) break;  // ".gitignore" files above the repository root do not apply
  }
  for (const IgnoreFile* file : {node->repo_exclude.get(), rules.global.get()}) {
    if (file == nullptr || node->repo == nullptr) continue;
    const IgnoreMatch m = file->match(relative_to(*node->repo, path, scratch), is_dir);
    if (m != IgnoreMatch::kNone) return m == IgnoreMatch::kIgnore;
  }
  return false;
}

// Opens a folder by path. Paths longer than the system allows (trees thousands of levels deep)
// are opened piecewise, each piece relative to the folder opened before it.
int open_folder(const std::string& path) {
  constexpr std::size_t kPiece = 3072;
  if (path.size() < kPiece) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  }
  int fd = AT_FDCWD;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.size();
    if (end - start > kPiece) {
      end = path.rfind('/', start + kPiece);
      if (end == std::string::npos || end <= start) end = path.find('/', start + 1);
      if (end == std::string::npos) end = path.size();
    }
    const std::string piece = path.substr(start, end == start ? 1 : end - start);
    const int next = ::openat(fd, piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd != AT_FDCWD) ::close(fd);
    if (next < 0) return -1;
    fd = next;
    start = end == start ? end + 1 : end;
    while (start < path.size() && path[start] == '/') ++start;
  }
  return fd;
}

// Identity of a folder on the way down, to tell a link back into its own ancestry.
struct Ancestor {
  Ancestor(dev_t d, ino_t i, std::shared_ptr<const Ancestor> p)
      : dev(d), ino(i), parent(std::move(p)) {}
  Ancestor(const Ancestor&) = delete;
  Ancestor& operator=(const Ancestor&) = delete;
  ~Ancestor() { release_chain(parent); }

  dev_t dev = 0;
  ino_t ino = 0;
  mutable std::shared_ptr<const Ancestor> parent;
};

bool in_ancestry(const Ancestor* a, dev_t dev, ino_t ino) {
  for (; a != nullptr; a = a->parent.get()) {
    if (a->dev == dev && a->ino == ino) return true;
  }
  return false;
}

struct DirWork {
  std::string path;
  std::shared_ptr<const DirNode> node;    // ignore state of the folders above
  std::shared_ptr<const Ancestor> above;  // the folders above, for link loops
};

// One walk thread's visitor: stores each entry under its deepest root and looks at the
// session's flags once every 1,024 counted entries.
class EntryVisitor {
 public:
  EntryVisitor(const WalkSettings& settings, std::shared_ptr<Injector> injector)
      : roots_(settings.roots),
        injector_(std::move(injector)),
        cancelled_(settings.cancelled),
        stopped_(settings.stopped) {}

  // The path must be valid UTF-8. False: quit the walk.
  bool visit(std::string path) {
    if (auto found = get_file_path(path, roots_)) {
      MatcherText column0;
      fill_match_column(found->relative, column0);
      injector_->push(std::make_shared<const std::string>(std::move(path)), std::move(column0));
    }
    if (++counter_ > 1023) {
      if (is_set(cancelled_) || is_set(stopped_)) return false;
      counter_ = 0;
    }
    return true;
  }

 private:
  static bool is_set(const std::shared_ptr<std::atomic<bool>>& flag) {
    return flag && flag->load(std::memory_order_relaxed);
  }

  std::vector<std::string> roots_;
  std::shared_ptr<Injector> injector_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::shared_ptr<std::atomic<bool>> stopped_;
  std::size_t counter_ = 0;
};

// The shared stack of folders still to read. The walk is over when the stack is empty and no
// thread is reading a folder (which could add more), or when a visitor quits.
class WorkStack {
 public:
  explicit WorkStack(std::vector<DirWork> initial) : items_(std::move(initial)) {}

  bool pop(DirWork& out) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return quit_ || !items_.empty() || busy_ == 0; });
    if (quit_ || items_.empty()) return false;
    out = std::move(items_.back());
    items_.pop_back();
    ++busy_;
    return true;
  }

  // Called once per popped item, with the subfolders it found.
  void finish(std::vector<DirWork>& found) {
    std::lock_guard lock(mutex_);
    --busy_;
    for (auto& w : found) items_.push_back(std::move(w));
    if (!found.empty() || busy_ == 0) cv_.notify_all();
  }

  void quit() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    cv_.notify_all();
  }

  bool quitting() {
    std::lock_guard lock(mutex_);
    return quit_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<DirWork> items_;
  std::size_t busy_ = 0;
  bool quit_ = false;
};

struct RawEntry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

class FolderReader {
 public:
  FolderReader(const Rules& rules, WorkStack& stack, EntryVisitor& visitor)
      : rules_(rules), stack_(stack), visitor_(visitor) {}

  // Reads one folder: visits its entries and returns its subfolders in `found`.
  // False when the visitor asked to quit.
  bool read(const DirWork& work, std::vector<DirWork>& found) {
    const int fd = open_folder(work.path);
    if (fd < 0) return true;  // unreadable or vanished: its contents are missing, nothing more
    struct stat st {};
    if (::fstat(fd, &st) != 0 || in_ancestry(work.above.get(), st.st_dev, st.st_ino)) {
      ::close(fd);
      return true;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return true;
    }
    entries_.clear();
    bool marker = false;
    bool has_ignore = false;
    bool has_gitignore = false;
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (name == ".git" || name == ".jj") marker = true;
      if (name == ".ignore") has_ignore = true;
      if (name == ".gitignore") has_gitignore = true;
      entries_.push_back(RawEntry{std::string(name), e->d_type});
    }
    const int dfd = ::dirfd(dir);
    std::shared_ptr<const DirNode> node = work.node;
    if (rules_.respect_ignore) {
      const std::size_t cut = work.path.size() + (work.path.ends_with("/") ? 0 : 1);
      node = make_node(std::move(node), dfd, marker, has_ignore, has_gitignore, "", cut);
    }
    auto self = std::make_shared<const Ancestor>(st.st_dev, st.st_ino, work.above);
    bool go_on = true;
    for (RawEntry& e : entries_) {
      if (!is_valid_utf8(e.name)) continue;  // nothing below it is valid either
      bool is_dir = e.type == DT_DIR;
      bool is_link = e.type == DT_LNK;
      if (e.type == DT_UNKNOWN) {
        struct stat lst {};
        if (::fstatat(dfd, e.name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) continue;
        is_link = S_ISLNK(lst.st_mode);
        is_dir = S_ISDIR(lst.st_mode);
      }
      if (is_link) {
        struct stat target {};
        if (::fstatat(dfd, e.name.c_str(), &target, 0) != 0) continue;  // dangling
        is_dir = S_ISDIR(target.st_mode);
        if (is_dir && in_ancestry(self.get(), target.st_dev, target.st_ino)) continue;  // loop
      }
      std::string path = join_path(work.path, e.name);
      if (is_ignored(rules_, node.get(), path, is_dir, scratch_)) continue;
      if (is_dir) found.push_back(DirWork{path, node, self});
      if (!visitor_.visit(std::move(path))) {
        go_on = false;
        break;
      }
      if ((++since_check_ & 1023) == 0 && stack_.quitting()) {
        go_on = false;
        break;
      }
    }
    ::closedir(dir);
    return go_on;
  }

 private:
  const Rules& rules_;
  WorkStack& stack_;
  EntryVisitor& visitor_;
  std::vector<RawEntry> entries_;
  std::string scratch_;
  std::size_t since_check_ = 0;
};

void walk_thread(const Rules& rules, WorkStack& stack, EntryVisitor& visitor) {
  FolderReader reader(rules, stack, visitor);
  DirWork work;
  std::vector<DirWork> found;
  while (stack.pop(work)) {
    found.clear();
    const bool go_on = reader.read(work, found);
    if (!go_on) {
      found.clear();
      stack.quit();
    }
    stack.finish(found);
  }
}

}  // namespace

void walker_worker(WalkSettings settings, std::shared_ptr<const OverrideSet> overrides,
                   std::shared_ptr<Injector> injector, std::function<void()> on_complete) {
  Rules rules;
  rules.overrides = std::move(overrides);
  rules.respect_ignore = settings.respect_ignore;
  if (rules.respect_ignore) {
    const std::string global =
        global_excludes_path(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"));
    if (!global.empty()) rules.global = load_ignore(global, AT_FDCWD);
  }

  // The roots themselves are visited here, before the walk threads start, and always: no rule
  // leaves a root out.
  std::vector<DirWork> initial;
  bool quit = false;
  {
    EntryVisitor visitor(settings, injector);
    for (const std::string& root : settings.roots) {
      if (!is_valid_utf8(root)) continue;
      struct stat st {};
      if (::stat(root.c_str(), &st) != 0) continue;  // missing or unreadable root
      if (S_ISDIR(st.st_mode)) {
        initial.push_back(
            DirWork{root, rules.respect_ignore ? parent_chain(root) : nullptr, nullptr});
      }
      if (!visitor.visit(root)) {
        quit = true;
        break;
      }
    }
  }
  if (!quit && !initial.empty()) {
    // The first root is read first.
    std::reverse(initial.begin(), initial.end());
    WorkStack stack(std::move(initial));
    const std::size_t count = std::max<std::size_t>(1, settings.threads);
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::optional<std::thread> t =
          try_spawn([&rules, &stack, visitor = EntryVisitor(settings, injector)]() mutable {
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

}  // namespace pathsearch
