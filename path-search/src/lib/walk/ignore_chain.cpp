// The ignore-state chain of the walk and the precedence of its sources.
#include "path-search/src/lib/walk/ignore_chain.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "path-search/src/lib/walk/git_config.h"
#include "path-search/src/lib/walk/paths.h"

namespace pathsearch {
namespace {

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

}  // namespace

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

IgnoreRules make_ignore_rules(std::shared_ptr<const OverrideSet> overrides, bool respect_ignore) {
  IgnoreRules rules;
  rules.overrides = std::move(overrides);
  rules.respect_ignore = respect_ignore;
  if (rules.respect_ignore) {
    const std::string global =
        global_excludes_path(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"));
    if (!global.empty()) rules.global = load_ignore(global, AT_FDCWD);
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

}  // namespace pathsearch
