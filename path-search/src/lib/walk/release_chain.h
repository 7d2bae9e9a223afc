// Chains of nodes linked to their parents by shared pointers: the walk's ignore state and its
// ancestry of folders.
#pragma once

#include <memory>
#include <utility>

namespace pathsearch {

// Releases a chain of nodes held by shared pointers one link at a time: dropping the last
// holder of a chain thousands of folders deep must not recurse once per folder.
template <typename Node>
void release_chain(std::shared_ptr<const Node>& head) {
  std::shared_ptr<const Node> p = std::move(head);
  while (p && p.use_count() == 1) p = std::move(p->parent);
}

}  // namespace pathsearch
