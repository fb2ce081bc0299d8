/*
 * Backs a fixed-capacity buffer with an anonymous memory file and maps it whole and shared, so
 * bytes written through the descriptor show up in data() without a copy. A filler writes first;
 * truncate() then cuts the file to the length that view() reports.
 */
#include "core/shared_buffer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace vl {

Result<SharedBuffer> SharedBuffer::create(const char* name, std::size_t capacity) {
    SharedBuffer buf;
    buf.fd_.reset(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!buf.fd_) return fail(VlError::io(errno));
    // mmap refuses a length of zero, so an empty buffer holds just its descriptor, with a null
    // data pointer.
    if (capacity == 0) return buf;
    // A writer that runs past the end gets an error instead of taking more memory.
    if (::ftruncate(buf.fd_.get(), static_cast<off_t>(capacity)) != 0 ||
        ::fcntl(buf.fd_.get(), F_ADD_SEALS, F_SEAL_GROW) != 0)
        return fail(VlError::io(errno));
    void* map = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, buf.fd_.get(), 0);
    if (map == MAP_FAILED) return fail(VlError::io(errno));
    buf.data_ = static_cast<char*>(map);
    buf.mapped_ = buf.size_ = capacity;
    return buf;
}

SharedBuffer::SharedBuffer(SharedBuffer&& other) noexcept
    : fd_(std::move(other.fd_)),
      data_(std::exchange(other.data_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      size_(std::exchange(other.size_, 0)) {}

SharedBuffer& SharedBuffer::operator=(SharedBuffer&& other) noexcept {
    if (this != &other) {
        unmap();
        fd_ = std::move(other.fd_);
        data_ = std::exchange(other.data_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SharedBuffer::~SharedBuffer() {
    unmap();
}

void SharedBuffer::unmap() {
    if (data_) ::munmap(data_, mapped_);
    data_ = nullptr;
    mapped_ = size_ = 0;
}

Status SharedBuffer::truncate(std::size_t size) {
    if (size >= size_) return {};
    if (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) return fail(VlError::io(errno));
    // mapped_ keeps the full length, because unmap() must release the whole mapping. Pages wholly
    // past the new end of the file raise SIGBUS when touched.
    size_ = size;
    return {};
}

}  // namespace vl
