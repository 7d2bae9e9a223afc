/*
 * Implements the result lookups and human renderings. Each lookup accepts a result of any shape
 * and returns a fallback, 0, false or nullptr, so renderings read members without checking types
 * first. render_human picks the rendering through rendering_of. print_human builds the whole text
 * before one write to standard output.
 */
#include "cli/src/main/render.h"

#include <unistd.h>

#include "cli/src/main/command.h"
#include "cli/src/main/output.h"
#include "common/json/writer.h"
#include "common/text/padding.h"

namespace zorvel {

std::string_view text_member(const json::Value& v, std::string_view key,
                             std::string_view fallback) {
  const json::Value* m = v.find(key);
  // The returned view points into `v`, so it stays valid only while the result is alive.
  if (m == nullptr || !m->is_string()) return fallback;
  return m->as_string();
}

std::int64_t int_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  std::int64_t n = 0;
  // n is used only when get_i64 succeeds; every failed read gives 0, which a caller cannot tell
  // apart from a real 0.
  if (m == nullptr || !m->get_i64(n)) return 0;
  return n;
}

bool is_true(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  // is_bool is checked before as_bool, so a non-boolean never reaches the accessor.
  return m != nullptr && m->is_bool() && m->as_bool();
}

const json::Array* list_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  // Points into `v` and lives only as long as `v`.
  if (m == nullptr || !m->is_array()) return nullptr;
  return &m->as_array();
}

void append_pretty_line(std::string& out, const json::Value& v) {
  json::write_pretty(out, v);
  out += '\n';
}

// "ok  {app} {version} (build {build})  protocol={protocol_version}"
void render_ping(const json::Value& r, std::string& out) {
  out += "ok  ";
  out += text_member(r, "app", "?");
  out += ' ';
  out += text_member(r, "version", "?");
  out += " (build ";
  out += text_member(r, "build", "?");
  out += ")  protocol=";
  // A missing or non-integer protocol_version prints as protocol=0.
  out += std::to_string(int_member(r, "protocol_version"));
  out += '\n';
}

void render_whoami(const json::Value& r, std::string& out) {
  append_pretty_line(out, r);
}

// Two forms: the schema of one method (the first "commands" element has "params"), or the
// overview of concepts and domains.
void render_help(const json::Value& r, std::string& out) {
  const json::Array* commands = list_member(r, "commands");
  // Only the first "commands" element decides the form; a list without "params" there gives the
  // overview.
  if (commands != nullptr && !commands->empty() && commands->front().find("params") != nullptr) {
    append_pretty_line(out, commands->front());
    return;
  }
  out += text_member(r, "app", "Zorvel");
  out += '\n';
  if (const std::string_view summary = text_member(r, "summary"); !summary.empty()) {
    out += "  ";
    out += summary;
    out += '\n';
  }
  if (const json::Array* concepts = list_member(r, "concepts");
      concepts != nullptr && !concepts->empty()) {
    out += "\nConcepts\n";
    for (const json::Value& c : *concepts) {
      out += "  ";
      // Terms are padded to 14 and method names to 22, so the second column lines up.
      text::append_padded(out, text_member(c, "term", "?"), 14);
      out += "  ";
      out += text_member(c, "definition");
      out += '\n';
    }
  }
  if (const json::Array* domains = list_member(r, "domains")) {
    for (const json::Value& d : *domains) {
      out += '\n';
      out += text_member(d, "name", "?");
      out += "\n  ";
      out += text_member(d, "description");
      out += '\n';
      const json::Array* methods = list_member(d, "commands");
      // A domain without a method list still prints its name and description.
      if (methods == nullptr) continue;
      for (const json::Value& m : *methods) {
        out += "    ";
        text::append_padded(out, text_member(m, "method", "?"), 22);
        out += "  ";
        out += text_member(m, "summary");
        out += '\n';
      }
    }
  }
}

void render_human(std::string_view method, const json::Value& result, std::string& out) {
  // A method's own rendering wins, even for a "browser." name. The Rendering is a function
  // pointer, so when there is none, rendering_of's null result tests false.
  if (const Rendering render = rendering_of(method)) {
    render(result, out);
  } else if (method.starts_with("browser.")) {
    out += "OK\n";
  } else {
    append_pretty_line(out, result);
  }
}

// The text is built in full before writing, so a rendering that throws leaves standard output
// untouched.
int print_human(std::string_view method, const json::Value& result) {
  std::string out;
  render_human(method, result, out);
  return write_stdout(out);
}

}  // namespace zorvel
