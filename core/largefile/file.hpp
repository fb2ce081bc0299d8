#pragma once
// Files too large for the editor: opened by handle, their lines indexed by a background thread
// (a sparse list of checkpoints), any range of lines read back cut to a length budget.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/file_io.hpp"
#include "core/jobs.hpp"
#include "core/text/text.hpp"

namespace vl::largefile {

// How line breaks are spelled: single bytes, or 16-bit units at even distances from the data
// start.
enum class BreakKind : std::uint8_t { bytes, utf16le, utf16be };

inline constexpr std::uint64_t kCheckpointLines = 1024;
inline constexpr std::uint64_t kCheckpointBytes = 1 << 20;
inline constexpr std::uint64_t kMaxLinesPerRead = 10000;
inline constexpr std::uint64_t kMaxTotalUnits = 16777216;
inline constexpr std::size_t kTailBytes = 64;

struct Progress {
    std::uint64_t lines = 1;
    std::uint64_t bytes = 0;
    std::uint64_t size = 0;
    bool done = false;
    std::uint64_t generation = 0;
    std::uint64_t seq = 0;

    nlohmann::ordered_json to_json() const;
};
using ProgressSink = std::function<void(const Progress&)>;

struct OpenOptions {
    std::optional<std::string> encoding;  // absent: detect
    encoding::DetectOptions detect;

    // Missing or null: every default.
    static Result<OpenOptions> from_json(const nlohmann::json& j);
};

struct Info {
    std::uint64_t id = 0;
    std::string path;
    std::uint64_t size = 0;
    std::string encoding;
    bool bom = false;
    eol::Eol eol = eol::Eol::lf;
    encoding::DetectSource detectedBy = encoding::DetectSource::empty;
    bool binary = false;
    FileStat stat;

    nlohmann::ordered_json to_json() const;
};

struct LineText {
    std::string text;
    std::uint64_t more = 0;
    bool moreApprox = false;
};

struct Lines {
    std::uint64_t start = 0;
    std::vector<LineText> lines;
    Progress progress;

    nlohmann::ordered_json to_json() const;
};

// The last lines of the file, found by reading backwards from its end, whatever the index has
// reached. `start` is the first line's number once the index is complete, else unknown.
struct TailLines {
    std::optional<std::uint64_t> start;
    std::vector<LineText> lines;
    Progress progress;

    nlohmann::ordered_json to_json() const;
};

struct Checkpoint {
    std::uint64_t line = 0;
    std::uint64_t offset = 0;
    bool operator==(const Checkpoint&) const = default;
};

// The open descriptor, shared by every reader; a refresh swaps in a new one.
using SharedFd = std::shared_ptr<const UniqueFd>;

// The fixed facts of an open file that every reader and scan needs.
struct Layout {
    std::string path;
    encoding::TextEncoding encoding = encoding::TextEncoding::utf8();
    BreakKind kind = BreakKind::bytes;
    std::uint64_t data_start = 0;

    unsigned unit() const { return kind == BreakKind::bytes ? 1 : 2; }
    // Bytes read past a range so that a CR at its end sees whether an LF follows.
    unsigned lookahead() const { return kind == BreakKind::bytes ? 2 : 4; }
};

// "the file was truncated" (io) with the path.
VlError truncated(const std::string& path);
// The bytes [from, to) by positioned reads; the file ending first is `truncated`.
Status read_range(int fd, const std::string& path, std::uint64_t from, std::uint64_t to,
                  std::string& out);
// Bytes to text, invalid sequences replaced; never fails.
std::string decode_bytes(std::string_view bytes, const encoding::TextEncoding& enc);
std::uint64_t utf16_len(std::string_view text);
// The byte offset in `text` where the UTF-16 count would first exceed `units`.
std::size_t byte_at_units(std::string_view text, std::uint64_t units);

// Finds the first break unit (LF or CR) in data[from, n), where `base` is the data's distance
// from the data start (for the UTF-16 even-distance rule). Answers its offset in `data`, or n.
std::size_t find_break(std::string_view data, std::size_t from, BreakKind kind, std::uint64_t base);

// A positioned read window of at least 1 MiB over the file, never past the recorded size.
class Reader {
  public:
    Reader(const Layout& layout, SharedFd fd, std::uint64_t size)
        : layout_(layout), fd_(std::move(fd)), size_(size) {}

    // The offset just after the first break that starts in [from, min(limit, size)), or none.
    // With cancel flags, "search cancelled" once either is set.
    Result<std::optional<std::uint64_t>> next_break(std::uint64_t from, std::uint64_t limit,
                                                    const std::atomic<bool>* cancel = nullptr,
                                                    const std::atomic<bool>* closed = nullptr);
    // The byte length of the break that ends at `offset`.
    Result<std::uint64_t> break_len_before(std::uint64_t offset);
    // A view of [from, to), valid until the next call.
    Result<std::string_view> bytes(std::uint64_t from, std::uint64_t to);

    std::uint64_t size() const { return size_; }

  private:
    const Layout& layout_;
    SharedFd fd_;
    std::uint64_t size_;
    std::string buf_;
    std::uint64_t buf_at_ = 0;
};

struct Shared;

class LargeFile {
  public:
    static Result<std::shared_ptr<LargeFile>> open(const std::string& path,
                                                   const OpenOptions& options, ProgressSink sink);
    ~LargeFile();

    Info info(std::uint64_t handle) const;
    Result<Lines> read_lines(std::uint64_t start, std::uint64_t count, std::uint64_t max_chars,
                             std::uint64_t max_total);
    // The last `count` lines (at most kMaxLinesPerRead), read backwards from the recorded size;
    // lines far before the end are dropped first once their texts pass `max_total` units.
    Result<TailLines> read_tail(std::uint64_t count, std::uint64_t max_chars,
                                std::uint64_t max_total);
    Result<Progress> refresh();
    // Ends the indexer and every running scan at their next step.
    void close();

    // The state every scan reads before it starts.
    struct Snapshot {
        std::vector<Checkpoint> checkpoints;
        std::uint64_t breaks = 0;
        bool done = false;
        std::uint64_t size = 0;
        SharedFd fd;
    };
    Result<Snapshot> snapshot_for_scan() const;
    const Layout& layout() const;
    const std::atomic<bool>& closed_flag() const;
    eol::Eol eol() const { return eol_; }

  private:
    LargeFile() = default;
    std::shared_ptr<Shared> shared_;
    bool binary_ = false;
    eol::Eol eol_ = eol::Eol::lf;
    encoding::DetectSource detected_by_ = encoding::DetectSource::empty;
};

// The open files by handle and the registry of running scans.
class LargeFiles {
  public:
    // Handles are 1, 2, … in call order, used up also when the open fails.
    std::uint64_t next_handle() { return counter_.fetch_add(1) + 1; }
    void insert(std::uint64_t handle, std::shared_ptr<LargeFile> file);
    // "no open large file with handle N" (invalidInput).
    Result<std::shared_ptr<LargeFile>> get(std::uint64_t handle) const;
    // A handle that is not open is no error.
    void close(std::uint64_t handle);

    // Scans: a cancel that comes first is kept 30 s; a scan started again under a running id
    // replaces it without cancelling it.
    JobTable& scans() { return scans_; }

  private:
    std::atomic<std::uint64_t> counter_{0};
    mutable std::mutex mu_;
    std::map<std::uint64_t, std::shared_ptr<LargeFile>> files_;
    JobTable scans_;
};

}  // namespace vl::largefile
