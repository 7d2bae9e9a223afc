// Folder listings: every name once, with its type where the file system tells it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "common/platform/fd.h"
#include "common/platform/folder_listing.h"
#include "common/testing/temp_tree.h"
#include "common/tests/descriptor_squeeze.h"

namespace {

namespace fs = std::filesystem;

class PlatformFolderListing : public testing::Test {
 protected:
  platform::Fd open_folder(const fs::path& path) const {
    return platform::Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }

  testing_support::TempTree folder_{"zorvel-listing-"};
  const fs::path root_ = folder_.root();
};

using Listing = std::map<std::string, unsigned char>;  // name -> DT_ type

Listing listed(const platform::FolderListing& listing) {
  Listing out;
  for (const platform::FolderEntry& e : listing.entries()) {
    EXPECT_EQ(e.view().size(), std::char_traits<char>::length(e.name));
    EXPECT_TRUE(out.emplace(std::string(e.view()), e.type).second) << "twice: " << e.name;
  }
  return out;
}

// Both ways of reading agree on a folder far larger than one read, with every kind of entry and
// names that are not UTF-8; "." and ".." never show.
TEST_F(PlatformFolderListing, ListsEveryNameOnceWithItsType) {
  Listing expected;
  for (int i = 0; i < 1500; ++i) {
    const std::string name =
        "file-with-a-rather-long-name-to-fill-the-buffers-" + std::to_string(i);
    std::ofstream(root_ / name) << i;
    expected[name] = DT_REG;
  }
  fs::create_directory(root_ / "folder");
  expected["folder"] = DT_DIR;
  fs::create_symlink("folder", root_ / "link");
  expected["link"] = DT_LNK;
  std::ofstream(root_ / "caf\xC3\xA9\xFF") << "x";
  expected["caf\xC3\xA9\xFF"] = DT_REG;

  for (const bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "readdir" : "native");
    const platform::Fd fd = open_folder(root_);
    ASSERT_TRUE(fd);
    platform::FolderListing listing;
    portable ? listing.read_portable(fd.get()) : listing.read(fd.get());
    const Listing got = listed(listing);
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [name, type] : expected) {
      const auto it = got.find(name);
      ASSERT_NE(it, got.end()) << name;
      if (it->second != DT_UNKNOWN) {
        EXPECT_EQ(it->second, type) << name;
      }
    }
    // The descriptor stays open for the caller.
    EXPECT_NE(::fcntl(fd.get(), F_GETFD), -1);
  }
}

// A listing reused for the next folder holds that folder's entries alone; what is not a folder
// lists nothing.
TEST_F(PlatformFolderListing, ReusedListingHoldsOnlyTheLastFolder) {
  fs::create_directory(root_ / "big");
  for (int i = 0; i < 300; ++i) std::ofstream(root_ / "big" / ("entry-" + std::to_string(i)));
  fs::create_directory(root_ / "small");
  std::ofstream(root_ / "small" / "only");
  fs::create_directory(root_ / "empty");
  std::ofstream(root_ / "file") << "not a folder";

  for (const bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "readdir" : "native");
    platform::FolderListing listing;
    auto read = [&](const fs::path& path, int flags) {
      const platform::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
      EXPECT_TRUE(fd) << path;
      portable ? listing.read_portable(fd.get()) : listing.read(fd.get());
      return listed(listing);
    };
    EXPECT_EQ(read(root_ / "big", O_DIRECTORY).size(), 300u);
    const Listing small = read(root_ / "small", O_DIRECTORY);
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small.begin()->first, "only");
    EXPECT_TRUE(read(root_ / "empty", O_DIRECTORY).empty());
    EXPECT_TRUE(read(root_ / "file", 0).empty());
  }
}

// The readdir way takes a second descriptor of the folder. With none to be had it says so,
// instead of passing for an empty folder; with one free it lists the folder.
TEST_F(PlatformFolderListing, PortableListingSaysWhenNoDescriptorIsFree) {
  std::ofstream(root_ / "entry");
  const platform::Fd fd = open_folder(root_);
  ASSERT_TRUE(fd);
  platform::FolderListing listing;
  for (const int free : {0, 1}) {
    SCOPED_TRACE("free descriptors: " + std::to_string(free));
    testing_support::DescriptorSqueeze squeeze(free);
    ASSERT_TRUE(squeeze.ok());
    EXPECT_EQ(listing.read_portable(fd.get()), free == 0 ? EMFILE : 0);
    EXPECT_EQ(listed(listing).size(), free == 0 ? 0u : 1u);
  }
}

}  // namespace
