#include "cli/src/main/render.h"

#include <unistd.h>

#include "cli/src/main/command.h"
#include "cli/src/main/output.h"
#include "common/json/writer.h"

namespace zorvel {

std::string_view text_member(const json::Value& v, std::string_view key,
                             std::string_view fallback) {
  const json::Value* m = v.find(key);
  if (m == nullptr || !m->is_string()) return fallback;
  return m->as_string();
}

std::int64_t int_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  std::int64_t n = 0;
  if (m == nullptr || !m->get_i64(n)) return 0;
  return n;
}

bool is_true(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m != nullptr && m->is_bool() && m->as_bool();
}

const json::Array* list_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  if (m == nullptr || !m->is_array()) return nullptr;
  return &m->as_array();
}

void append_pretty_line(std::string& out, const json::Value& v) {
  json::write_pretty(out, v);
  out += '\n';
}

void append_padded(std::string& out, std::string_view text, std::size_t width) {
  out += text;
  std::size_t chars = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;  // not a continuation byte
  }
  if (chars < width) out.append(width - chars, ' ');
}

void render_human(std::string_view method, const json::Value& result, std::string& out) {
  if (const Rendering render = rendering_of(method)) {
    render(result, out);
  } else if (method.starts_with("browser.")) {
    out += "OK\n";
  } else {
    append_pretty_line(out, result);
  }
}

void print_human(std::string_view method, const json::Value& result) {
  std::string out;
  render_human(method, result, out);
  write_stdout(out);
}

}  // namespace zorvel
