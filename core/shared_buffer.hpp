#pragma once
// A buffer in a memory file (memfd) mapped into this process. Another process can fill it
// through the descriptor (a child's standard output) with no pipe between, and it can be handed
// on whole as its descriptor instead of being copied.

#include <cstddef>
#include <string_view>

#include "core/error.hpp"
#include "core/file_io.hpp"

namespace vl {

class SharedBuffer {
  public:
    // A memory file of `capacity` bytes that can never grow past it, mapped whole for reading
    // and writing. Only the pages written or touched take memory.
    static Result<SharedBuffer> create(const char* name, std::size_t capacity);

    SharedBuffer(SharedBuffer&& other) noexcept;
    SharedBuffer& operator=(SharedBuffer&& other) noexcept;
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;
    ~SharedBuffer();

    int fd() const { return fd_.get(); }
    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }

    // Keeps the first `size` bytes (no more than there are) and gives the rest back: the file
    // then has that size for whoever it is handed to.
    Status truncate(std::size_t size);

  private:
    SharedBuffer() = default;
    void unmap();

    UniqueFd fd_;
    char* data_ = nullptr;
    std::size_t mapped_ = 0;
    std::size_t size_ = 0;
};

}  // namespace vl
