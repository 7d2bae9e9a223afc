// The ignore state of a walk: a chain of `DirNode`s, one per folder that brings an ignore file or
// is a repository root, shared read-only by the folders below it, and the order in which the
// sources of rules decide whether an entry is left out.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "path-search/src/lib/walk/gitignore.h"
#include "path-search/src/lib/walk/overrides.h"
#include "path-search/src/lib/walk/release_chain.h"

namespace pathsearch {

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

// Where make_node finds a folder's files: relative to the folder's open descriptor `fd`, or, when
// the folder is not held open (`fd` is AT_FDCWD), below its `path`.
struct FolderFiles {
  int fd = AT_FDCWD;
  std::string_view path;

  // The name to open `name` (relative to the folder, or absolute) by, from `fd`.
  std::string at(std::string_view name) const;
};

// The node of `folder` given what it holds, or its parent's node when it adds nothing. Reads the
// folder's ignore files (and "info/exclude" at a repository root). Nothing when one of them could
// not be opened for want of descriptors (EMFILE, ENFILE): what the folder adds is then unknown.
std::optional<std::shared_ptr<const DirNode>> make_node(std::shared_ptr<const DirNode> parent,
                                                        const FolderFiles& folder,
                                                        bool has_repo_marker, bool has_ignore,
                                                        bool has_gitignore, std::string prefix,
                                                        std::size_t cut);

// The walk's rules outside the chain, shared by all walk threads.
struct IgnoreRules {
  std::shared_ptr<const OverrideSet> overrides;
  bool respect_ignore = true;
  std::shared_ptr<const IgnoreFile> global;  // the global excludes file
};

// The rules of a walk; reads the global excludes file when ignore files apply.
IgnoreRules make_ignore_rules(std::shared_ptr<const OverrideSet> overrides, bool respect_ignore);

// Whether the entry `path` (a directory when `is_dir`) is left out. `node` is the state of the
// folder that holds the entry; `scratch` is reused from call to call.
bool is_ignored(const IgnoreRules& rules, const DirNode* node, std::string_view path, bool is_dir,
                std::string& scratch);

}  // namespace pathsearch
