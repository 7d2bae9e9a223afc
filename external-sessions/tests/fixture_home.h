// Test helpers: a temporary HOME holding provider folders and session files, line builders for
// the three transcript dialects, and runs of the built helper program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/testing/child.h"
#include "common/testing/environment.h"
#include "common/testing/temp_tree.h"

namespace sessions::testing {

// A fresh HOME under the system's temporary folder, removed with everything in it at the end.
class FixtureHome : public testing_support::TempTree {
 public:
  FixtureHome() : testing_support::TempTree("zorvel-home-") {}

  // Each line followed by a line feed.
  std::string write_lines(std::string_view relative, const std::vector<std::string>& lines) const {
    // Builds the whole text first and writes it with one add call, so lines {"a","b"} become
    // "a\nb\n". The last line also ends in a line feed, and the path that add returns is what
    // tests pass as --source-path.
    std::string content;
    for (const std::string& line : lines) content += line + "\n";
    return add(relative, content);
  }

  // Session files in the provider folders; `name` is relative to the provider folder.
  std::string codex(std::string_view name, const std::vector<std::string>& lines) const {
    // The name may hold folders. For example, codex("p/x.jsonl", ...) writes
    // .codex/sessions/p/x.jsonl.
    return write_lines(".codex/sessions/" + std::string(name), lines);
  }
  std::string claude(std::string_view name, const std::vector<std::string>& lines) const {
    // Claude transcripts sit one folder deeper by convention of the callers, such as "p/c.jsonl",
    // under .claude/projects/.
    return write_lines(".claude/projects/" + std::string(name), lines);
  }
  std::string kiro_metadata(std::string_view name, std::string_view json) const {
    // Metadata is written exactly as given, with no line feed added, unlike the transcript
    // writers.
    return add(".kiro/sessions/cli/" + std::string(name), json);
  }
  std::string kiro_transcript(std::string_view name, const std::vector<std::string>& lines) const {
    // Metadata and transcripts share .kiro/sessions/cli/, so callers pair them by stem, for
    // example s0.json with s0.jsonl.
    return write_lines(".kiro/sessions/cli/" + std::string(name), lines);
  }
};

// JSON text of a string.
inline std::string json_text(std::string_view s) {
  std::string out;
  // Every builder below sends caller values through this, so each value lands as one JSON string
  // literal and never as raw text spliced into the line.
  json::write_string(out, s);
  return out;
}

// Codex rollout lines.
inline std::string codex_meta_line(std::string_view id, std::string_view cwd,
                                   std::string_view timestamp) {
  // One object on one line with the originator fixed. The id, cwd and timestamp are the only parts
  // that vary.
  return R"({"timestamp":)" + json_text(timestamp) + R"(,"type":"session_meta","payload":{"id":)" +
         json_text(id) + R"(,"cwd":)" + json_text(cwd) + R"(,"originator":"codex_cli_rs"}})";
}
inline std::string codex_message_line(std::string_view role, std::string_view text,
                                      std::string_view timestamp) {
  // The text always goes into a one-element content list typed input_text, whatever the role, so
  // assistant lines use the same shape as user lines.
  return R"({"timestamp":)" + json_text(timestamp) +
         R"(,"type":"response_item","payload":{"type":"message","role":)" + json_text(role) +
         R"(,"content":[{"type":"input_text","text":)" + json_text(text) + "}]}}";
}
inline std::string codex_tool_line(std::string_view output, std::string_view timestamp) {
  // The call id is always "c1", and the output is a plain string rather than a list.
  return R"({"timestamp":)" + json_text(timestamp) +
         R"(,"type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"c1","content":)" +
         json_text(output) + "}}";
}

// Claude Code project lines.
struct ClaudeLine {
  std::string type = "user";
  std::string role = "user";
  std::string text;
  std::string session_id = "s-1";
  std::string cwd = "/work/app";
  std::string timestamp = "2026-03-01T10:00:00.000Z";
  // When unset, the line carries "parentUuid":null instead of leaving the member out.
  std::optional<std::string> parent_uuid = std::nullopt;
  std::string uuid = "u-1";
};
inline std::string claude_line(const ClaudeLine& l) {
  // Members are written in a fixed order. Only parentUuid switches between a string and the
  // literal null.
  std::string out = R"({"type":)" + json_text(l.type) + R"(,"sessionId":)" +
                    json_text(l.session_id) + R"(,"cwd":)" + json_text(l.cwd) + R"(,"timestamp":)" +
                    json_text(l.timestamp) + R"(,"uuid":)" + json_text(l.uuid) +
                    R"(,"parentUuid":)" +
                    (l.parent_uuid ? json_text(*l.parent_uuid) : std::string("null"));
  // Here content is one plain string, while claude_tool_use_line and claude_tool_result_line write
  // content as a list of typed items.
  out += R"(,"message":{"role":)" + json_text(l.role) + R"(,"content":)" + json_text(l.text) + "}}";
  return out;
}
inline std::string claude_tool_use_line(std::string_view session_id) {
  // The content list holds a tool_use item and then a text item, in that order.
  return R"({"type":"assistant","sessionId":)" + json_text(session_id) +
         R"(,"message":{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}},{"type":"text","text":"Listing files"}]}})";
}
inline std::string claude_tool_result_line(std::string_view session_id, std::string_view text) {
  return R"({"type":"tool_result","sessionId":)" + json_text(session_id) +
         R"(,"message":{"role":"tool_result","content":[{"type":"tool_result","content":)" +
         json_text(text) + "}]}}";
}
inline std::string claude_ai_title_line(std::string_view session_id, std::string_view title) {
  // The title sits in a top-level "text" member, with no message object.
  return R"({"type":"ai-title","sessionId":)" + json_text(session_id) + R"(,"text":)" +
         json_text(title) + "}";
}
inline std::string claude_queue_line(std::string_view text) {
  return R"({"type":"queue-operation","operation":"enqueue","content":)" + json_text(text) + "}";
}

// Kiro CLI files.
inline std::string kiro_metadata_json(std::string_view session_id, std::string_view title,
                                      std::string_view cwd, std::string_view created,
                                      std::string_view updated) {
  return R"({"session_id":)" + json_text(session_id) + R"(,"title":)" + json_text(title) +
         R"(,"cwd":)" + json_text(cwd) + R"(,"created_at":)" + json_text(created) +
         R"(,"updated_at":)" + json_text(updated) + "}";
}
// Metadata of at least `bytes` bytes: the fields, then a long list of the text `item`.
inline std::string kiro_large_metadata_json(std::string_view title, std::size_t bytes,
                                            std::string_view item = "some earlier message") {
  // The short metadata object is built first. pop_back then drops its closing brace so the history
  // list can be added inside the same object.
  std::string json = kiro_metadata_json("id-" + std::string(title), title, "/w", "A", "B");
  json.pop_back();
  json += R"(,"history":[)";
  const std::string entry = json_text(item) + ",";
  while (json.size() < bytes) json += entry;
  // The loop above stops once size reaches bytes, so the result is at least bytes. With the
  // default item each entry is 23 bytes, so the overshoot is under 23, plus the 3 bytes added
  // here. The final 0 follows the last comma so the list stays valid.
  json += "0]}";
  return json;
}
inline std::string kiro_line(std::string_view kind, std::string_view text) {
  // Each Kiro transcript line is a kind plus a data object holding only content.
  return R"({"kind":)" + json_text(kind) + R"(,"data":{"content":)" + json_text(text) + "}}";
}

}  // namespace sessions::testing

#ifdef ZORVEL_BIN_ZORVELQOVAS_EXTERNAL_SESSIONS_HELPER
namespace sessions::testing {
// Runs the built helper with `args`, standard input on /dev/null and the environment of the
// test, HOME set to `home` (unset when absent).
inline testing_support::Outcome run_helper(
    const std::vector<std::string>& args, const std::optional<std::string>& home = std::nullopt,
    testing_support::Output output = testing_support::Output::Pipe) {
  testing_support::Launch launch;
  launch.program = ZORVEL_BIN_ZORVELQOVAS_EXTERNAL_SESSIONS_HELPER;
  launch.args = args;
  launch.env = testing_support::environment_with({}, "HOME=");
  // HOME is set only when given. Any other variable comes from environment_with.
  if (home) (*launch.env)["HOME"] = *home;
  launch.input = testing_support::Input::Null;
  launch.output = output;
  // Fields not set here keep their Launch defaults. No guard_seconds, address-space limit or CPU
  // count is set, unlike the runs in the fault tests.
  return testing_support::run(launch);
}
}  // namespace sessions::testing
#endif
