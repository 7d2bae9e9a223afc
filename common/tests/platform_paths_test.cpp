// Paths: joining, absolute forms, what the file system tells of a path, opening a folder by a
// path of any length.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/platform/absolute_path.h"
#include "common/platform/fd_gate.h"
#include "common/platform/file_status.h"
#include "common/platform/join_path.h"
#include "common/platform/open_folder.h"
#include "common/testing/temp_tree.h"
#include "common/tests/fault_support.h"

namespace {

namespace fs = std::filesystem;

// Reads the working folder into a 4096-byte buffer; gives an empty string when getcwd fails, which
// the test then asserts against.
std::string current_folder() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) == nullptr ? std::string() : std::string(buf);
}

// Exactly one separator goes between base and name unless base already ends in one, and an
// absolute name is appended, not substituted: "a" + "/b" gives "a//b", an empty base gives the
// name alone, and an empty name leaves a trailing slash.
TEST(PlatformJoinPath, OneSeparatorAndNoPartReplacesThePath) {
  struct Case {
    const char* base;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"a", "b", "a/b"},   {"a/", "b", "a/b"},        {"/", "b", "/b"}, {"", "b", "b"},
      {"a", "/b", "a//b"}, {"/x", "/etc", "/x//etc"}, {"a", "", "a/"},  {"a//", "b/c", "a//b/c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::join_path(c.base, c.name), c.joined) << c.base << " + " << c.name;
  }
}

TEST(PlatformAbsolutePath, ResolvesDotsByNameAgainstTheCurrentFolder) {
  struct Case {
    const char* path;
    const char* absolute;
  };
  // Dots are resolved by name, not through the file system: "/a/b/../../.." climbs to "/" and
  // stops there, while "..." and "..b" are ordinary names.
  const Case cases[] = {
      {"/", "/"},
      {"//", "/"},
      {"/a/./b/", "/a/b"},
      {"/a//b", "/a/b"},
      {"/a/../b", "/b"},
      {"/..", "/"},
      {"/a/b/../../..", "/"},
      {"/a/.../b", "/a/.../b"},
      {"/a/..b/c", "/a/..b/c"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::absolute_path(c.path), c.absolute) << c.path;

  // A relative path is taken from the working folder, and "" counts the same as ".".
  const std::string cwd = current_folder();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(platform::absolute_path("."), cwd);
  EXPECT_EQ(platform::absolute_path(""), cwd);
  EXPECT_EQ(platform::absolute_path("x/./y/../z"), platform::join_path(cwd, "x/z"));
  // ".." is compared with the lexical parent of cwd, with no links resolved.
  const fs::path above = fs::path(cwd).parent_path();
  EXPECT_EQ(platform::absolute_path(".."), above.string());
}

// Builds a folder, a file, and three relative links; "dangling" points at a name that does not
// exist.
class PlatformFileStatus : public ::testing::Test {
 protected:
  PlatformFileStatus() {
    fs::create_directory(root_ / "folder");
    std::ofstream(root_ / "file") << "text";
    fs::create_symlink("folder", root_ / "to-folder");
    fs::create_symlink("file", root_ / "to-file");
    fs::create_symlink("missing", root_ / "dangling");
  }

  std::string at(const char* name) const { return (root_ / name).string(); }

  testing_support::TempTree temp_{"process-status-"};
  const fs::path root_ = temp_.root();
};

TEST_F(PlatformFileStatus, FollowsLinksOnlyWhenAsked) {
  struct Case {
    const char* name;
    platform::Links links;
    bool found;
    bool folder;
    bool link;
  };
  using platform::Links;
  // Following a dangling link finds nothing, while NoFollow reports the link itself: found, not a
  // folder, a link.
  const Case cases[] = {
      {"folder", Links::Follow, true, true, false},
      {"folder", Links::NoFollow, true, true, false},
      {"file", Links::Follow, true, false, false},
      {"to-folder", Links::Follow, true, true, false},
      {"to-folder", Links::NoFollow, true, false, true},
      {"to-file", Links::NoFollow, true, false, true},
      {"dangling", Links::Follow, false, false, false},
      {"dangling", Links::NoFollow, true, false, true},
      {"missing", Links::NoFollow, false, false, false},
  };
  const platform::Fd dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (c.links == Links::Follow ? " followed" : ""));
    // The path form and the folder-relative form must agree on every field, id included.
    const auto by_path = platform::file_status(at(c.name).c_str(), c.links);
    const auto by_folder = platform::file_status_at(dir.get(), c.name, c.links);
    ASSERT_EQ(by_path.has_value(), c.found);
    ASSERT_EQ(by_folder.has_value(), c.found);
    EXPECT_EQ(platform::exists_at(dir.get(), c.name, c.links), c.found);
    if (!c.found) continue;
    EXPECT_EQ(by_path->folder, c.folder);
    EXPECT_EQ(by_path->link, c.link);
    EXPECT_EQ(by_folder->folder, c.folder);
    EXPECT_EQ(by_folder->link, c.link);
    EXPECT_EQ(by_path->id, by_folder->id);
  }
  // path_exists and is_folder follow links, so the dangling link counts as absent.
  EXPECT_TRUE(platform::path_exists(at("to-file")));
  EXPECT_FALSE(platform::path_exists(at("dangling")));
  EXPECT_TRUE(platform::is_folder(at("to-folder")));
  EXPECT_FALSE(platform::is_folder(at("file")));
  EXPECT_FALSE(platform::is_folder(at("missing")));
}

TEST_F(PlatformFileStatus, IdentityIsTheFilesWhateverLeadsToIt) {
  const auto folder = platform::file_status(at("folder").c_str());
  const auto through_link = platform::file_status(at("to-folder").c_str());
  const auto the_link = platform::file_status(at("to-folder").c_str(), platform::Links::NoFollow);
  const auto file = platform::file_status(at("file").c_str());
  ASSERT_TRUE(folder && through_link && the_link && file);
  // The id belongs to the file reached: following the link gives the folder's id, and the link
  // itself has its own.
  EXPECT_EQ(folder->id, through_link->id);
  EXPECT_NE(folder->id, the_link->id);
  EXPECT_NE(folder->id, file->id);

  const platform::Fd open(::open(at("folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto by_descriptor = platform::descriptor_status(open.get());
  ASSERT_TRUE(by_descriptor);
  EXPECT_EQ(by_descriptor->id, folder->id);
  EXPECT_TRUE(by_descriptor->folder);
  // An invalid descriptor gives no status.
  EXPECT_FALSE(platform::descriptor_status(-1));
}

TEST_F(PlatformFileStatus, ModifiedTimeInSecondsEitherSideOfTheEpoch) {
  for (const long long seconds : {1700000000LL, -86400LL}) {
    // The first entry is the access time and the second the modification time; its half second
    // must be dropped, and -86400, one day before the epoch, checks that negative times survive.
    const timespec times[2] = {{seconds, 0}, {seconds, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("file").c_str(), times, 0), 0);
    const auto status = platform::file_status(at("file").c_str());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->modified, seconds);
  }
}

TEST(PlatformOpenFolder, OpensPathsLongerThanTheSystemAllows) {
  testing_support::TempTree temp("process-open-folder-");
  const std::string name(200, 'd');
  // 30 nested folders, each with a 200-character name, and "leaf" at the bottom.
  const fault_testing::DeepChain chain(temp.root(), name, 30, "leaf");
  ASSERT_EQ(chain.depth(), 30);
  std::string path = temp.root();
  for (int level = 0; level < 30; ++level) path = platform::join_path(path, name);
  // 30 × 201 characters plus the root is over 6000, beyond the 4096 PATH_MAX usual on Linux, so
  // one open() of the whole path would fail.
  ASSERT_GT(path.size(), 6000u);

  const platform::Fd deep = platform::open_folder(path);
  ASSERT_TRUE(deep) << std::strerror(errno);
  // Only deep is still counted, so the descriptor used for each step along the chain was closed.
  EXPECT_EQ(platform::gated_fds_held(), 1);  // the pieces' descriptors are closed
  EXPECT_TRUE(platform::exists_at(deep.get(), "leaf", platform::Links::NoFollow));
  // "leaf" is found and no deeper folder name is, so deep is the bottom folder.
  EXPECT_FALSE(platform::exists_at(deep.get(), name.c_str(), platform::Links::NoFollow));

  // Repeated separators between the pieces, and a failure on the way, as a short path has them.
  std::string doubled = temp.root();
  for (int level = 0; level < 30; ++level) doubled += "//" + name;
  // Doubled separators add empty pieces, which must be skipped.
  EXPECT_TRUE(platform::open_folder(doubled));
  errno = 0;
  // ENOTDIR shows that the errno of the failing step reaches the caller, just as a short path
  // would report it.
  EXPECT_FALSE(platform::open_folder(path + "/leaf/x"));
  EXPECT_EQ(errno, ENOTDIR);
  errno = 0;
  EXPECT_FALSE(platform::open_folder(platform::join_path(path, "missing")));
  EXPECT_EQ(errno, ENOENT);
  // Failed walks close their intermediate descriptors too.
  EXPECT_EQ(platform::gated_fds_held(), 1);
}

TEST(PlatformOpenFolder, OpensFoldersOnlyRelativeToTheGivenOne) {
  testing_support::TempTree temp("process-open-folder-");
  const fs::path temp_path = temp.root();
  fs::create_directory(temp_path / "sub");
  std::ofstream(temp_path / "file") << "x";
  const platform::Fd root = platform::open_folder(temp.root());
  ASSERT_TRUE(root);
  EXPECT_TRUE(platform::open_folder_at(root.get(), "sub"));
  errno = 0;
  // open_folder_at opens only folders: a file under root fails with ENOTDIR.
  EXPECT_FALSE(platform::open_folder_at(root.get(), "file"));
  EXPECT_EQ(errno, ENOTDIR);
  // The folder opened is close-on-exec.
  EXPECT_EQ(::fcntl(root.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(PlatformCanonicalPath, ResolvesLinksAndDots) {
  testing_support::TempTree temp("process-canonical-");
  const fs::path temp_path = temp.root();
  // The temporary root may itself lie under links, so the expected path is built from its
  // canonical form.
  const fs::path real = fs::canonical(temp_path);
  fs::create_directories(real / "a" / "b");
  fs::create_symlink(real / "a" / "b", real / "link");
  // The link is resolved before "..": link gives a/b, ".." gives a, then b gives a/b. A lexical
  // reading would give temp/b, which does not exist.
  EXPECT_EQ(platform::canonical_path((temp_path / "link" / ".." / "b" / ".").string()),
            (real / "a" / "b").string());
  // A path that does not exist gives no result.
  EXPECT_EQ(platform::canonical_path((temp_path / "missing").string()), std::nullopt);
}

}  // namespace
