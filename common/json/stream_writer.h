// A streaming JSON writer: the caller opens objects and arrays, names members and writes values
// one call at a time, and the writer puts in the commas, the indentation and the text of each
// scalar (with the escaping and the double form of writer.h). The whole-value writers
// (write_compact, write_pretty) are built on it, so every JSON text of the programs is laid out
// here.
//
//   std::string line;
//   json::StreamWriter w(line);
//   w.begin_object();
//   w.key("method").string("sessionCompleted");
//   w.key("params").begin_object();
//   ...
//   w.end_object();
//   w.end_object();
//
// The writer only appends to the caller's string, so the caller may hand the text written so far
// on and clear the string at any point, even inside an open container: the writer keeps the
// nesting, not the text. Members are written in the order they are given.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "common/json/writer.h"

namespace json {

enum class Layout {
  Compact,  // no white space at all
  Pretty,   // two-space indentation, one member or element per line, ": " after keys,
            // "{}" / "[]" when empty, no trailing line feed
};

class StreamWriter {
 public:
  explicit StreamWriter(std::string& out, Layout layout = Layout::Compact)
      : out_(out), layout_(layout) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The key of the next member of the innermost open object; the member's value follows.
  //
  // Most names are short literals that need no escape: inlined (always, or the compiler declines
  // at large call sites), the test below is worked out when the program is built and the name is
  // copied without a scan. A longer name goes the escaping way, which scans a word at a time.
  [[gnu::always_inline]] StreamWriter& key(std::string_view name) {
    constexpr std::size_t kShort = 32;
    if (layout_ == Layout::Compact && name.size() <= kShort &&
        std::none_of(name.begin(), name.end(),
                     [](char c) { return needs_escape(static_cast<unsigned char>(c)); })) {
      if (!empty_) out_ += ',';
      empty_ = false;
      out_ += '"';
      out_.append(name);
      out_.append("\":", 2);
    } else {
      escaped_key(name);
    }
    after_key_ = true;
    return *this;
  }

  void null();
  void boolean(bool b);
  template <std::integral T>
  requires(!std::same_as<T, bool>) void integer(T n) {
    before_value();
    write_integer(out_, n);
  }
  void number(double d);
  void string(std::string_view s) {
    before_value();
    write_string(out_, s);
  }
  // A whole value: arrays and objects are laid out like the containers opened by hand.
  void value(const Value& v);

 private:
  // In the pretty layout: a line break and the indentation of the current depth.
  void new_line();
  // Any name, in any layout: escaped as a string value is.
  void escaped_key(std::string_view name);
  // The comma and the line break that go before a member or element of the open container.
  void separate() {
    if (!empty_) out_ += ',';
    empty_ = false;
    if (layout_ == Layout::Pretty) new_line();
  }
  // A value inside a container needs its separator unless it is the value of the key just
  // written; a top-level value needs none.
  void before_value() {
    if (after_key_) {
      after_key_ = false;
    } else if (depth_ > 0) {
      separate();
    }
  }
  void open(char bracket) {
    before_value();
    out_ += bracket;
    ++depth_;
    empty_ = true;
  }
  // Closing a container: the one that encloses it now holds at least that container.
  void close(char bracket) {
    --depth_;
    if (!empty_ && layout_ == Layout::Pretty) new_line();
    out_ += bracket;
    empty_ = false;
  }

  std::string& out_;
  Layout layout_;
  std::size_t depth_ = 0;   // open containers
  bool empty_ = true;       // nothing written yet in the innermost open container
  bool after_key_ = false;  // a key was written; its value comes next, without a separator
};

}  // namespace json
