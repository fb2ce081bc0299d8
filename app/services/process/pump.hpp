#pragma once
// The output pump of a captured run: merges what the readers decode, delivers it as events
// under credit-based flow control, and hands back the run's final event.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace vl::process {

// One JSON object on a run's event channel.
struct RunEvent {
    enum class Type { stdout_text, stderr_text, skipped, exit };
    Type type = Type::exit;
    std::string text;                  // stdout, stderr
    std::uint64_t bytes = 0;           // skipped
    std::optional<std::int32_t> code;  // exit
    std::optional<std::int32_t> signal;
    std::uint64_t duration_ms = 0;

    static RunEvent exit_with(std::optional<std::int32_t> code, std::optional<std::int32_t> signal,
                              std::uint64_t duration_ms);
    // The object with its keys in their fixed order.
    std::string json() const;
    // The same, written over `out` (whose memory is reused).
    void write_json(std::string& out) const;
};
using EventSink = std::function<void(const RunEvent&)>;

enum class Stream { out, err };
struct Chunk {
    Stream stream = Stream::out;
    std::string text;
};

struct ExitMessage {
    RunEvent event;
};
struct AckMessage {
    std::uint32_t count = 0;
};
struct KillMessage {};
using Control = std::variant<ExitMessage, AckMessage, KillMessage>;

// The pump's two inbound channels behind one lock, so that one wait with one deadline covers
// both: chunks from the readers (bounded; a sender blocks while the channel is full) and
// control messages (unbounded; never blocks). Each side closes when its last sender is gone;
// senders learn that the pump has gone.
class PumpChannels {
  public:
    static constexpr std::size_t kRunCapacity = 16;

    class SenderHandle;
    class ChunkSender;
    class ControlSender;
    class Receiver;
    struct Ends;
    static Ends open(std::size_t chunk_capacity = kRunCapacity);

    struct State;
};

// Counts as one sender of its side for as long as it (or a copy) lives.
class PumpChannels::SenderHandle {
  public:
    enum class Side { chunks, control };
    SenderHandle() = default;
    SenderHandle(std::shared_ptr<State> s, Side side);
    SenderHandle(const SenderHandle& o) : SenderHandle(o.state_, o.side_) {}
    SenderHandle(SenderHandle&& o) noexcept : state_(std::move(o.state_)), side_(o.side_) {}
    SenderHandle& operator=(SenderHandle o) noexcept;
    ~SenderHandle() { reset(); }
    void reset();

  protected:
    std::shared_ptr<State> state_;
    Side side_ = Side::chunks;
};

class PumpChannels::ChunkSender : public SenderHandle {
  public:
    ChunkSender() = default;
    explicit ChunkSender(std::shared_ptr<State> s) : SenderHandle(std::move(s), Side::chunks) {}
    // Blocks while the channel is full; false once the pump has gone.
    bool send(Chunk chunk);
    // An empty string for the next chunk, with the memory of one the pump is done with.
    std::string take_buffer();
};

class PumpChannels::ControlSender : public SenderHandle {
  public:
    ControlSender() = default;
    explicit ControlSender(std::shared_ptr<State> s) : SenderHandle(std::move(s), Side::control) {}
    // Never blocks; false once the pump has gone.
    bool send(Control message);
};

class PumpChannels::Receiver {
  public:
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    ~Receiver();

    struct Got {
        enum class Kind { chunk, chunks_closed, control, control_closed, timeout };
        Kind kind = Kind::timeout;
        Chunk chunk;
        std::optional<Control> control;
    };
    // The next message in arrival order, either side closing (for the sides asked about), or
    // the deadline.
    Got wait(std::chrono::steady_clock::time_point deadline, bool chunks, bool control);
    // The next message when it is a chunk that is already waiting.
    std::optional<Chunk> try_chunk();
    // Gives a chunk's or an event's memory back for the readers' next chunks, so that a long
    // stream reuses a few buffers instead of taking fresh memory for every chunk.
    void recycle(std::string&& text);

  private:
    std::shared_ptr<State> state_;
};

struct PumpChannels::Ends {
    ChunkSender chunks;
    ControlSender control;
    Receiver receiver;
};

// Flow-control and batching limits.
inline constexpr std::uint32_t kCredits = 8;
inline constexpr std::size_t kMergeLimit = 65536;
inline constexpr std::size_t kBacklogLimit = 4194304;
inline constexpr std::chrono::milliseconds kBatchDelay{25};
inline constexpr std::chrono::seconds kDrainLimit{10};

// Credits returned by the front end, never more than kCredits in all.
std::uint32_t add_credits(std::uint32_t credits, std::uint32_t count);

// What one output loop keeps; its policy reads and changes it.
struct OutputState {
    std::uint32_t credits = kCredits;
    bool output_open = true;
    bool control_open = true;
    bool stopped = false;  // no more output is wanted
    std::optional<RunEvent> exit;
    std::optional<std::chrono::steady_clock::time_point> exit_at;
};

// What differs between a run's output and a terminal's: when output is delivered, how long to
// wait for more, and when the stream is over.
class OutputPolicy {
  public:
    struct Wait {
        std::chrono::steady_clock::time_point deadline;
        bool chunks = true;  // whether output is taken while waiting
    };
    virtual ~OutputPolicy() = default;
    // Delivers what is due and says how to wait next; nothing once the stream is over.
    virtual std::optional<Wait> next(OutputState& state) = 0;
    virtual void on_chunk(OutputState& state, Chunk chunk) = 0;
    virtual void on_kill(OutputState&) {}
    // Whether the loop goes on once no control message can come any more.
    virtual bool on_control_closed(OutputState& state) = 0;
};

// The loop of runs and terminal sessions alike: takes output and control messages, keeps the
// credits and the exit, and returns the final event.
RunEvent run_output_loop(PumpChannels::Receiver& receiver, OutputPolicy& policy);

// A captured run's output: runs until the run is over and returns its final event; only output
// events go to `sink`. Output still open `drain_after_exit` after the process has ended is given
// up.
RunEvent pump(PumpChannels::Receiver& receiver, const EventSink& sink,
              std::chrono::milliseconds drain_after_exit = kDrainLimit);

}  // namespace vl::process
