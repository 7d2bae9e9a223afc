// Fixture trees and request lines for the end-to-end tests of the path-search helper.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/testing/temp_tree.h"
#include "path-search/tests/helper_process.h"

namespace pathsearch_helper::testing {

// A temporary folder tree in /tmp, which every user may reach: a test run as root starts the
// helper as a user of its own.
class TempTree : public testing_support::TempTree {
 public:
  TempTree() : testing_support::TempTree("h6-helper-", "/tmp") {}
};

inline std::string quoted(const std::string& s) {
  std::string out;
  json::write_string(out, s);
  return out;
}

inline std::string start_line(const std::string& id, const std::vector<std::string>& roots) {
  std::string list;
  for (const std::string& r : roots) list += (list.empty() ? "" : ",") + quoted(r);
  return R"({"method":"start","params":{"sessionId":)" + quoted(id) + R"(,"roots":[)" + list +
         "]}}\n";
}
inline std::string update_line(const std::string& id, const std::string& query) {
  return R"({"method":"update","params":{"sessionId":)" + quoted(id) + R"(,"query":)" +
         quoted(query) + "}}\n";
}
inline std::string stop_line(const std::string& id) {
  return R"({"method":"stop","params":{"sessionId":)" + quoted(id) + "}}\n";
}

// Looks at `condition` every 10 ms until it holds. False once `guard_seconds` have passed: a
// limit so that a fault fails the test instead of hanging it, not a timing.
template <class Condition>
bool eventually(Condition&& condition, int guard_seconds = 60) {
  for (int i = 0; i < guard_seconds * 100; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// Kills the helper if it is still running after `seconds`, so that a helper that hangs ends its
// output and fails the test instead of stalling it (a guard, not a timing).
class KillAfter {
 public:
  KillAfter(pid_t pid, int seconds)
      : thread_([this, pid, seconds] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return disarmed_; })) {
            fired_ = true;
            if (pid > 0) ::kill(pid, SIGKILL);
          }
        }) {}
  ~KillAfter() {
    {
      std::lock_guard lock(mutex_);
      disarmed_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool disarmed_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// One notification line, parsed.
struct Note {
  std::string raw;
  bool valid = false;
  std::string method;
  std::string session;
  std::string query;
  json::Value params;
};

inline Note parse_note(std::string raw) {
  Note n;
  json::ParseResult parsed = json::parse(raw);
  n.raw = std::move(raw);
  if (!parsed.ok() || !parsed.value().is_object()) return n;
  const json::Value* method = parsed.value().find("method");
  const json::Value* params = parsed.value().find("params");
  if (!method || !params || !method->is_string() || !params->is_object()) return n;
  const json::Value* session = params->find("sessionId");
  const json::Value* query = params->find("query");
  if (!session || !query || !session->is_string() || !query->is_string()) return n;
  n.valid = true;
  n.method = method->as_string();
  n.session = session->as_string();
  n.query = query->as_string();
  n.params = *params;
  return n;
}

// A notification of one of the two kinds, with the members each kind must carry.
inline bool well_formed(const Note& n) {
  if (!n.valid) return false;
  if (n.method == "sessionCompleted") return true;
  if (n.method != "sessionUpdated" || n.query.empty()) return false;
  const json::Value* files = n.params.find("files");
  if (files == nullptr || !files->is_array() || files->as_array().size() > 50) return false;
  for (const json::Value& f : files->as_array()) {
    const json::Value* type = f.find("match_type");
    if (f.find("score") == nullptr || f.find("path") == nullptr || f.find("root") == nullptr ||
        type == nullptr || !type->is_string() ||
        (type->as_string() != "file" && type->as_string() != "directory")) {
      return false;
    }
  }
  return true;
}

// The matches of a "sessionUpdated" line; a line without them fails the test (no matches).
inline const json::Array& files_of(const Note& n) {
  static const json::Array kNone;
  const json::Value* files = n.params.find("files");
  if (files != nullptr && files->is_array()) return files->as_array();
  ADD_FAILURE() << "no \"files\" array in " << n.raw.substr(0, 300);
  return kNone;
}

using Entry = std::tuple<std::string, std::string, std::string>;  // root, path, match_type

// Each match's root, path and type; a match without them fails the test and is left out.
inline std::vector<Entry> entries_of(const Note& n) {
  std::vector<Entry> out;
  for (const json::Value& f : files_of(n)) {
    const json::Value* root = f.find("root");
    const json::Value* path = f.find("path");
    const json::Value* type = f.find("match_type");
    if (root == nullptr || path == nullptr || type == nullptr || !root->is_string() ||
        !path->is_string() || !type->is_string()) {
      ADD_FAILURE() << "a match without its root, path or match_type in " << n.raw.substr(0, 300);
      continue;
    }
    out.emplace_back(root->as_string(), path->as_string(), type->as_string());
  }
  return out;
}

// Reads notifications until the "sessionCompleted" for `id` with `query` that ends its ranking.
// Every line read is appended to `seen`. False when the output ends first.
//
// A completion carries the latest query when it is written, so one for `query` can come from a
// pass for the query before it, ahead of any "sessionUpdated" for `query`. The completion waited
// for is the first one after an update for `query` (the empty query has no updates: its first
// completion).
inline bool read_until_completed(HelperProcess& helper, const std::string& id,
                                 const std::string& query, std::vector<Note>& seen) {
  bool reported = query.empty();
  while (std::optional<std::string> line = helper.next_line()) {
    seen.push_back(parse_note(std::move(*line)));
    const Note& n = seen.back();
    if (n.session != id || n.query != query) continue;
    if (n.method == "sessionUpdated") reported = true;
    if (n.method == "sessionCompleted" && reported) return true;
  }
  return false;
}

// Sends the query once the session's walk and ranking are done, and returns the final ranking
// for it: the last "sessionUpdated" with that query before its "sessionCompleted".
inline std::optional<Note> final_update(HelperProcess& helper, const std::string& id,
                                        const std::string& query, std::vector<Note>& seen) {
  if (!read_until_completed(helper, id, "", seen)) return std::nullopt;
  std::size_t from = seen.size();
  helper.send(update_line(id, query));
  if (!read_until_completed(helper, id, query, seen)) return std::nullopt;
  for (std::size_t i = seen.size(); i-- > from;) {
    const Note& n = seen[i];
    if (n.method == "sessionUpdated" && n.session == id && n.query == query) return n;
  }
  return std::nullopt;
}

// Reads notifications into `seen` until one satisfies `wanted`; false when the output ends first.
template <class Wanted>
bool read_until(HelperProcess& helper, std::vector<Note>& seen, Wanted&& wanted) {
  while (std::optional<std::string> line = helper.next_line()) {
    seen.push_back(parse_note(std::move(*line)));
    if (wanted(seen.back())) return true;
  }
  return false;
}

// Paths of the last "sessionUpdated" for `query` in `seen`.
inline std::vector<std::string> last_paths(const std::vector<Note>& seen,
                                           const std::string& query) {
  for (std::size_t i = seen.size(); i-- > 0;) {
    if (seen[i].method != "sessionUpdated" || seen[i].query != query) continue;
    std::vector<std::string> paths;
    for (const Entry& e : entries_of(seen[i])) paths.push_back(std::get<1>(e));
    return paths;
  }
  return {};
}

}  // namespace pathsearch_helper::testing
