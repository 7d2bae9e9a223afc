// Human rendering of a result: the dispatch by method name, the lookup words every rendering uses
// to read a result, and the renderings of the root's own methods.
//
// A rendering appends its whole text to `out`; `print_human` writes it to standard output once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json/value.h"

namespace zorvel {

using Rendering = void (*)(const json::Value& result, std::string& out);

// The text member `key` when `v` is an object whose member `key` is a text (also when empty);
// `fallback` in every other case.
std::string_view text_member(const json::Value& v, std::string_view key,
                             std::string_view fallback = {});

// The integer member `key` when it is an integer in the signed 64-bit range; 0 otherwise
// (doubles such as 3.0, integers above INT64_MAX, digit texts, booleans, null, missing).
std::int64_t int_member(const json::Value& v, std::string_view key);

// True only when `v` is an object whose member `key` is the boolean true.
bool is_true(const json::Value& v, std::string_view key);

// The elements of the array member `key`; nullptr when there is no list (no such member, not an
// array, or `v` is not an object). An empty array gives a list without elements.
const json::Array* list_member(const json::Value& v, std::string_view key);

// `v` in pretty form (two-space indentation) followed by one line feed.
void append_pretty_line(std::string& out, const json::Value& v);

// The rendering of `method` applied to `result`: a rendering of its own when the method has one,
// "OK" for other "browser." names, pretty JSON otherwise.
void render_human(std::string_view method, const json::Value& result, std::string& out);

// render_human, written to standard output; 0, or the errno of the write that failed.
int print_human(std::string_view method, const json::Value& result);

// The renderings of the root's own methods "ping", "whoami" and "help".
void render_ping(const json::Value& result, std::string& out);
void render_whoami(const json::Value& result, std::string& out);
void render_help(const json::Value& result, std::string& out);

}  // namespace zorvel
