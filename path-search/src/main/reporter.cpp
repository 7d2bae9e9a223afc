#include "path-search/src/main/reporter.h"

#include <algorithm>
#include <string_view>

#include "common/json/stream_writer.h"
#include "common/text/utf8.h"

namespace pathsearch_helper {

using pathsearch::FileMatch;
using pathsearch::MatchType;

std::string SessionShared::copy_latest_query() {
  locks::MutexLock guard(latest_query_lock);
  return latest_query;
}

void SessionShared::set_latest_query(std::string query) {
  locks::MutexLock guard(latest_query_lock);
  latest_query = std::move(query);
}

namespace {

// A path that is not valid UTF-8 sorts as the empty text (the walk never yields one).
std::string_view path_key(const std::string& path) {
  return text::is_valid_utf8(path) ? std::string_view(path) : std::string_view();
}

// Pieces of a notification are staged here, one match at a time, before they go on: into the
// writer, whose lock the caller holds, or onto the end of a line of text.
class JsonOut {
 public:
  explicit JsonOut(StdoutWriter& writer) : writer_(&writer) { scratch_.reserve(512); }
  explicit JsonOut(std::string& line) : line_(&line) {}

  json::StreamWriter& json() { return json_; }
  void reserve(std::size_t bytes) { scratch_.reserve(bytes); }
  // The writer's lock is held by the caller of write_notification_json, which requires it.
  bool commit() NO_THREAD_SAFETY_ANALYSIS {
    if (line_ != nullptr) {
      line_->append(scratch_);
      scratch_.clear();
      return true;
    }
    int error = writer_->out().write(scratch_);
    scratch_.clear();
    return error == 0;
  }

 private:
  StdoutWriter* writer_ = nullptr;
  std::string* line_ = nullptr;
  // Room for a notification's head or one match, so that staging them seldom reallocates.
  std::string scratch_;
  json::StreamWriter json_{scratch_};
};

bool write_match(JsonOut& out, const FileMatch& match) {
  if (!text::is_valid_utf8(match.path) || !text::is_valid_utf8(match.root)) {
    return false;  // "path contains invalid UTF-8 characters"
  }
  json::StreamWriter& json = out.json();
  json.begin_object();
  json.key("score").integer(match.score);
  json.key("path").string(match.path);
  json.key("match_type").string(match.match_type == MatchType::Directory ? "directory" : "file");
  json.key("root").string(match.root);
  if (match.indices) {
    json.key("indices").begin_array();
    for (std::uint32_t index : *match.indices) json.integer(index);
    json.end_array();
  }
  json.end_object();
  return out.commit();
}

// The most bytes that staging any one of `files` can take: every byte of a text escaped in six,
// every index in ten digits and a comma, and the members' names and punctuation.
std::size_t largest_staged_match(const std::vector<FileMatch>& files) {
  std::size_t largest = 0;
  for (const FileMatch& match : files) {
    const std::size_t indices = match.indices ? match.indices->size() : 0;
    largest = std::max(largest, 6 * (match.path.size() + match.root.size()) + 11 * indices + 128);
  }
  return largest;
}

// Opens the notification and its params, up to and including the query.
void begin_notification(json::StreamWriter& json, std::string_view method,
                        const std::string& session_id, const std::string& query) {
  json.begin_object();
  json.key("method").string(method);
  json.key("params").begin_object();
  json.key("sessionId").string(session_id);
  json.key("query").string(query);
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

namespace {

bool write_notification(JsonOut& out, const Notification& notification) {
  json::StreamWriter& json = out.json();
  if (const auto* updated = std::get_if<SessionUpdatedNotification>(&notification)) {
    begin_notification(json, "sessionUpdated", updated->session_id, updated->query);
    json.key("files").begin_array();
    // Once the line is begun, staging a match must not run out of memory: that would leave the
    // line cut when the helper ends on the failure.
    out.reserve(largest_staged_match(updated->files));
    if (!out.commit()) return false;
    for (const FileMatch& match : updated->files) {
      if (!write_match(out, match)) return false;
    }
    json.end_array();
  } else {
    const auto& completed = std::get<SessionCompletedNotification>(notification);
    begin_notification(json, "sessionCompleted", completed.session_id, completed.query);
  }
  json.end_object();
  json.end_object();
  return out.commit();
}

}  // namespace

bool write_notification_json(StdoutWriter& writer, const Notification& notification) {
  JsonOut out(writer);
  return write_notification(out, notification);
}

bool notification_line(const Notification& notification, std::string& line) {
  JsonOut out(line);
  if (!write_notification(out, notification)) return false;
  line.push_back('\n');
  return true;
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
  StdoutWriter& writer = *shared_->writer;
  if (writer.defers_this_thread()) {
    // This thread must never wait for the reader: the whole line is handed to the writer, which
    // writes it as standard output takes it. The flag is tested here as below.
    if (shared_->cancelled->load(std::memory_order_relaxed)) return;
    std::string line;
    if (notification_line(notification, line)) writer.defer(std::move(line), shared_->cancelled);
    return;
  }
  // The last test of the flag, made right before the writer lock is taken: a line that passed it
  // is still written after a stop.
  if (!writer.lock_unless(*shared_->cancelled)) return;
  const StdoutWriter::Held held(writer);
  if (!write_notification_json(writer, notification)) return;
  // A failed line feed is still followed by the flush; both errors are dropped.
  (void)writer.out().write("\n");
  (void)writer.out().flush();
}

}  // namespace pathsearch_helper
