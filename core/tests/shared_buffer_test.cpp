// SharedBuffer: bytes written through the descriptor show in the mapping, the file never grows
// past its capacity, and a cut leaves a file of exactly the kept size.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/shared_buffer.hpp"

namespace shared_buffer_test {
namespace {

using namespace vl;

off_t file_size(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

TEST(SharedBuffer, WritesThroughTheDescriptorShowInTheMappingUpToItsCapacity) {
    auto buf = SharedBuffer::create("vl-test", 3 * 4096);
    ASSERT_TRUE(buf);
    const std::string text(5000, 'a');
    ASSERT_EQ(::pwrite(buf->fd(), text.data(), text.size(), 100),
              static_cast<ssize_t>(text.size()));
    EXPECT_TRUE(buf->view().substr(100, text.size()) == text);
    buf->data()[0] = 'z';  // and the other way round
    char first = 0;
    ASSERT_EQ(::pread(buf->fd(), &first, 1, 0), 1);
    EXPECT_EQ(first, 'z');

    // A write crossing the end stops short of it at most, and one at the end is refused: the
    // file never grows.
    EXPECT_LE(::pwrite(buf->fd(), text.data(), text.size(), 3 * 4096 - 10), 10);
    errno = 0;
    EXPECT_EQ(::pwrite(buf->fd(), text.data(), text.size(), 3 * 4096), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(file_size(buf->fd()), 3 * 4096);
}

TEST(SharedBuffer, TruncateKeepsTheFrontAndSizesTheFile) {
    auto buf = SharedBuffer::create("vl-test", 1 << 20);
    ASSERT_TRUE(buf);
    ASSERT_EQ(::pwrite(buf->fd(), "0123456789", 10, 0), 10);
    ASSERT_TRUE(buf->truncate(6));
    EXPECT_EQ(buf->view(), "012345");
    EXPECT_EQ(file_size(buf->fd()), 6);
    ASSERT_TRUE(buf->truncate(100));  // never longer than it is
    EXPECT_EQ(buf->size(), 6u);

    SharedBuffer moved = std::move(*buf);
    EXPECT_EQ(moved.view(), "012345");
    EXPECT_EQ(buf->size(), 0u);
}

}  // namespace
}  // namespace shared_buffer_test
