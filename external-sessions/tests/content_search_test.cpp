// One session's content search: what it found in the lines the summary pass read, then in the
// rest of the transcript, read again when a pool does that work again alone.
#include "external-sessions/src/lib/search/content_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "external-sessions/src/lib/sessions/summary.h"
#include "external-sessions/tests/fixture_home.h"

namespace sessions {
namespace {

using testing::FixtureHome;

// A search of `path` as search runs it: the summary pass observed, then the rest read from each of
// `readings` in turn.
ContentScan searched(const Needle& needle, const std::string& path,
                     const std::vector<std::string>& readings) {
  ContentScan scan(needle, Provider::Codex);
  LineWorkspace workspace;
  std::vector<ParseDiagnostic> diagnostics;
  summarize_session(Provider::Codex, path, diagnostics, workspace, &scan);
  for (const std::string& reading : readings) scan.read_rest(reading, workspace);
  return scan;
}

TEST(ContentScan, ReadingTheRestAgainReplacesWhatTheLastReadingFound) {
  FixtureHome home;
  // Two occurrences in the lines the summary pass reads, four past them (one of them twice in a
  // line), then a line that is not JSON, which ends the search.
  std::vector<std::string> lines = {testing::codex_meta_line("id", "/w", "T")};
  for (int i = 2; i <= 460; ++i) {
    const bool found = i == 100 || i == 300 || i == 410 || i == 420 || i == 430 || i == 440;
    std::string text = "line " + std::to_string(i) + (found ? " has the needle" : "");
    if (i == 430) text += " and the needle again";
    lines.push_back(testing::codex_message_line("user", text, "T"));
  }
  lines.push_back("not json");
  const std::string path = home.codex("s.jsonl", lines);
  const Needle needle("needle");

  const ContentScan once = searched(needle, path, {path});
  ASSERT_EQ(once.count(), 7u);
  ASSERT_TRUE(once.failure().has_value());
  EXPECT_EQ(once.failure()->line, std::optional<std::uint64_t>(461));
  // Read twice, or first from where nothing can be read (as a reading that ran short ends).
  const std::string missing = home.path("missing.jsonl");
  for (const std::vector<std::string>& readings :
       {std::vector<std::string>{path, path}, std::vector<std::string>{missing, path},
        std::vector<std::string>{path, missing, path}}) {
    SCOPED_TRACE(readings.size());
    ContentScan again = searched(needle, path, readings);
    ContentScan first = once;
    EXPECT_EQ(again.count(), first.count());
    EXPECT_EQ(again.snippets(), first.snippets());
    ASSERT_TRUE(again.failure().has_value());
    EXPECT_EQ(again.failure()->context, first.failure()->context);
    EXPECT_EQ(again.failure()->line, first.failure()->line);
    EXPECT_EQ(again.failure()->message, first.failure()->message);
  }
}

}  // namespace
}  // namespace sessions
