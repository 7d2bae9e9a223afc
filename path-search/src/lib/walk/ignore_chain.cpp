// The ignore-state chain of the walk and the precedence of its sources.
#include "path-search/src/lib/walk/ignore_chain.h"

#include <fcntl.h>

#include <cstdlib>

#include "common/platform/fd_gate.h"
#include "common/platform/file_status.h"
#include "common/platform/join_path.h"
#include "path-search/src/lib/walk/git_config.h"

namespace pathsearch {
namespace {

std::string_view relative_to(const DirNode& n, std::string_view path, std::string& scratch) {
  const std::string_view tail = path.size() > n.cut ? path.substr(n.cut) : std::string_view();
  if (n.prefix.empty()) return tail;
  scratch.assign(n.prefix);
  scratch.append(tail);
  return scratch;
}

// Reads the ignore file `name` of `folder` into `out` (null when there is none, it cannot be read
// or holds no pattern). False when it could not be opened for want of descriptors.
bool load_ignore(const FolderFiles& folder, std::string_view name,
                 std::shared_ptr<const IgnoreFile>& out) {
  out = nullptr;
  auto text = read_file(folder.at(name), folder.fd);
  if (!text) return !platform::lacks_descriptors(text.error());
  auto file = std::make_shared<const IgnoreFile>(text.value());
  if (!file->empty()) out = std::move(file);
  return true;
}

// "info/exclude" of the repository whose root is `folder`, into `out`. A ".git" file (worktrees,
// submodules) points at the real folder with a "gitdir: " line. False as load_ignore.
bool load_repo_exclude(const FolderFiles& folder, std::shared_ptr<const IgnoreFile>& out) {
  out = nullptr;
  const std::optional<platform::FileStatus> git =
      platform::file_status_at(folder.fd, folder.at(".git").c_str(), platform::Links::Follow);
  if (!git) return true;
  if (git->folder) return load_ignore(folder, ".git/info/exclude", out);
  auto text = read_file(folder.at(".git"), folder.fd);
  if (!text) return !platform::lacks_descriptors(text.error());
  if (!text.value().starts_with("gitdir:")) return true;
  std::string_view dir = std::string_view(text.value()).substr(7);
  while (!dir.empty() && (dir.front() == ' ' || dir.front() == '\t')) dir.remove_prefix(1);
  while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r' || dir.back() == ' ')) {
    dir.remove_suffix(1);
  }
  if (dir.empty()) return true;
  return load_ignore(folder, platform::join_path(dir, "info/exclude"), out);
}

}  // namespace

std::string FolderFiles::at(std::string_view name) const {
  if (fd != AT_FDCWD || name.starts_with("/")) return std::string(name);
  return platform::join_path(path, name);
}

std::optional<std::shared_ptr<const DirNode>> make_node(std::shared_ptr<const DirNode> parent,
                                                        const FolderFiles& folder,
                                                        bool has_repo_marker, bool has_ignore,
                                                        bool has_gitignore, std::string prefix,
                                                        std::size_t cut) {
  const bool in_repo = has_repo_marker || (parent && parent->in_repo);
  std::shared_ptr<const IgnoreFile> dot_ignore;
  std::shared_ptr<const IgnoreFile> git_ignore;
  if (has_ignore && !load_ignore(folder, ".ignore", dot_ignore)) return std::nullopt;
  if (in_repo && has_gitignore && !load_ignore(folder, ".gitignore", git_ignore)) {
    return std::nullopt;
  }
  if (!has_repo_marker && !dot_ignore && !git_ignore) return parent;
  auto node = std::make_shared<DirNode>();
  node->prefix = std::move(prefix);
  node->cut = cut;
  node->dot_ignore = std::move(dot_ignore);
  node->git_ignore = std::move(git_ignore);
  node->in_repo = in_repo;
  if (has_repo_marker) {
    node->repo = node.get();
    if (!load_repo_exclude(folder, node->repo_exclude)) return std::nullopt;
  } else if (parent) {
    node->repo = parent->repo;
    node->repo_exclude = parent->repo_exclude;
  }
  node->parent = std::move(parent);
  return node;
}

IgnoreRules make_ignore_rules(std::shared_ptr<const OverrideSet> overrides, bool respect_ignore) {
  IgnoreRules rules;
  rules.overrides = std::move(overrides);
  rules.respect_ignore = respect_ignore;
  if (rules.respect_ignore) {
    const std::string global =
        global_excludes_path(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"));
    // This thread holds nothing open, so the gate waits for every descriptor held elsewhere: a
    // lack left over is the machine's, and the walk goes on without the file.
    if (!global.empty()) load_ignore(FolderFiles{}, global, rules.global);
  }
  return rules;
}

// The first source with a matching rule decides: overrides, ".ignore" files (nearest first),
// ".gitignore" files up to the repository root (nearest first), "info/exclude", the global
// excludes file. `node` is the state of the folder that holds the entry.
bool is_ignored(const IgnoreRules& rules, const DirNode* node, std::string_view path, bool is_dir,
                std::string& scratch) {
  if (rules.overrides) {
    const IgnoreMatch m = rules.overrides->match(path, is_dir);
    if (m != IgnoreMatch::None) return m == IgnoreMatch::Ignore;
  }
  if (!rules.respect_ignore || node == nullptr) return false;
  for (const DirNode* n = node; n != nullptr; n = n->parent.get()) {
    if (!n->dot_ignore) continue;
    const IgnoreMatch m = n->dot_ignore->match(relative_to(*n, path, scratch), is_dir);
    if (m != IgnoreMatch::None) return m == IgnoreMatch::Ignore;
  }
  if (!node->in_repo) return false;
  for (const DirNode* n = node; n != nullptr; n = n->parent.get()) {
    if (n->git_ignore) {
      const IgnoreMatch m = n->git_ignore->match(relative_to(*n, path, scratch), is_dir);
      if (m != IgnoreMatch::None) return m == IgnoreMatch::Ignore;
    }
    if (n->repo == n) break;  // ".gitignore" files above the repository root do not apply
  }
  for (const IgnoreFile* file : {node->repo_exclude.get(), rules.global.get()}) {
    if (file == nullptr || node->repo == nullptr) continue;
    const IgnoreMatch m = file->match(relative_to(*node->repo, path, scratch), is_dir);
    if (m != IgnoreMatch::None) return m == IgnoreMatch::Ignore;
  }
  return false;
}

}  // namespace pathsearch
