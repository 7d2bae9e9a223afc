// The helper's SessionReporter: decides which of a session's results reach the host application,
// puts the matches in the order the host shows them, and writes each notification as one compact
// JSON line through the process's one standard-output writer.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/locks/mutex.h"
#include "path-search/src/lib/session.h"
#include "path-search/src/main/stdout_writer.h"

namespace pathsearch_helper {

// State shared by a session's table entry (which writes it) and its reporter (which reads it).
struct SessionShared {
  std::string session_id;
  // The query of the most recent "update"; "" until the first one.
  std::string latest_query GUARDED_BY(latest_query_lock);
  locks::Mutex latest_query_lock;
  std::shared_ptr<StdoutWriter> writer;
  // Set once, by the main thread, when the session leaves the table.
  pathsearch::CancelFlag cancelled;

  std::string copy_latest_query();
  void set_latest_query(std::string query);
};

struct SessionUpdatedNotification {
  std::string session_id;
  std::string query;  // never empty
  std::vector<pathsearch::FileMatch> files;
};

struct SessionCompletedNotification {
  std::string session_id;
  std::string query;
};

using Notification = std::variant<SessionUpdatedNotification, SessionCompletedNotification>;

// Three-way order of the matches of one notification: score descending, directories before
// files, then the relative path byte by byte. Root and indices are not keys.
std::strong_ordering compare_file_matches(const pathsearch::FileMatch& a,
                                          const pathsearch::FileMatch& b);

// Writes the notification's JSON text, without its line feed. False when the writer refused bytes
// or a path is not valid UTF-8 (the line is then abandoned).
bool write_notification_json(StdoutWriter& writer, const Notification& notification)
    REQUIRES(writer);
// The same text as one line, its line feed included, appended to `line`.
bool notification_line(const Notification& notification, std::string& line);

class SessionReporterImpl final : public pathsearch::SessionReporter {
 public:
  explicit SessionReporterImpl(std::shared_ptr<SessionShared> shared)
      : shared_(std::move(shared)) {}

  void on_update(const pathsearch::FileSearchSnapshot& snapshot) override;
  void on_complete() override;

 private:
  void send_notification(Notification notification);

  std::shared_ptr<SessionShared> shared_;
};

}  // namespace pathsearch_helper
