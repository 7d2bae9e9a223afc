// The owning descriptor and the reading of files by path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "common/platform/fd.h"
#include "common/platform/read_file.h"
#include "common/testing/temp_tree.h"

namespace {

namespace fs = std::filesystem;

// F_GETFD fails with -1 when the number is not an open descriptor, so the tests use this to see
// whether an Fd closed what it held.
bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// Opens a pipe and keeps both ends as plain numbers; nothing here closes them, so each test hands
// them to a platform::Fd or closes them itself.
struct PipeEnds {
  int read = -1;
  int write = -1;
  PipeEnds() {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    read = p[0];
    write = p[1];
  }
};

// Moving hands the number over, so only the destination closes it when the scope ends.
TEST(PlatformFd, ClosesWhatItHoldsOnce) {
  const PipeEnds p;
  {
    platform::Fd a(p.read);
    platform::Fd b(std::move(a));
    // A moved-from holder is left at -1 and tests false.
    EXPECT_EQ(a.get(), -1);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), p.read);
    EXPECT_TRUE(is_open(p.read));  // the moved-from holder closed nothing
  }
  // Leaving the block destroys b, which closes p.read; a held -1 and closes nothing.
  EXPECT_FALSE(is_open(p.read));

  platform::Fd held(p.write);
  // reset() with no argument closes the held descriptor and leaves -1.
  held.reset();
  EXPECT_FALSE(is_open(p.write));
  EXPECT_EQ(held.get(), -1);
}

TEST(PlatformFd, AssignmentAndResetCloseThePreviousDescriptor) {
  const PipeEnds p;
  platform::Fd a(p.read);
  platform::Fd b(p.write);
  // Move assignment closes a's old descriptor, p.read, before taking p.write.
  a = std::move(b);
  EXPECT_FALSE(is_open(p.read));
  EXPECT_TRUE(is_open(p.write));
  EXPECT_EQ(a.get(), p.write);

  const PipeEnds q;
  // Resetting to a new number closes the previous one, here p.write.
  a.reset(q.read);
  EXPECT_FALSE(is_open(p.write));
  a.reset(q.read);  // the same number again is kept, not closed
  EXPECT_TRUE(is_open(q.read));

  platform::Fd c(q.write);
  // release() hands the number out and empties the holder, so a later reset or destruction leaves
  // it open.
  const int given = c.release();
  EXPECT_EQ(given, q.write);
  EXPECT_EQ(c.get(), -1);
  c.reset();
  EXPECT_TRUE(is_open(q.write));  // released: the caller closes it
  ::close(given);
}

// Each test gets its own temporary tree: at() turns a name into a path inside it, and write()
// creates a file there with the given bytes.
class PlatformReadFile : public testing::Test {
 protected:
  std::string at(const std::string& name) const { return folder_.path(name); }
  void write(const std::string& name, const std::string& bytes) const { folder_.add(name, bytes); }

  testing_support::TempTree folder_{"zorvel-read-file-"};
};

// Only regular files (and folders, when asked) are opened; FIFOs, devices and sockets are refused
// at once, whether named directly or through a link.
TEST_F(PlatformReadFile, OpensRegularFilesAndAcceptedFoldersOnly) {
  write("file", "x");
  fs::create_directory(at("folder"));
  // A FIFO with no writer would make a plain blocking open wait, so expecting ENXIO also shows the
  // call returns at once.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  fs::create_symlink(at("file"), at("link-to-file"));
  fs::create_symlink(at("fifo"), at("link-to-fifo"));
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string socket_path = at("socket");
  // The memcpy copies no terminating zero; the zero-initialised addr supplies it, so the path must
  // be strictly shorter than sun_path.
  ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size());
  // bind creates the socket file at the path, and listener_fd closes the socket when the test
  // ends.
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  const platform::Fd listener_fd(listener);

  struct Case {
    std::string path;
    platform::Accept accept;
    int error;
  };
  using platform::Accept;
  // An error of 0 means the open must succeed; otherwise it is the errno expected. A folder gives
  // EISDIR unless folders are accepted, links are followed to their target, and /dev/null stands
  // for a device.
  const Case cases[] = {
      {at("file"), Accept::RegularFile, 0},
      {at("file"), Accept::RegularFileOrFolder, 0},
      {at("link-to-file"), Accept::RegularFile, 0},
      {at("folder"), Accept::RegularFile, EISDIR},
      {at("folder"), Accept::RegularFileOrFolder, 0},
      {at("fifo"), Accept::RegularFile, ENXIO},
      {at("fifo"), Accept::RegularFileOrFolder, ENXIO},
      {at("link-to-fifo"), Accept::RegularFileOrFolder, ENXIO},
      {at("socket"), Accept::RegularFileOrFolder, ENXIO},
      {"/dev/null", Accept::RegularFileOrFolder, ENXIO},
      {at("missing"), Accept::RegularFileOrFolder, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const common::Result<platform::OpenedFile, int> opened =
        platform::open_for_reading(c.path.c_str(), c.accept);
    if (c.error != 0) {
      // On failure the Result carries the error number in place of a file.
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), c.error);
      continue;
    }
    ASSERT_TRUE(opened) << opened.error();
    const platform::Fd& fd = opened.value().fd;
    ASSERT_TRUE(fd);
    // Every descriptor opened must be close-on-exec.
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);  // reads wait as usual
  }
}

TEST_F(PlatformReadFile, ReadsTheWholeFile) {
  std::string large;
  // About 100,000 bytes of numbered lines, so a read that stopped early would show as a short
  // result.
  for (int i = 0; large.size() < 100'000; ++i) large += std::to_string(i) + '\n';
  write("large", large);
  write("empty", "");
  fs::create_directory(at("folder"));
  write("folder/inner", "from the folder");

  std::string out;
  EXPECT_EQ(platform::read_file(at("large").c_str(), out, platform::Accept::RegularFile), 0);
  EXPECT_EQ(out, large);
  // read_file appends: earlier contents of out stay, and an empty file adds nothing.
  out = "kept ";
  EXPECT_EQ(platform::read_file(at("empty").c_str(), out, platform::Accept::RegularFile), 0);
  EXPECT_EQ(out, "kept ");

  // A relative path is taken from the folder given.
  const platform::Fd folder(::open(at("folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  out.clear();
  // The fourth argument is the folder descriptor that a relative path starts from.
  EXPECT_EQ(platform::read_file("inner", out, platform::Accept::RegularFile, folder.get()), 0);
  EXPECT_EQ(out, "from the folder");

  // An accepted folder opens, and its read fails.
  out.clear();
  EXPECT_EQ(platform::read_file(at("folder").c_str(), out, platform::Accept::RegularFileOrFolder),
            EISDIR);
  // A failed read leaves out as it was, here empty.
  EXPECT_EQ(out, "");
  // The return value is the errno value, and 0 on success.
  EXPECT_EQ(platform::read_file(at("missing").c_str(), out, platform::Accept::RegularFile), ENOENT);
}

}  // namespace
