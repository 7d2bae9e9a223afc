// The glob matcher and ignore-file lines, case by case.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <locale>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "path-search/src/lib/walk/gitignore.h"
#include "path-search/src/lib/walk/glob.h"
#include "path-search/src/lib/walk/glob_for_tests.h"
#include "path-search/src/lib/walk/overrides.h"

namespace pathsearch {
namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool match;
};

struct GlobCaseS {
  std::string pattern;
  std::string text;
  bool match;
};

TEST(WalkGlob, MatchesLikeGitsPathnameGlobs) {
  const GlobCase cases[] = {
      {"foo", "foo", true},
      {"foo", "bar", false},
      {"???", "foo", true},
      {"??", "foo", false},
      {"*", "foo", true},
      {"f*", "foo", true},
      {"*f", "foo", false},
      {"*foo*", "foo", true},
      {"*ob*a*r*", "foobar", true},
      {"*ab", "aaaaaaabababab", true},
      {"*X*i", "abcXdefXghi", true},
      {"foo\\*", "foo*", true},
      {"foo\\*bar", "foobar", false},
      {"f\\\\oo", "f\\oo", true},
      {"\\", "\\", false},
      {"*/\\", "XXX/\\", false},
      {"*/\\\\", "XXX/\\", true},
      {"*[al]?", "ball", true},
      {"[ten]", "ten", false},
      {"**[!te]", "ten", true},
      {"**[!ten]", "ten", false},
      {"t[a-g]n", "ten", true},
      {"t[!a-g]n", "ten", false},
      {"t[!a-g]n", "ton", true},
      {"t[^a-g]n", "ton", true},
      {"a[]]b", "a]b", true},
      {"a[]-]b", "a-b", true},
      {"a[]-]b", "a]b", true},
      {"a[]-]b", "aab", false},
      {"a[]a-]b", "aab", true},
      {"]", "]", true},
      {"[!]-]", "]", false},
      {"[!]-]", "a", true},
      {"a[c-c]st", "acrt", false},
      {"a[c-c]rt", "acrt", true},
      {"[\\]]", "]", true},
      {"[\\]]", "\\]", false},
      {"[\\]", "\\", false},  // never closes
      {"[ab", "a", false},    // never closes
      {"[[:alpha:]][[:digit:]][[:upper:]]", "a1B", true},
      {"[[:digit:][:upper:][:space:]]", "a", false},
      {"[[:digit:][:upper:][:space:]]", "A", true},
      {"[[:digit:][:punct:][:space:]]", ".", true},
      {"[a-c[:digit:]x-z]", "5", true},
      {"[a-c[:digit:]x-z]", "q", false},
      {"[[:digtt:]]", "1", false},  // unknown class
      {"[[:x]", "x", true},         // no ":]": "[" and ":" are members
      // "/" is never matched by "?", "*" or a class.
      {"foo*bar", "foo/baz/bar", false},
      {"foo?bar", "foo/bar", false},
      {"foo[/]bar", "foo/bar", false},
      {"foo[^a-z]bar", "foo/bar", false},
      {"f[^eiu][^eiu][^eiu][^eiu][^eiu]r", "foo-bar", true},
      {"*/foo", "bar/baz/foo", false},
      // "**" between slashes or at an end crosses folders; elsewhere it is a "*".
      {"foo**bar", "foo/baz/bar", false},
      {"foo**bar", "foobazbar", true},
      {"foo/**/bar", "foo/bar", true},
      {"foo/**/bar", "foo/baz/bar", true},
      {"foo/**/bar", "foo/b/a/z/bar", true},
      {"foo/**/**/bar", "foo/baz/bar", true},
      {"foo/**/bar", "foo/bazbar", false},  // what "**/" takes ends with "/"
      {"**//x", "a/x", false},
      {"**//x", "a//x", true},
      {"foo/*/bar", "foo/bar", false},
      {"**/foo", "foo", true},
      {"**/foo", "bar/baz/foo", true},
      {"**/bar*", "foo/bar/baz", false},
      {"**/bar/*", "deep/foo/bar/baz", true},
      {"**/bar/*", "deep/foo/bar/baz/", false},
      {"**/bar/**", "deep/foo/bar/baz/", true},
      {"**/bar/*", "deep/foo/bar", false},
      {"**/bar**", "foo/bar/baz", false},
      {"*/bar/**", "foo/bar/baz/x", true},
      {"*/bar/**", "deep/foo/bar/baz/x", false},
      {"**/bar/*/*", "deep/foo/bar/baz/x", true},
      {"out/**", "out", false},
      {"out/**", "out/a/b", true},
      {"-*-*-*-*-*-*-12-*-*-*-m-*-*-*", "-adobe-courier-bold-o-normal--12-120-75-75-m-70-iso8859-1",
       true},
      {"XXX/*/*/*/*/*/*/12/*/*/*/m/*/*/*",
       "XXX/adobe/courier/bold/o/normal//12/120/75/75/X/70/iso8859/1", false},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const GlobCase& c : cases) {
    EXPECT_EQ(GlobForTests::match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
    // The automaton that takes over from backtracking on hard patterns agrees on every case.
    std::uint64_t steps = 0;
    EXPECT_EQ(GlobForTests::match_automaton(c.pattern, c.text, steps), c.match)
        << c.pattern << " vs " << c.text;
  }
}

std::string repeat(std::string_view s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// Each named class, plain and negated both ways, against every byte, compared with the C
// library's classes of the "C" locale. Git's [:space:] is narrower than the C library's: the
// space, tab, line feed and carriage return, without the vertical tab and the form feed. Bytes
// outside ASCII belong to no named class, so a negated class takes each of them, and "/" is never
// taken. Each class is matched in three forms: compiled alone, after the literal head of an
// ignore-file line (as the walk compiles it), and behind a run of stars too deep for
// backtracking, where the automaton decides. The wrong bytes of each form are listed together.
TEST(WalkGlob, NamedClassesTakeExactlyTheirBytes) {
  using Mask = std::ctype_base::mask;
  const auto& c_locale = std::use_facet<std::ctype<char>>(std::locale::classic());
  struct Named {
    const char* name;
    Mask mask;
    std::string_view left_out;  // bytes of the C library's class that git's does not take
  };
  const Named named[] = {
      {"alnum", std::ctype_base::alnum, ""}, {"alpha", std::ctype_base::alpha, ""},
      {"blank", std::ctype_base::blank, ""}, {"cntrl", std::ctype_base::cntrl, ""},
      {"digit", std::ctype_base::digit, ""}, {"graph", std::ctype_base::graph, ""},
      {"lower", std::ctype_base::lower, ""}, {"print", std::ctype_base::print, ""},
      {"punct", std::ctype_base::punct, ""}, {"space", std::ctype_base::space, "\v\f"},
      {"upper", std::ctype_base::upper, ""}, {"xdigit", std::ctype_base::xdigit, ""},
  };
  const std::string xs = repeat("x", 40);
  const std::string deep_stars = repeat("*x", 40);
  for (const Named& n : named) {
    for (const std::string_view open : {"[", "[!", "[^"}) {
      const bool negated = open.size() > 1;
      const std::string bracket = std::string(open) + "[:" + n.name + ":]]";
      const common::Result<Glob> alone = Glob::compile(bracket);
      const common::Result<Glob> deep = Glob::compile(deep_stars + bracket);
      ASSERT_TRUE(alone.ok() && deep.ok()) << bracket;
      const IgnoreFile file("q" + bracket + "\n");
      std::string wrong_alone, wrong_deep, wrong_file;
      for (unsigned c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        const bool member = c < 0x80 && c_locale.is(n.mask, byte) &&
                            n.left_out.find(byte) == std::string_view::npos;
        const bool want = c != '/' && member != negated;
        const std::string one(1, byte);
        if (alone.value().match(one) != want) wrong_alone += " " + std::to_string(c);
        if (deep.value().match(xs + one) != want) wrong_deep += " " + std::to_string(c);
        if ((file.match("d/q" + one, false) == IgnoreMatch::Ignore) != want) {
          wrong_file += " " + std::to_string(c);
        }
      }
      EXPECT_EQ(wrong_alone, "") << bracket << " alone is wrong on these bytes";
      EXPECT_EQ(wrong_deep, "") << bracket << " behind many stars is wrong on these bytes";
      EXPECT_EQ(wrong_file, "") << "q" << bracket << " in an ignore file is wrong on these bytes";
    }
  }

  // A class takes one byte, so a character of several bytes takes one class per byte.
  const GlobCase characters[] = {
      {"q[[:alpha:]]", "q\xC3\xA9", false},   // é
      {"q[![:alpha:]]", "q\xC3\xA9", false},  // one byte of two
      {"q[![:alpha:]][![:alpha:]]", "q\xC3\xA9", true},
      {"q[[:upper:]]*", "q\xC3\x89", false},  // É
      {"q[[:space:]]", "q\xC2\xA0", false},   // no-break space
      {"q[^[:space:]][^[:space:]]", "q\xC2\xA0", true},
      {"q[[:punct:]]*", "q\xE2\x80\xA6", false},  // horizontal ellipsis
      {"q[![:punct:]]*", "q\xE2\x80\xA6", true},
      {"q[![:print:]][![:print:]][![:print:]]", "q\xE3\x80\x80", true},  // ideographic space
  };
  for (const GlobCase& c : characters) {
    const common::Result<Glob> g = Glob::compile(c.pattern);
    ASSERT_TRUE(g.ok()) << c.pattern;
    EXPECT_EQ(g.value().match(c.text), c.match) << c.pattern << " vs " << c.text;
    EXPECT_EQ(IgnoreFile(std::string(c.pattern) + "\n").match(c.text, false) == IgnoreMatch::Ignore,
              c.match)
        << c.pattern << " vs " << c.text;
  }
}

// Shapes that make a backtracking matcher try exponentially many ways of splitting the text
// between the stars ("**/" repeated took seconds at a dozen repeats). The work, counted in steps,
// must stay within a small multiple of the pattern's length times the text's length.
TEST(WalkGlob, WorkIsBoundedByPatternTimesTextLength) {
  const std::string deep_y = repeat("a/", 40) + "y";
  const std::string deep_x = repeat("a/", 40) + "x";
  const std::string as = repeat("a", 300);
  const GlobCaseS cases[] = {
      {repeat("**/", 60) + "x", deep_y, false},
      {repeat("**/", 60) + "x", deep_x, true},
      {repeat("**/", 60) + "x", "x", true},
      {repeat("**/", 60) + "**", deep_y, true},
      {repeat("**/a/", 30) + "x", deep_y, false},
      {repeat("**/a/", 30) + "x", deep_x, true},
      {repeat("**/*/", 30) + "x", deep_y, false},
      {repeat("*/", 30) + "**/x", deep_y, false},
      {repeat("*a", 60) + "b", as, false},
      {repeat("a*", 60) + "b", as, false},
      {repeat("?*", 60) + "b", as, false},
      {repeat("[a]*", 60) + "b", as, false},
      {repeat("*a", 60), as, true},
      {repeat("*", 2000) + "b", as, false},
      {"**" + repeat("*a*/", 20) + "b", repeat("aa/", 60) + "c", false},
  };
  for (const GlobCaseS& c : cases) {
    const std::uint64_t bound = 8 * (c.pattern.size() + 1) * (c.text.size() + 1);
    std::uint64_t steps = 0;
    EXPECT_EQ(GlobForTests::match(c.pattern, c.text, steps), c.match)
        << c.pattern << " vs " << c.text;
    EXPECT_LE(steps, bound) << c.pattern << " vs " << c.text;
    steps = 0;
    EXPECT_EQ(GlobForTests::match_automaton(c.pattern, c.text, steps), c.match) << c.pattern;
    EXPECT_LE(steps, bound) << c.pattern << " vs " << c.text;
  }
}

// Repeated "**/" mean what one means, and the automaton reads them as one.
TEST(WalkGlob, RepeatedFolderWildcardsCollapseIntoOne) {
  const std::string text = repeat("dir/", 50) + "file";
  for (const char* tail : {"file", "other", "**"}) {
    const std::string once = std::string("**/") + tail;
    const std::string many = repeat("**/", 200) + tail;
    EXPECT_EQ(GlobForTests::match(once, text), GlobForTests::match(many, text)) << tail;
    std::uint64_t once_steps = 0, many_steps = 0;
    EXPECT_EQ(GlobForTests::match_automaton(once, text, once_steps),
              GlobForTests::match_automaton(many, text, many_steps))
        << tail;
    EXPECT_EQ(once_steps, many_steps) << tail;
  }
}

// Override globs are checked by the same compiled form that matches them: a glob that is
// accepted can match, and a rejected one says why. "[[:a]b:]" is a class of "[", ":" and "a"
// followed by "b:]" (no ":]" closes its name), while an unknown class name never matches.
TEST(WalkGlob, OverridesRejectExactlyWhatCannotMatch) {
  struct Case {
    const char* glob;
    const char* problem;  // "" when accepted
    const char* matched;  // a path the accepted glob leaves out
  };
  const Case cases[] = {
      {"[abc", "unclosed character class; missing ']'", ""},
      {"a[b\\", "unclosed character class; missing ']'", ""},
      {"foo\\", "dangling '\\'", ""},
      {"[[:foo:]]x", "invalid character class name", ""},
      {"[[:a]b:]", "", "ab:]"},
      {"[[:digit:]]x", "", "1x"},
      {"x[]]", "", "x]"},
  };
  for (const Case& c : cases) {
    const auto built = build_override_set("/r", {std::string("!") + c.glob});
    if (*c.problem != '\0') {
      ASSERT_FALSE(built.ok()) << c.glob;
      EXPECT_EQ(built.error(), std::string("error parsing glob '!") + c.glob + "': " + c.problem);
      EXPECT_FALSE(GlobForTests::match(c.glob, c.matched)) << c.glob;
      continue;
    }
    ASSERT_TRUE(built.ok()) << c.glob << ": " << built.error();
    EXPECT_EQ(built.value()->match(std::string("/r/") + c.matched, false), IgnoreMatch::Ignore)
        << c.glob;
    EXPECT_TRUE(GlobForTests::match(c.glob, c.matched)) << c.glob;
  }
}

// When backtracking spends its budget the automaton decides; a "no match" made up there instead
// would leave out paths that a costly pattern matches. The step count shows that each case runs
// past the budget: the automaton's steps come on top of it.
TEST(WalkGlob, AutomatonDecidesOnceTheBudgetIsSpent) {
  const GlobCaseS cases[] = {
      {"**/*a*", "aa/aa/a/a", true},
      {"**/*a*", "aa/aa/a/b", false},
      {"**/*a*b", "aaaa/aaaaaa/ab", true},
      {"**/*a*b", "aaaa/aaaaaa/aa", false},
      {"**/a*a*a*b*", "aab/aaaaab/aaab", true},
      {"**/a*a*a*b*", "aab/aaaaab/aab", false},
      {"**/*", "a/b/a//aaabaa/", true},  // the last split is the one that matches
  };
  for (const GlobCaseS& c : cases) {
    std::uint64_t steps = 0, automaton_steps = 0;
    EXPECT_EQ(GlobForTests::match(c.pattern, c.text, steps), c.match)
        << c.pattern << " vs " << c.text;
    EXPECT_EQ(GlobForTests::match_automaton(c.pattern, c.text, automaton_steps), c.match)
        << c.pattern << " vs " << c.text;
    EXPECT_GT(steps, glob_backtrack_budget(c.pattern.size(), c.text.size()) + automaton_steps)
        << c.pattern << " vs " << c.text << ": backtracking decided within its budget";
  }
}

// Random costly patterns (star runs, "**/", classes, repeated letters) against paths of few
// distinct bytes: both matchers must agree on every pair, and enough pairs, matching and not,
// must have run past backtracking's budget. A third of the patterns are random pieces, a third are
// cut from their text with runs of it replaced by wildcards (so that many match), a third end in
// the last folder of a path that "**/" must reach first.
TEST(WalkGlob, BothMatchersAgreeOnRandomCostlyPatterns) {
  std::mt19937 rng(20240523);
  const char* const pieces[] = {"*", "*", "**", "**/",  "*/",   "/**", "a",  "a",
                                "b", "/", "?",  "[ab]", "[!a]", "\\*", "a*", "*a"};
  const char* const wildcards[] = {"*", "**", "**/", "*/", "?", "[ab]", "*a*", "**/*"};
  const char text_bytes[] = {'a', 'a', 'a', 'b', '/', '*'};
  int fell_back_matching = 0, fell_back_failing = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (int n = static_cast<int>(rng() % 24); n > 0; --n) {
      text += text_bytes[rng() % std::size(text_bytes)];
    }
    std::string pattern;
    if (i % 3 == 2) {
      // Folders of "a"s (some empty) tried one after another by "**/", each failing only after
      // trying many splits, before the last one matches or not.
      text.clear();
      std::string last;
      for (int n = 2 + static_cast<int>(rng() % 6); n > 0; --n) {
        if (!text.empty()) text += '/';
        last.assign(rng() % 7, 'a');
        if (rng() % 2) last += 'b';
        text += last;
      }
      const char* const heads[] = {"**/", "**/**/", "*/**/"};
      pattern = heads[rng() % std::size(heads)];
      for (const char c : last) {
        if (rng() % 2) pattern += '*';
        pattern += c;
      }
      if (rng() % 2) pattern += '*';
      if (rng() % 3 == 0) pattern += 'b';  // mostly one "b" too many
    } else if (i % 3 == 0) {
      for (int n = 2 + static_cast<int>(rng() % 12); n > 0; --n) {
        pattern += pieces[rng() % std::size(pieces)];
      }
    } else {
      for (std::size_t t = 0; t < text.size();) {
        if (rng() % 3 == 0) {
          pattern += wildcards[rng() % std::size(wildcards)];
          t += rng() % 4;
        } else {
          if (text[t] == '*') pattern += '\\';
          pattern += text[t++];
        }
      }
    }
    std::uint64_t steps = 0, automaton_steps = 0;
    const bool backtracked = GlobForTests::match(pattern, text, steps);
    const bool automaton = GlobForTests::match_automaton(pattern, text, automaton_steps);
    ASSERT_EQ(backtracked, automaton) << pattern << " vs " << text;
    if (steps > glob_backtrack_budget(pattern.size(), text.size()) + automaton_steps) {
      ++(automaton ? fell_back_matching : fell_back_failing);
    }
  }
  EXPECT_GE(fell_back_matching, 100);
  EXPECT_GE(fell_back_failing, 100);
}

struct LineCase {
  const char* line;
  bool is_pattern;
  const char* glob;
  bool negated;
  bool dir_only;
  bool basename;
};

TEST(WalkIgnoreLine, ParsesTheIgnoreFileGrammar) {
  const LineCase cases[] = {
      {"", false, "", false, false, false},
      {"# comment", false, "", false, false, false},
      {"   ", false, "", false, false, false},
      {"!", false, "", false, false, false},
      {"/", false, "", false, false, false},
      {"\\#hash", true, "\\#hash", false, false, true},
      {"\\!bang", true, "\\!bang", false, false, true},
      {"!keep", true, "keep", true, false, true},
      {"dir/", true, "dir", false, true, true},
      {"!dir/", true, "dir", true, true, true},
      {"/top", true, "top", false, false, false},
      {"a/b", true, "a/b", false, false, false},
      {"a/b/", true, "a/b", false, true, false},
      {"**/x", true, "**/x", false, false, false},
      {"trail   ", true, "trail", false, false, true},
      {"trail\\ ", true, "trail\\ ", false, false, true},
      {"trail\\  ", true, "trail\\ ", false, false, true},
      {"tab\t", true, "tab\t", false, false, true},
      {"crlf\r", true, "crlf", false, false, true},
  };
  for (const LineCase& c : cases) {
    IgnorePattern p;
    ASSERT_EQ(parse_ignore_line(c.line, p), c.is_pattern) << '"' << c.line << '"';
    if (!c.is_pattern) continue;
    EXPECT_EQ(p.glob, c.glob) << c.line;
    EXPECT_EQ(p.negated, c.negated) << c.line;
    EXPECT_EQ(p.dir_only, c.dir_only) << c.line;
    EXPECT_EQ(p.basename, c.basename) << c.line;
  }
}

struct MatchCase {
  const char* file;
  const char* path;
  bool is_dir;
  IgnoreMatch expected;
};

TEST(WalkIgnoreFile, LastMatchingRuleDecidesWhateverItsShape) {
  constexpr auto kNone = IgnoreMatch::None;
  constexpr auto kIgnore = IgnoreMatch::Ignore;
  constexpr auto kKeep = IgnoreMatch::Whitelist;
  // Literal names, extensions and general globs are looked up in different indexes; the order
  // of the lines must still decide.
  const MatchCase cases[] = {
      {"*.log\n!keep.log\n", "keep.log", false, kKeep},
      {"*.log\n!keep.log\n", "sub/other.log", false, kIgnore},
      {"!keep.log\n*.log\n", "keep.log", false, kIgnore},
      {"keep.log\n!*.log\n", "a/keep.log", false, kKeep},
      {"k*.log\n!keep.log\nkee?.log\n", "keep.log", false, kIgnore},
      {"*.tar.gz\n", "a.tar.gz", false, kIgnore},
      {"*.tar.gz\n", "a.gz", false, kNone},
      {"build/\n", "build", false, kNone},
      {"build/\n", "src/build", true, kIgnore},
      {"/build\n", "src/build", true, kNone},
      {"/build\n", "build", false, kIgnore},
      {"doc/*.txt\n", "doc/a.txt", false, kIgnore},
      {"doc/*.txt\n", "doc/sub/a.txt", false, kNone},
      {"doc/*.txt\n", "x/doc/a.txt", false, kNone},
      {"doc/**/*.txt\n", "doc/sub/deeper/a.txt", false, kIgnore},
      {"# *.c\n\n*.h\n", "a.c", false, kNone},
      {"\xEF\xBB\xBF*.c\n", "a.c", false, kIgnore},
      {"*.c\r\n!main.c\r\n", "main.c", false, kKeep},
      {"foo**\n", "x/foobar", false, kIgnore},
      {"a/foo**\n", "a/foo/bar/baz", false, kIgnore},  // the literal head is cut first
      {"*~\n", "notes.txt~", false, kIgnore},
      {"*.\n", "odd.", false, kIgnore},
  };
  for (const MatchCase& c : cases) {
    const IgnoreFile file(c.file);
    EXPECT_EQ(file.match(c.path, c.is_dir), c.expected) << c.file << " / " << c.path;
  }
}

}  // namespace
}  // namespace pathsearch
