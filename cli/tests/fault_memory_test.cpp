// zorvel under an address-space limit: a response that cannot be held ends the run with the
// program's one error line and status 1, never by a signal; one that can be held once is printed.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli/tests/fake_host.h"
#include "common/platform/os_error.h"
#include "common/testing/child.h"
#include "common/testing/environment.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// An array of `count` small objects, written as zorvel writes it (keys in order, no space).
std::string small_objects(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += R"({"a":)" + std::to_string(i % 10) + R"(,"b":"x","c":true})";
  }
  return text + "]";
}

TEST(CliMemory, LargeResponses) {
  if (testing_support::sanitizer_reserves_address_space()) {
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit; the release build "
                    "runs this test (scripts/test)";
  }
  const std::string out_of_memory = "zorvel: " + platform::os_error_message(ENOMEM) + "\n";
  // 200,000 objects take about 90 MiB as values (less with libc++): held once within the limit
  // (they were once copied out of the response, and so held twice), not 800,000 of them.
  const std::string fits = small_objects(200'000);
  struct Case {
    const char* name;
    std::string result;
    bool json;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"held once, json", fits, true, fits + "\n", ""},
      {"too large, json", small_objects(800'000), true, "", out_of_memory},
      {"too large, human", small_objects(800'000), false, "", out_of_memory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zorvel_test::FakeHost host(R"({"ok":true,"result":)" + c.result + "}\n");
    ASSERT_TRUE(host.ok());
    testing_support::Launch l;
    l.program = ZORVEL_BIN_ZORVEL;
    l.args = {"--socket", host.path(), "ping"};
    if (c.json) l.args.push_back("--json");
    l.env = testing_support::environment_with({}, "ZORVEL_");
    l.address_space_limit = 160 * kMiB;
    const testing_support::Outcome r = testing_support::run(l);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_TRUE(r.out == c.out) << r.out.substr(0, 200);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
