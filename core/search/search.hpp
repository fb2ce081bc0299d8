#pragma once
// Find in files: a parallel walk of one folder that searches every text file and streams the
// matching lines as events, ending with exactly one "done" event. The face of core/search/: the
// rest of the code includes this header, not the modules behind it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/error.hpp"
#include "core/jobs.hpp"
#include "core/search/events.hpp"
#include "core/search/filters.hpp"
#include "core/search/pattern.hpp"
#include "core/search/request.hpp"

namespace vl::search {

// The state of one search, shared by the walker threads and the collector.
struct Shared {
    const FindInFilesRequest& request;
    const FileFilters& filters;
    const Matcher& matcher;
    const CancelFlag& cancel;
    std::atomic<std::size_t> hit_budget;
    std::mutex current_mu;
    std::string current_folder;
    std::atomic<std::uint32_t> files_searched{0};
    std::atomic<std::uint32_t> skipped{0};
    std::atomic<std::uint32_t> binary{0};
    std::atomic<bool> truncated{false};
    bool literal_precheck = false;  // a plain text without LF: a CRLF file is checked raw first
    bool line_local = false;        // no match can span a line break
    // Files of at least `chunk_from` bytes may be read in chunks of about `chunk_size`.
    std::uint64_t chunk_from = 32ull * 1024 * 1024;
    std::size_t chunk_size = 1024 * 1024;  // small enough to stay in the cache between passes
    // Files read in chunks from `parallel_from` bytes on are split at line starts into up to
    // `segments` stretches searched side by side.
    std::uint64_t parallel_from = 64ull * 1024 * 1024;
    std::size_t segments = 4;

    Shared(const FindInFilesRequest& r, const FileFilters& f, const Matcher& m,
           const CancelFlag& c);
    bool cancelled() const { return cancel->load(std::memory_order_relaxed); }
};

// A walker thread's reusable read buffer: grows to the largest file, shrinks back after one
// that was much larger than the usual.
class ReadBuffer {
  public:
    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    ~ReadBuffer() { release(); }

    char* reserve(std::size_t n);
    // Grows to at least n bytes keeping the first `keep` bytes.
    char* grow_keeping(std::size_t n, std::size_t keep);
    void shrink_if_oversized(std::size_t used);
    std::size_t capacity() const { return cap_; }

  private:
    void allocate(std::size_t cap);
    void release();
    char* data_ = nullptr;
    std::size_t cap_ = 0;
    bool mapped_ = false;  // large buffers are anonymous memory in huge pages where possible
};

// One file: nothing (no match, skipped, binary, cancelled), its matches, or an error.
Result<std::optional<FindInFilesFile>> search_file(Shared& shared, const std::string& path,
                                                   ReadBuffer& buffer);

using EventSink = std::function<void(std::string json)>;

// Validates the request, then walks and searches; every search that passed validation sends
// exactly one "done" event, last.
Result<FindInFilesSummary> search_files(const FindInFilesRequest& request, const CancelFlag& cancel,
                                        const EventSink& sink);

// Walker threads: the online processors, at most 16, 4 when unknown.
unsigned search_threads();

}  // namespace vl::search
