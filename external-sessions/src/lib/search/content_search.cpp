#include "external-sessions/src/lib/search/content_search.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "common/platform/os_error.h"
#include "common/text/utf8.h"
#include "external-sessions/src/lib/lines/memory_shortfall.h"
#include "external-sessions/src/lib/search/snippet.h"
#include "external-sessions/src/lib/sessions/diagnostic.h"
#include "external-sessions/src/lib/sessions/entry.h"

namespace sessions {

ContentScan::ContentScan(const Needle& needle, Provider provider)
    : needle_(&needle), provider_(provider) {}

void ContentScan::begin(std::string_view path) {
  // The summary's source path is the path's text with bytes that are not UTF-8 replaced: only a
  // path that is UTF-8 names the file search would open.
  observing_ = text::is_valid_utf8(path);
}

void ContentScan::open_failed(int error_number) {
  if (observing_) fail(kContextSearchOpen, std::nullopt, platform::os_error_message(error_number));
}

void ContentScan::line(const TranscriptLine& line, LineParser& parser) {
  if (!observing_ || ended_) return;
  try {
    take(line, parser);
  } catch (const std::bad_alloc&) {
    // What the search takes from the line cannot be held, although the summary pass held the
    // line: this search ends on it, the summary goes on.
    note_memory_shortfall();
    fail(kContextSearchRead, line.number, platform::os_error_message(ENOMEM));
  }
}

void ContentScan::stopped(bool at_end, std::uint64_t next_line, std::uint64_t offset) {
  if (!observing_ || ended_) return;
  ended_ = at_end;
  next_line_ = next_line;
  offset_ = offset;
}

void ContentScan::read_rest(std::string_view source_path, LineWorkspace& workspace) {
  if (rest_start_) {
    // Read again: what the summary pass found stands, what the last reading added goes.
    count_ = rest_start_->count;
    snippets_.resize(rest_start_->snippets);
    failure_.reset();
    ended_ = false;
  } else {
    if (ended_) return;
    rest_start_ = RestStart{count_, snippets_.size()};
  }
  int open_error = 0;
  std::optional<LineReader> reader = LineReader::open(
      source_path, &open_error, LineReaderOptions{&workspace.buffer, offset_, false});
  if (!reader) {
    fail(kContextSearchOpen, std::nullopt, platform::os_error_message(open_error));
    return;
  }
  std::uint64_t n = next_line_;
  try {
    for (; n <= kSearchLineLimit && !ended_; ++n) {
      // Not trimmed, and blank lines are parsed: a blank line is a parse error here.
      TranscriptLine line = read_line(*reader, workspace.parser, n, true);
      if (line.kind == TranscriptLine::Kind::End) break;
      take(line, workspace.parser);
    }
  } catch (const std::bad_alloc&) {
    // Line n cannot be held in the memory the process may use: a line that cannot be read, which
    // ends the search. The line's memory goes first.
    reader.reset();
    workspace.parser.release();
    note_memory_shortfall();
    fail(kContextSearchRead, n, platform::os_error_message(ENOMEM));
  }
  // What the last line took goes before its reader lets another worker take a large read.
  workspace.parser.release();
  ended_ = true;
}

void ContentScan::take(const TranscriptLine& line, LineParser& parser) {
  switch (line.kind) {
    case TranscriptLine::Kind::End:
      return;
    case TranscriptLine::Kind::Unreadable:
      fail(kContextSearchRead, line.number, line.error);
      return;
    case TranscriptLine::Kind::Blank: {
      // The summary pass skips blank lines unparsed; here they are parse errors.
      common::Result<LineValue, LineError> parsed = parser.parse_in_place(line.bytes, true);
      if (!parsed) fail(kContextSearchJsonl, line.number, std::move(parsed).error().text);
      return;
    }
    case TranscriptLine::Kind::Invalid:
      fail(kContextSearchJsonl, line.number, line.error);
      return;
    case TranscriptLine::Kind::Value:
      break;
  }
  if (!needle_->may_hold(line.bytes)) return;
  LineMembers members = line_members(provider_, line.root);
  // Counted in the pieces of the message where they lie, before anything is built: most lines
  // hold no occurrence, and a line without text is no entry. The role and the text are looked
  // at only for a message that holds the needle (or for a needle that may span two pieces).
  std::uint64_t c = 0;
  if (needle_->counts_by_piece()) {
    entry_text_pieces(provider_, line.root, members,
                      [&](std::string_view piece) { c += needle_->count_in(piece, scratch_); });
    if (c == 0) return;
  }
  if (!entry_role(provider_, line.root, members)) return;
  std::optional<std::string> text = entry_text(provider_, line.root, members);
  if (!text) return;
  if (!needle_->counts_by_piece()) c = needle_->count_in(*text, scratch_);
  if (c == 0) return;
  count_ += c;
  if (snippets_.size() < kMaxSnippets) {
    std::string snippet = make_snippet(*text, needle_->text());
    if (std::find(snippets_.begin(), snippets_.end(), snippet) == snippets_.end()) {
      snippets_.push_back(std::move(snippet));
    }
  }
}

void ContentScan::fail(std::string_view context, std::optional<std::uint64_t> line,
                       std::string message) {
  failure_ = SearchFailure{context, line, std::move(message)};
  ended_ = true;
}

}  // namespace sessions
