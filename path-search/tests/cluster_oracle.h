// The units of a matcher text found the plain way, as an oracle for the matcher's own: utf8proc's
// break rule asked between every two code points (no shortcut for ASCII), and each cluster
// composed whole by utf8proc's NFC before its first character is taken.
#pragma once

#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cluster_oracle {

// The units of `text` (well-formed UTF-8): one per extended grapheme cluster, the first character
// of the cluster's composed form; "\r\n" is one unit, a line feed.
inline std::u32string units(std::string_view text) {
  std::vector<std::string_view> clusters;
  utf8proc_int32_t state = 0;
  utf8proc_int32_t prev = -1;
  std::size_t begin = 0;
  for (std::size_t at = 0; at < text.size();) {
    utf8proc_int32_t cp = -1;
    const utf8proc_ssize_t n =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                         static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    if (n <= 0) return U"<ill-formed>";
    if (prev >= 0 && utf8proc_grapheme_break_stateful(prev, cp, &state)) {
      clusters.push_back(text.substr(begin, at - begin));
      begin = at;
    }
    prev = cp;
    at += static_cast<std::size_t>(n);
  }
  if (begin < text.size()) clusters.push_back(text.substr(begin));

  std::u32string out;
  for (const std::string_view cluster : clusters) {
    if (cluster == "\r\n") {
      out.push_back(U'\n');
      continue;
    }
    const std::string whole(cluster);
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> composed(
        utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(whole.c_str())), &std::free);
    utf8proc_int32_t first = -1;
    if (composed == nullptr || utf8proc_iterate(composed.get(), -1, &first) <= 0) {
      return U"<no composed form>";
    }
    out.push_back(static_cast<char32_t>(first));
  }
  return out;
}

// Texts that mix ASCII with "\r\n", combining marks, emoji sequences joined by U+200D, regional
// indicators, Hangul and other clusters that hold ASCII, each with a query of letters that occur
// once in the text, after (or around) the clusters that could shift their positions.
struct Case {
  const char* text;
  const char* query;
};
inline constexpr Case kCases[] = {
    {"a\r\nbc", "bc"},
    {"\r\nxy", "xy"},                                          // "\r\n" first
    {"ri\r\n", "ri"},                                          // and last
    {"m\r\r\nk", "mk"},                                        // a lone "\r", then "\r\n"
    {"u\n\rv", "uv"},                                          // two clusters: plain ASCII
    {"u\rw", "uw"},                                            // a lone "\r"
    {"e\u0301\r\nqz", "qz"},                                   // a combining acute on e
    {"\u00e9\r\n\r\nsv", "sv"},                                // é, then two "\r\n"
    {"\r\n\u0301gw", "gw"},                                    // a mark after "\r\n" stands alone
    {"\r\u0301hw", "hw"},                                      // and after a lone "\r"
    {"\u0301cd", "cd"},                                        // a mark that begins the text
    {"e\u0301t", "t"},                                         // a mark on the first character
    {"\U0001F468\u200D\U0001F469\u200D\U0001F467fam", "fam"},  // a family: one cluster
    {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7x", "x"},        // two flags
    {"\U0001F1E9\U0001F1EA\U0001F1EBy", "y"},                  // a flag and a lone indicator
    {"\U0001F1E9a\U0001F1EA\U0001F1EBb", "ab"},                // indicators with ASCII between
    {"\u1100\u1161\u11A8h", "h"},                              // Hangul jamo L V T: one syllable
    {"\uAC00\u11A8j", "j"},                                    // a syllable LV and a jamo T
    {"\u06001n", "n"},                                         // U+0600 goes with the digit after
    {"a\u0903g", "ag"},                                        // a spacing mark after ASCII
    {"a\u200Db", "ab"},                                        // a joiner after ASCII
    {"x\r\n\u00e9\r\n\U0001F1EB\U0001F1F7\r\nyz", "xyz"},      // all of them in turn
    {"k\r\n/zq", "zq"},                                        // a folder whose name holds "\r\n"
};

}  // namespace cluster_oracle
