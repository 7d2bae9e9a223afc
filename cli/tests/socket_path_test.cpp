// The bundle identifier lookup through a fake property-list tool, and path joining.
#include "cli/src/main/socket_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/testing/environment.h"
#include "common/testing/temp_tree.h"

namespace zorvel {
namespace {

namespace fs = std::filesystem;

// Writes the text in binary mode, replacing any earlier file, and marks it 0755 when it must run
// as the fake tool or stand as the executable.
void write_file(const std::string& path, const std::string& text, bool executable = false) {
  std::ofstream(path, std::ios::binary) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

// A bundle A/Contents/{Info.plist, Helpers/bin/zorvel} and a tool that records its arguments in
// `calls` and prints `output` with exit status `status`.
struct Bundle {
  // Every fixture path lives under this temporary tree beneath /tmp, named from the "zt." prefix.
  testing_support::TempTree dir{"zt.", "/tmp"};
  std::string exe;
  std::string plist;
  std::string tool;
  std::string calls;

  // The layout puts Info.plist in Contents beside Helpers, where the resolver finds it from the
  // executable's path. The script records "unexpected-stdin" if a line was fed on its standard
  // input and appends its arguments to the calls file. It then writes noise to standard error,
  // which must not reach the result, prints the output file and exits with the given status.
  Bundle(const std::string& output, int status) {
    const std::string contents = dir.path("A.app/Contents");
    fs::create_directories(contents + "/Helpers/bin");
    exe = contents + "/Helpers/bin/zorvel";
    plist = contents + "/Info.plist";
    write_file(exe, "", true);
    write_file(plist, "<plist/>");
    tool = dir.path("plutil");
    calls = dir.path("calls");
    write_file(dir.path("output"), output);
    write_file(tool,
               "#!/bin/sh\n"
               "read -r line && echo unexpected-stdin >> '" +
                   calls +
                   "'\n"
                   "echo \"$@\" >> '" +
                   calls +
                   "'\n"
                   "echo noise >&2\n"
                   "cat '" +
                   dir.path() +
                   "/output'\n"
                   "exit " +
                   std::to_string(status) + "\n",
               true);
  }
  // Returns everything the tool appended to the calls file, or an empty string when the file does
  // not exist because the tool never ran.
  std::string tool_calls() const {
    std::string text;
    if (std::FILE* f = std::fopen(calls.c_str(), "rb")) {
      char buf[512];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
      std::fclose(f);
    }
    return text;
  }
};

// Each test sets exactly the variables it needs.
class BundleId : public ::testing::Test {
 protected:
  // Each guard starts its variable with no value (nullopt) for the length of a test.
  testing_support::ScopedEnv bundle_id_{"ZORVEL_BUNDLE_ID", std::nullopt};
  testing_support::ScopedEnv socket_{"ZORVEL_SOCKET", std::nullopt};
  testing_support::ScopedEnv home_{"HOME", std::nullopt};
};

TEST_F(BundleId, ReadFromTheEnclosingBundle) {
  struct Case {
    std::string output;
    int status;
    std::string expected;
  };
  const std::string fallback(kDefaultBundleId);
  // Output is trimmed of ASCII and Unicode white space (em space, no-break space). Output that is
  // empty after trimming, a non-zero exit status, or bytes that are not valid UTF-8 each give the
  // default identifier.
  const Case cases[] = {
      {"com.example.ide\n", 0, "com.example.ide"},
      {"\u2003 com.example.ide \t\n", 0, "com.example.ide"},
      {" \n\t\u00a0", 0, fallback},
      {"", 0, fallback},
      {"com.example.ide\n", 1, fallback},
      {"com.\xff\n", 0, fallback},
  };
  for (const Case& c : cases) {
    Bundle b(c.output, c.status);
    EXPECT_EQ(resolve_bundle_id({b.tool, b.exe}), c.expected) << c.output;
    // Each resolution runs the tool once with these arguments and nothing on its standard input.
    // The plist is named by its canonical path, with symbolic links resolved.
    EXPECT_EQ(b.tool_calls(),
              "-extract CFBundleIdentifier raw -o - " + fs::canonical(b.plist).string() + "\n");
  }
}

TEST_F(BundleId, LinkedExecutableIsTracedToTheBundle) {
  Bundle b("com.example.ide\n", 0);
  const std::string link = b.dir.path("zorvel-link");
  // The resolver follows the link back to the real executable before looking for the enclosing
  // bundle.
  fs::create_symlink(b.exe, link);
  EXPECT_EQ(resolve_bundle_id({b.tool, link}), "com.example.ide");
}

TEST_F(BundleId, ToolNotRunWithoutAPlistOrWithTheVariable) {
  const std::string fallback(kDefaultBundleId);
  {
    Bundle b("com.example.ide\n", 0);
    fs::remove(b.plist);
    EXPECT_EQ(resolve_bundle_id({b.tool, b.exe}), fallback);
    EXPECT_EQ(b.tool_calls(), "");
    // A missing executable or a missing tool also falls back to the default rather than failing.
    EXPECT_EQ(resolve_bundle_id({b.tool, b.dir.path("missing/exe")}), fallback);
    EXPECT_EQ(resolve_bundle_id({b.dir.path("no-tool"), b.exe}), fallback);
  }
  {
    Bundle b("com.example.ide\n", 0);
    ::setenv("ZORVEL_BUNDLE_ID", "from.env", 1);
    EXPECT_EQ(resolve_bundle_id({b.tool, b.exe}), "from.env");
    ::setenv("ZORVEL_BUNDLE_ID", "", 1);
    // An empty ZORVEL_BUNDLE_ID counts as unset, so the tool is run and its answer used.
    EXPECT_EQ(resolve_bundle_id({b.tool, b.exe}), "com.example.ide");
    EXPECT_FALSE(b.tool_calls().empty());
  }
  {
    // Too few folders above the executable: "/" and "/bin" have no bundle to look in.
    Bundle b("com.example.ide\n", 0);
    EXPECT_EQ(resolve_bundle_id({b.tool, "/"}), fallback);
    EXPECT_EQ(resolve_bundle_id({b.tool, "/bin"}), fallback);
    EXPECT_EQ(b.tool_calls(), "");
  }
}

TEST_F(BundleId, SocketPathFromTheBundle) {
  Bundle b("com.example.ide\n", 0);
  ::setenv("HOME", "/Users/u", 1);
  // With no explicit socket, the path is HOME, then Library/Application Support, then the bundle
  // identifier, then zorvel.sock.
  const common::Result<std::string> p = resolve_socket_path(std::nullopt, {b.tool, b.exe});
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p.value(), "/Users/u/Library/Application Support/com.example.ide/zorvel.sock");
  // --socket wins and nothing else is looked at.
  ::unsetenv("HOME");
  // Clearing the log lets the checks below prove that neither of the next two calls runs the tool.
  fs::remove(b.calls);
  const common::Result<std::string> given = resolve_socket_path(std::string("/s"), {b.tool, b.exe});
  ASSERT_TRUE(given.ok());
  EXPECT_EQ(given.value(), "/s");
  EXPECT_EQ(b.tool_calls(), "");
  const common::Result<std::string> none = resolve_socket_path(std::nullopt, {b.tool, b.exe});
  ASSERT_FALSE(none.ok());
  // Without --socket and HOME the call fails before any bundle lookup, as the still-empty log
  // shows.
  EXPECT_EQ(none.error(), "HOME not set; cannot resolve default socket path");
  EXPECT_EQ(b.tool_calls(), "");
}

// Slashes are neither collapsed nor doubled: one trailing slash is reused and "/h//" keeps both.
// An empty base yields the component alone, and an absolute component replaces the base.
TEST(SocketPathJoin, Components) {
  struct Case {
    std::string path, component, joined;
  };
  const Case cases[] = {
      {"/h", "Library", "/h/Library"}, {"/h/", "Library", "/h/Library"},
      {"", "Library", "Library"},      {"/h", "/abs", "/abs"},
      {"/h", "a/b", "/h/a/b"},         {"/", "Info.plist", "/Info.plist"},
      {"/h//", "x", "/h//x"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_path(c.path, c.component), c.joined);
}

}  // namespace
}  // namespace zorvel
