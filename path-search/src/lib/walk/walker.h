// The directory walk of a search session: the seam between the walk and the item store.
//
// The walker thread runs `walker_worker`: one parallel walk over all roots on `threads` walk
// threads that live only as long as the walk. Every entry whose path is valid UTF-8 and lies
// under a root is pushed through an `Injector`, in batches, together with the matcher text of
// its path relative to the deepest root that contains it. When the walk ends, for whatever reason,
// `on_complete` is called exactly once (the session sends `WalkComplete` from it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pathsearch {

// The unit sequence that the matcher ranks and in which match positions are counted.
// Plain ASCII without a "\r\n" is kept as its bytes (one unit per byte, `ascii` is true and
// `chars` is empty). Anything else holds one code point per extended grapheme cluster in
// `chars` (the cluster's first code point; "\r\n" becomes one '\n'), and `bytes` is empty.
struct MatcherText {
  bool ascii = true;
  std::string bytes;
  std::u32string chars;

  std::size_t size() const { return ascii ? bytes.size() : chars.size(); }
  char32_t at(std::size_t i) const {
    return ascii ? static_cast<char32_t>(static_cast<unsigned char>(bytes[i])) : chars[i];
  }
  bool operator==(const MatcherText&) const = default;
};

// The matcher text of `text` (any bytes; invalid UTF-8 sequences count as U+FFFD each).
MatcherText matcher_text(std::string_view text);

// Whether the matcher text of `text` is its bytes: plain ASCII without a "\r\n".
bool is_ascii_matcher_text(std::string_view text);

// Appends the code points of the matcher text of a text that is not plain ASCII to `out`.
void append_matcher_units(std::string_view text, std::u32string& out);

// Entries that one walk thread hands to the item store together, so that the store is locked
// and the matcher told once per batch rather than once per entry. The buffers are reused from
// batch to batch: adding an entry allocates nothing once they have grown.
class EntryBatch {
 public:
  struct Entry {
    std::uint32_t path_begin = 0;  // the full path, in `bytes`
    std::uint32_t path_size = 0;
    std::uint32_t text_begin = 0;  // column 0: in `bytes` when ASCII, else in `units`
    std::uint32_t text_size = 0;
    bool ascii = true;
  };

  // Adds an entry: its full path (the root's text followed by the names below it) and column 0,
  // the matcher text of its path relative to its root, which ends the full path (so it is not
  // copied again): the last `relative_size` bytes. `ascii` tells whether that matcher text is
  // its bytes (see is_ascii_matcher_text).
  void add(std::string_view path, std::size_t relative_size, bool ascii);
  // The same with the relative path given as text (its last bytes must be `path`'s).
  void add(std::string_view path, std::string_view relative) {
    add(path, relative.size(), is_ascii_matcher_text(relative));
  }

  void clear() {
    bytes_.clear();
    units_.clear();
    entries_.clear();
  }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

  std::string_view path(const Entry& e) const {
    return {bytes_.data() + e.path_begin, e.path_size};
  }
  std::string_view ascii_text(const Entry& e) const {
    return {bytes_.data() + e.text_begin, e.text_size};
  }
  std::u32string_view units(const Entry& e) const {
    return {units_.data() + e.text_begin, e.text_size};
  }
  // Column 0 of an entry as a value (tests and tools).
  MatcherText column0(const Entry& e) const;

 private:
  std::string bytes_;
  std::u32string units_;
  std::vector<Entry> entries_;
};

// Where the walk puts what it finds. Implemented over the matcher's item store.
// `push` is called from all walk threads at once and must be safe for that; it must not block
// on the matcher thread. After each batch the implementation lets the matcher know (at most
// once per batch).
class Injector {
 public:
  virtual ~Injector() = default;
  virtual void push(const EntryBatch& batch) = 0;
};

// The root an entry belongs to and its path relative to that root.
struct RootMatch {
  std::size_t root_index = 0;
  std::string relative;  // "" for the root itself
  bool operator==(const RootMatch&) const = default;
};

// The deepest root that contains `path` component by component (the first of equally deep
// ones), and the rest of the path below it. Nothing when no root contains the path or when the
// rest is not valid UTF-8. Reads no file.
std::optional<RootMatch> get_file_path(std::string_view path,
                                       const std::vector<std::string>& roots);

// Exclusion globs (gitignore syntax) that a walk applies before any ignore file: a path that
// matches one of them is left out. Built once, shared read-only by all walk threads.
class OverrideSet;

struct OverrideBuild {
  std::shared_ptr<const OverrideSet> set;  // set on success
  std::string error;                       // the message on failure
};

// Builds the override set rooted at `root` (a leading "./" is ignored) from `globs` as given
// (the session passes "!" followed by each exclusion pattern). Fails with a message when a glob
// is rejected.
OverrideBuild build_override_set(std::string_view root, const std::vector<std::string>& globs);

struct WalkSettings {
  std::vector<std::string> roots;
  std::size_t threads = 1;
  bool respect_ignore = true;
  // Shares of the session's flags; each walk thread reads them every 1,024 counted entries and
  // ends the walk when either is set. Either may be null (never set).
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::shared_ptr<std::atomic<bool>> stopped;
};

// The body of the walker thread. Returns when the walk has ended (every entry visited, or a
// walk thread saw a flag set); `on_complete` is called once just before returning, in every
// case. Errors of every kind are skipped silently.
void walker_worker(WalkSettings settings, std::shared_ptr<const OverrideSet> overrides,
                   std::shared_ptr<Injector> injector, std::function<void()> on_complete);

}  // namespace pathsearch
