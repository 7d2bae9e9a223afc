#include "path-search/src/main/reporter.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "common/json/writer.h"
#include "common/text/utf8.h"

namespace pathsearch_helper {

using pathsearch::FileMatch;
using pathsearch::MatchType;

std::string SessionShared::copy_latest_query() {
  std::lock_guard<std::mutex> guard(latest_query_lock);
  return latest_query;
}

void SessionShared::set_latest_query(std::string query) {
  std::lock_guard<std::mutex> guard(latest_query_lock);
  latest_query = std::move(query);
}

namespace {

// A path that is not valid UTF-8 sorts as the empty text (the walk never yields one).
std::string_view path_key(const std::string& path) {
  return text::is_valid_utf8(path) ? std::string_view(path) : std::string_view();
}

// Pieces of a notification are staged here, one match at a time, before they enter the writer.
class JsonOut {
 public:
  explicit JsonOut(StdoutWriter& writer) : writer_(writer) {}

  void raw(std::string_view s) { scratch_.append(s); }
  void string(std::string_view s) { json::write_string(scratch_, s); }
  void number(std::uint32_t n) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    scratch_.append(digits, end);
  }
  bool commit() {
    int error = writer_.out.write(scratch_);
    scratch_.clear();
    return error == 0;
  }

 private:
  StdoutWriter& writer_;
  std::string scratch_;
};

bool write_match(JsonOut& out, const FileMatch& match) {
  if (!text::is_valid_utf8(match.path) || !text::is_valid_utf8(match.root)) {
    return false;  // "path contains invalid UTF-8 characters"
  }
  out.raw("{\"score\":");
  out.number(match.score);
  out.raw(",\"path\":");
  out.string(match.path);
  out.raw(match.match_type == MatchType::Directory ? ",\"match_type\":\"directory\""
                                                   : ",\"match_type\":\"file\"");
  out.raw(",\"root\":");
  out.string(match.root);
  if (match.indices) {
    out.raw(",\"indices\":[");
    bool first = true;
    for (std::uint32_t index : *match.indices) {
      if (!first) out.raw(",");
      first = false;
      out.number(index);
    }
    out.raw("]");
  }
  out.raw("}");
  return out.commit();
}

}  // namespace

std::strong_ordering compare_file_matches(const FileMatch& a, const FileMatch& b) {
  if (a.score != b.score) return b.score <=> a.score;
  if (a.match_type != b.match_type) {
    return a.match_type == MatchType::Directory ? std::strong_ordering::less
                                                : std::strong_ordering::greater;
  }
  // string_view compares bytes as unsigned char, so UTF-8 sorts in code point order.
  int c = path_key(a.path).compare(path_key(b.path));
  return c < 0 ? std::strong_ordering::less
               : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

bool write_notification_json(StdoutWriter& writer, const Notification& notification) {
  JsonOut out(writer);
  if (const auto* updated = std::get_if<SessionUpdatedNotification>(&notification)) {
    out.raw("{\"method\":\"sessionUpdated\",\"params\":{\"sessionId\":");
    out.string(updated->session_id);
    out.raw(",\"query\":");
    out.string(updated->query);
    out.raw(",\"files\":[");
    if (!out.commit()) return false;
    bool first = true;
    for (const FileMatch& match : updated->files) {
      if (!first) out.raw(",");
      first = false;
      if (!write_match(out, match)) return false;
    }
    out.raw("]}}");
    return out.commit();
  }
  const auto& completed = std::get<SessionCompletedNotification>(notification);
  out.raw("{\"method\":\"sessionCompleted\",\"params\":{\"sessionId\":");
  out.string(completed.session_id);
  out.raw(",\"query\":");
  out.string(completed.query);
  out.raw("}}");
  return out.commit();
}

void SessionReporterImpl::on_update(const pathsearch::FileSearchSnapshot& snapshot) {
  if (shared_->cancelled->load(std::memory_order_relaxed)) return;
  std::string latest = shared_->copy_latest_query();
  // Passes for an older query, and every pass while the latest query is empty, stay unreported.
  if (snapshot.query != latest || snapshot.query.empty()) return;
  std::vector<FileMatch> files = snapshot.matches;
  std::stable_sort(files.begin(), files.end(), [](const FileMatch& a, const FileMatch& b) {
    return compare_file_matches(a, b) < 0;
  });
  send_notification(
      SessionUpdatedNotification{shared_->session_id, std::move(latest), std::move(files)});
}

void SessionReporterImpl::on_complete() {
  send_notification(
      SessionCompletedNotification{shared_->session_id, shared_->copy_latest_query()});
}

void SessionReporterImpl::send_notification(Notification notification) {
  // The last test of the flag, made right before the writer lock is taken: a line that passed it
  // is still written after a stop.
  StdoutWriter& writer = *shared_->writer;
  if (!writer.lock_unless(*shared_->cancelled)) return;
  const StdoutWriter::Held held(writer);
  if (!write_notification_json(writer, notification)) return;
  // A failed line feed is still followed by the flush; both errors are dropped.
  (void)writer.out.write("\n");
  (void)writer.out.flush();
}

}  // namespace pathsearch_helper
