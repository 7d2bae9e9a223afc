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

#include "common/process/absolute_path.h"
#include "common/process/fd_gate.h"
#include "common/process/file_status.h"
#include "common/process/join_path.h"
#include "common/process/open_folder.h"
#include "common/testing/temp_tree.h"
#include "common/tests/fault_support.h"

namespace {

namespace fs = std::filesystem;

// Returns an empty string when getcwd fails, for example when the path does not fit the 4096-byte
// buffer; the caller asserts on that instead of comparing against an empty folder.
std::string current_folder() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) == nullptr ? std::string() : std::string(buf);
}

// The cases show the rule. One separator is added only when the base is non-empty and does not
// already end in '/'. The name is appended as it stands, so an absolute name does not replace the
// base ("/x" + "/etc" gives "/x//etc"), and repeated separators already present are kept ("a//" +
// "b/c").
TEST(ProcessJoinPath, OneSeparatorAndNoPartReplacesThePath) {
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
    EXPECT_EQ(process::join_path(c.base, c.name), c.joined) << c.base << " + " << c.name;
  }
}

TEST(ProcessAbsolutePath, ResolvesDotsByNameAgainstTheCurrentFolder) {
  struct Case {
    const char* path;
    const char* absolute;
  };
  // Dots are resolved by name alone, without asking the file system. Repeated and trailing
  // separators collapse, ".." at the root stays at the root ("/a/b/../../.." gives "/"), and "..."
  // or "..b" are ordinary names.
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
  for (const Case& c : cases) EXPECT_EQ(process::absolute_path(c.path), c.absolute) << c.path;

  // Relative paths, the empty one included, are taken against getcwd. So "x/./y/../z" becomes cwd
  // + "/x/z".
  const std::string cwd = current_folder();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(process::absolute_path("."), cwd);
  EXPECT_EQ(process::absolute_path(""), cwd);
  EXPECT_EQ(process::absolute_path("x/./y/../z"), process::join_path(cwd, "x/z"));
  const fs::path above = fs::path(cwd).parent_path();
  EXPECT_EQ(process::absolute_path(".."), above.string());
}

// Each test gets a fresh tree holding a folder, a file, a link to each and a link to "missing".
// The links are relative, so they resolve inside root_.
class ProcessFileStatus : public ::testing::Test {
 protected:
  ProcessFileStatus() {
    fs::create_directory(root_ / "folder");
    std::ofstream(root_ / "file") << "text";
    fs::create_symlink("folder", root_ / "to-folder");
    fs::create_symlink("file", root_ / "to-file");
    fs::create_symlink("missing", root_ / "dangling");
  }

  std::string at(const char* name) const { return (root_ / name).string(); }

  testing_support::TempTree temp_{"process-status-"};
  // Declared after temp_ because members are initialised in declaration order, and root_ reads
  // temp_.
  const fs::path root_ = temp_.root();
};

TEST_F(ProcessFileStatus, FollowsLinksOnlyWhenAsked) {
  struct Case {
    const char* name;
    process::Links links;
    bool found;
    bool folder;
    bool link;
  };
  using process::Links;
  // With NoFollow a link reports itself as a link and never as a folder. With Follow it is seen
  // through, so a dangling link counts as not found.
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
  // Opened so that the folder-relative lookups can be checked against the lookups by full path.
  // Both must agree on every case, down to the file's id.
  const process::Fd dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (c.links == Links::Follow ? " followed" : ""));
    const auto by_path = process::file_status(at(c.name).c_str(), c.links);
    const auto by_folder = process::file_status_at(dir.get(), c.name, c.links);
    ASSERT_EQ(by_path.has_value(), c.found);
    ASSERT_EQ(by_folder.has_value(), c.found);
    EXPECT_EQ(process::exists_at(dir.get(), c.name, c.links), c.found);
    if (!c.found) continue;
    EXPECT_EQ(by_path->folder, c.folder);
    EXPECT_EQ(by_path->link, c.link);
    EXPECT_EQ(by_folder->folder, c.folder);
    EXPECT_EQ(by_folder->link, c.link);
    EXPECT_EQ(by_path->id, by_folder->id);
  }
  // These helpers follow links: to-file exists, while the dangling link does not.
  EXPECT_TRUE(process::path_exists(at("to-file")));
  EXPECT_FALSE(process::path_exists(at("dangling")));
  EXPECT_TRUE(process::is_folder(at("to-folder")));
  EXPECT_FALSE(process::is_folder(at("file")));
  EXPECT_FALSE(process::is_folder(at("missing")));
}

// The id belongs to whatever the lookup lands on. Following the link gives the folder's id, while
// NoFollow gives the link's own.
TEST_F(ProcessFileStatus, IdentityIsTheFilesWhateverLeadsToIt) {
  const auto folder = process::file_status(at("folder").c_str());
  const auto through_link = process::file_status(at("to-folder").c_str());
  const auto the_link = process::file_status(at("to-folder").c_str(), process::Links::NoFollow);
  const auto file = process::file_status(at("file").c_str());
  ASSERT_TRUE(folder && through_link && the_link && file);
  EXPECT_EQ(folder->id, through_link->id);
  EXPECT_NE(folder->id, the_link->id);
  EXPECT_NE(folder->id, file->id);

  const process::Fd open(::open(at("folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const auto by_descriptor = process::descriptor_status(open.get());
  ASSERT_TRUE(by_descriptor);
  EXPECT_EQ(by_descriptor->id, folder->id);
  EXPECT_TRUE(by_descriptor->folder);
  // A descriptor of -1 yields an empty result, not a status.
  EXPECT_FALSE(process::descriptor_status(-1));
}

// The access time is times[0] and the modification time is times[1]. The half second in times[1]
// is dropped, so 1700000000.5 reads as 1700000000 and -86400 + 0.5 reads as -86400.
TEST_F(ProcessFileStatus, ModifiedTimeInSecondsEitherSideOfTheEpoch) {
  for (const long long seconds : {1700000000LL, -86400LL}) {
    const timespec times[2] = {{seconds, 0}, {seconds, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("file").c_str(), times, 0), 0);
    const auto status = process::file_status(at("file").c_str());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->modified, seconds);
  }
}

TEST(ProcessOpenFolder, OpensPathsLongerThanTheSystemAllows) {
  testing_support::TempTree temp("process-open-folder-");
  const std::string name(200, 'd');
  const fault_testing::DeepChain chain(temp.root(), name, 30, "leaf");
  ASSERT_EQ(chain.depth(), 30);
  std::string path = temp.root();
  // Thirty levels of 201 bytes each ('/' plus the name) push the path past 6000 bytes, beyond the
  // 4096 bytes a single path call takes.
  for (int level = 0; level < 30; ++level) path = process::join_path(path, name);
  ASSERT_GT(path.size(), 6000u);

  const process::Fd deep = process::open_folder(path);
  ASSERT_TRUE(deep) << std::strerror(errno);
  EXPECT_EQ(process::gated_fds_held(), 1);  // the pieces' descriptors are closed
  EXPECT_TRUE(process::exists_at(deep.get(), "leaf", process::Links::NoFollow));
  // Finding "leaf", and no further 200-'d' folder, shows that the descriptor is the thirtieth
  // level.
  EXPECT_FALSE(process::exists_at(deep.get(), name.c_str(), process::Links::NoFollow));

  // Repeated separators between the pieces, and a failure on the way, as a short path has them.
  std::string doubled = temp.root();
  for (int level = 0; level < 30; ++level) doubled += "//" + name;
  EXPECT_TRUE(process::open_folder(doubled));
  // errno is cleared before each failing open so that a leftover value cannot satisfy the check
  // that follows.
  errno = 0;
  EXPECT_FALSE(process::open_folder(path + "/leaf/x"));
  EXPECT_EQ(errno, ENOTDIR);
  errno = 0;
  EXPECT_FALSE(process::open_folder(process::join_path(path, "missing")));
  EXPECT_EQ(errno, ENOENT);
  // The count is still 1 with `deep` open. The failing walks closed every descriptor they had
  // opened on the way.
  EXPECT_EQ(process::gated_fds_held(), 1);
}

// The descriptor open_folder returns is a base for open_folder_at. A non-folder name fails with
// ENOTDIR, and the descriptor carries FD_CLOEXEC.
TEST(ProcessOpenFolder, OpensFoldersOnlyRelativeToTheGivenOne) {
  testing_support::TempTree temp("process-open-folder-");
  const fs::path temp_path = temp.root();
  fs::create_directory(temp_path / "sub");
  std::ofstream(temp_path / "file") << "x";
  const process::Fd root = process::open_folder(temp.root());
  ASSERT_TRUE(root);
  EXPECT_TRUE(process::open_folder_at(root.get(), "sub"));
  errno = 0;
  EXPECT_FALSE(process::open_folder_at(root.get(), "file"));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(::fcntl(root.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(ProcessCanonicalPath, ResolvesLinksAndDots) {
  testing_support::TempTree temp("process-canonical-");
  const fs::path temp_path = temp.root();
  // Compared against the canonical temp root, since the system's temporary folder may itself be
  // reached through a link.
  const fs::path real = fs::canonical(temp_path);
  fs::create_directories(real / "a" / "b");
  fs::create_symlink(real / "a" / "b", real / "link");
  // The link is resolved before "..": link goes to a/b, ".." gives a, "b" gives a/b, and "."
  // changes nothing. A missing path yields nullopt.
  EXPECT_EQ(process::canonical_path((temp_path / "link" / ".." / "b" / ".").string()),
            (real / "a" / "b").string());
  EXPECT_EQ(process::canonical_path((temp_path / "missing").string()), std::nullopt);
}

}  // namespace
