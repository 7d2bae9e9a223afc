/*
 * Checks the path helpers against a table of paths, then the provider table. The provider checks
 * cover the order of kAllProviders, that every id round-trips through provider_from_id while
 * near-miss spellings are refused, and a few fixed values. They also confirm that each provider's
 * rules row is filled in and that its indexes fall within its member names.
 */
#include "external-sessions/src/lib/sessions/paths.h"

#include <gtest/gtest.h>

#include "external-sessions/src/lib/sessions/provider.h"
#include "external-sessions/src/lib/sessions/provider_rules.h"

namespace sessions {
namespace {

// A lone leading dot belongs to the name, so ".jsonl" has no extension. A trailing dot gives an
// empty extension and trims the stem. Trailing separators and "." are dropped, while "/", ".",
// "a/.." and "" all give an empty name.
TEST(PathTerms, Table) {
  struct Case {
    std::string path;
    std::string name;
    std::optional<std::string> extension;
    std::string stem;
  };
  const Case cases[] = {
      {"a/b/x.jsonl", "x.jsonl", "jsonl", "x"},
      {"a/b/x.y.json", "x.y.json", "json", "x.y"},
      {"a/.jsonl", ".jsonl", std::nullopt, ".jsonl"},
      {"a/.hidden.jsonl", ".hidden.jsonl", "jsonl", ".hidden"},
      {"a/noext", "noext", std::nullopt, "noext"},
      {"a/x.", "x.", "", "x"},
      {"/src/work/app/", "app", std::nullopt, "app"},
      {"/src/work/app/.", "app", std::nullopt, "app"},
      {"/", "", std::nullopt, ""},
      {".", "", std::nullopt, ""},
      {"a/..", "", std::nullopt, ""},
      {"", "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
    std::optional<std::string_view> ext = file_extension(c.path);
    // Converted to an owning optional so that nullopt and an empty extension stay distinct in the
    // comparison.
    EXPECT_EQ(ext ? std::optional<std::string>(*ext) : std::nullopt, c.extension) << c.path;
    EXPECT_EQ(file_stem(c.path), c.stem) << c.path;
  }
  // Only the last extension is replaced, and one is appended when the name has none.
  EXPECT_EQ(replace_extension("a/x.y.json", "jsonl"), "a/x.y.jsonl");
  EXPECT_EQ(replace_extension("a/x", "json"), "a/x.json");
  EXPECT_EQ(lossy_utf8("a\xff\xe2\x82z\xc3\xa9"), "a\uFFFD\uFFFDz\u00e9");
}

TEST(Providers, TableAndIdentifiers) {
  EXPECT_EQ(kAllProviders[0], Provider::Codex);
  EXPECT_EQ(kAllProviders[1], Provider::Claude);
  EXPECT_EQ(kAllProviders[2], Provider::Kiro);
  for (Provider p : kAllProviders) EXPECT_EQ(provider_from_id(provider_id(p)), p);
  // Ids are matched exactly: display names, a prefix, a leading space and the empty string are all
  // refused.
  for (const char* not_an_id : {"Codex", "Claude Code", "Kiro CLI", "claud", " codex", ""}) {
    EXPECT_FALSE(provider_from_id(not_an_id)) << not_an_id;
  }
  EXPECT_EQ(provider_folder(Provider::Kiro), ".kiro/sessions/cli");
  EXPECT_EQ(provider_extension(Provider::Kiro), "json");
  EXPECT_EQ(provider_name(Provider::Claude), "Claude Code");
}

// A row that lacks a rule would fail only when a file of that provider is read.
TEST(Providers, EveryRowHasEveryRule) {
  for (Provider p : kAllProviders) {
    const ProviderRules& r = provider_rules(p);
    SCOPED_TRACE(r.id);
    EXPECT_FALSE(r.id.empty());
    EXPECT_FALSE(r.name.empty());
    EXPECT_FALSE(r.folder.empty());
    EXPECT_FALSE(r.extension.empty());
    EXPECT_LE(r.member_names.size(), kMaxLineMembers);
    if (r.timestamp) {
      // ASSERT rather than EXPECT, because the next check indexes member_names with this value.
      ASSERT_LT(*r.timestamp, r.member_names.size());
      EXPECT_EQ(r.member_names[*r.timestamp], "timestamp");
    }
    EXPECT_FALSE(r.text_sources.empty());
    for (std::size_t place : r.text_sources) {
      // kWholeLine is the one text source exempt from the bound; every other entry indexes
      // member_names.
      if (place != kWholeLine) {
        EXPECT_LT(place, r.member_names.size());
      }
    }
    EXPECT_NE(r.role, nullptr);
    EXPECT_NE(r.summarize, nullptr);
  }
}

}  // namespace
}  // namespace sessions
