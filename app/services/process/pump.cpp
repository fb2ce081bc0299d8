/*
 * Carries output and control messages from sender threads to one receiving loop and turns the
 * output into events paced by credits. Both kinds share one queue behind a mutex; a chunk waits
 * while the queue is at capacity, a control message does not. run_output_loop asks a policy what
 * to wait for, takes one message, updates the OutputState and asks again until the policy returns
 * nothing. The policy here batches text in a backlog and spends one credit per event given to the
 * sink. The exit event is returned, not sent to the sink, and used text buffers go back to the
 * senders.
 */
#include "app/services/process/pump.hpp"

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json_write.hpp"

namespace vl::process {

using Clock = std::chrono::steady_clock;

RunEvent RunEvent::exit_with(std::optional<std::int32_t> code, std::optional<std::int32_t> signal,
                             std::uint64_t duration_ms) {
    RunEvent e;
    e.type = Type::exit;
    e.code = code;
    e.signal = signal;
    e.duration_ms = duration_ms;
    return e;
}

std::string RunEvent::json() const {
    std::string out;
    write_json(out);
    return out;
}

// Replaces what `out` held but keeps its capacity, so a caller can reuse one string for many
// events. An exit with code 0, no signal and 12 ms becomes
// {"type":"exit","code":0,"durationMs":12}; a missing code is written as null, a missing signal is
// left out.
void RunEvent::write_json(std::string& out) const {
    out.clear();
    switch (type) {
        case Type::stdout_text:
        case Type::stderr_text:
            // The extra sixteenth leaves room for some escapes and the 32 for the wrapper; text
            // with more escapes just grows the string.
            out.reserve(text.size() + text.size() / 16 + 32);
            out += type == Type::stdout_text ? R"({"type":"stdout","text":)"
                                             : R"({"type":"stderr","text":)";
            json_write::append_json_string_of_valid(out, text);
            out += '}';
            return;
        case Type::skipped:
            fmt::format_to(std::back_inserter(out), R"({{"type":"skipped","bytes":{}}})", bytes);
            return;
        case Type::exit:
            out = R"({"type":"exit","code":)";
            out += code ? std::to_string(*code) : "null";
            if (signal) fmt::format_to(std::back_inserter(out), R"(,"signal":{})", *signal);
            fmt::format_to(std::back_inserter(out), R"(,"durationMs":{}}})", duration_ms);
            return;
    }
}

// One queue in arrival order, so that an acknowledgement or a kill is seen after the output
// that came before it; `chunks` counts the chunks in it against the capacity.
struct PumpChannels::State {
    std::mutex mu;
    std::condition_variable pump_wake, room;
    std::deque<std::variant<Chunk, Control>> queue;
    std::size_t chunks = 0;
    std::size_t capacity = 0;
    // Counts of live sender handles. Zero is how the receiver learns that a side has closed, so
    // each handle must be counted exactly once.
    int chunk_senders = 0;
    int control_senders = 0;
    bool pump_gone = false;
    std::vector<std::string> spare;
    // Control messages the queue had no memory for, folded into what needs none: an exit, a
    // kill or credits must still reach the pump, or its session or run would never end.
    struct Unqueued {
        std::uint64_t acks = 0;
        bool kill = false;
        std::optional<RunEvent> exit;
    } unqueued;

    // Call with `mu` held. It allocates nothing: credits add up in 64 bits, repeated kills
    // collapse into one flag, and a later exit replaces an earlier one.
    void hold(Control& message) {
        std::visit(
            [&](auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, AckMessage>)
                    unqueued.acks += m.count;
                else if constexpr (std::is_same_v<M, KillMessage>)
                    unqueued.kill = true;
                else
                    unqueued.exit = std::move(m.event);
            },
            message);
    }

    // Hands out one held message per call, the exit first, then a kill, then the credits. Call
    // with `mu` held.
    std::optional<Control> take_unqueued() {
        if (unqueued.exit) {
            Control exit = ExitMessage{std::move(*unqueued.exit)};
            unqueued.exit.reset();
            return exit;
        }
        if (std::exchange(unqueued.kill, false)) return KillMessage{};
        if (unqueued.acks > 0) {
            // Capping before the cast keeps a large sum from being cut off in 32 bits. No usable
            // credit is lost, since add_credits stops at kCredits as well.
            const auto count = std::min<std::uint64_t>(std::exchange(unqueued.acks, 0), kCredits);
            return AckMessage{static_cast<std::uint32_t>(count)};
        }
        return std::nullopt;
    }
};

namespace {
// Enough for every chunk in the channel and every event in flight.
constexpr std::size_t kSpareBuffers = 32;
}  // namespace

// Gives an empty string with no reserved memory when nothing is spare, so callers must not count
// on capacity.
std::string PumpChannels::ChunkSender::take_buffer() {
    if (!state_) return {};
    std::lock_guard lock(state_->mu);
    if (state_->spare.empty()) return {};
    std::string text = std::move(state_->spare.back());
    state_->spare.pop_back();
    return text;
}

// clear() keeps the allocation, which is the point of the exercise; beyond kSpareBuffers the
// string is not stored and its memory goes with the caller's object.
void PumpChannels::Receiver::recycle(std::string&& text) {
    if (text.capacity() == 0) return;
    text.clear();
    std::lock_guard lock(state_->mu);
    if (state_->spare.size() < kSpareBuffers) state_->spare.push_back(std::move(text));
}

PumpChannels::Ends PumpChannels::open(std::size_t chunk_capacity) {
    auto state = std::make_shared<State>();
    state->capacity = chunk_capacity;
    // Both sender handles are counted before the receiver is handed out, so its first wait cannot
    // mistake a fresh channel for a closed one.
    return Ends{ChunkSender(state), ControlSender(state), Receiver(state)};
}

PumpChannels::SenderHandle::SenderHandle(std::shared_ptr<State> s, Side side)
    : state_(std::move(s)), side_(side) {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    ++(side_ == Side::chunks ? state_->chunk_senders : state_->control_senders);
}

// `o` is taken by value and already holds its own count, so moving its pointer moves that count
// along. Releasing the old state first is therefore fine even on self-assignment.
PumpChannels::SenderHandle& PumpChannels::SenderHandle::operator=(SenderHandle o) noexcept {
    reset();
    state_ = std::move(o.state_);
    side_ = o.side_;
    return *this;
}

void PumpChannels::SenderHandle::reset() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mu);
        --(side_ == Side::chunks ? state_->chunk_senders : state_->control_senders);
    }
    // The pump may be asleep waiting for messages; without this wake it would notice the last
    // sender leaving only at its deadline. The pointer is dropped afterwards because the notify
    // still uses the state.
    state_->pump_wake.notify_one();
    state_.reset();
}

// Blocks while the channel is full, which holds back the thread that reads the output. False means
// the receiver is gone and the chunk is lost.
bool PumpChannels::ChunkSender::send(Chunk chunk) {
    if (!state_) return false;
    std::unique_lock lock(state_->mu);
    state_->room.wait(lock, [&] { return state_->pump_gone || state_->chunks < state_->capacity; });
    if (state_->pump_gone) return false;
    state_->queue.emplace_back(std::move(chunk));
    ++state_->chunks;
    lock.unlock();
    state_->pump_wake.notify_one();
    return true;
}

// Does not wait for room, so a kill or credits get through even when chunks fill the channel.
bool PumpChannels::ControlSender::send(Control message) {
    if (!state_) return false;
    {
        std::lock_guard lock(state_->mu);
        if (state_->pump_gone) return false;
        try {
            state_->queue.emplace_back(std::move(message));
        } catch (const std::bad_alloc&) {
            // A failed emplace_back leaves the queue and the message as they were.
            state_->hold(message);
        }
    }
    state_->pump_wake.notify_one();
    return true;
}

PumpChannels::Receiver::~Receiver() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mu);
        // Set under the lock so that a sender either sees it before queueing or has its message
        // cleared here. Senders blocked on `room` are then woken and return false.
        state_->pump_gone = true;
        state_->queue.clear();
        state_->chunks = 0;
        state_->unqueued = {};
    }
    state_->room.notify_all();
}

// Tries held messages, then the queue, then closed sides, then the deadline. A side is thus
// reported closed only after its queued messages are taken. Once told of a closed side, the caller
// must pass false for it, or every further call would return at once with the same answer.
PumpChannels::Receiver::Got PumpChannels::Receiver::wait(Clock::time_point deadline, bool chunks,
                                                         bool control) {
    using Kind = Got::Kind;
    std::unique_lock lock(state_->mu);
    for (;;) {
        if (auto held = state_->take_unqueued()) return Got{Kind::control, {}, std::move(*held)};
        // Chunks that are not wanted now stay queued; control messages pass them.
        auto next = state_->queue.begin();
        if (!chunks)
            next = std::find_if(next, state_->queue.end(),
                                [](const auto& m) { return std::holds_alternative<Control>(m); });
        if (next != state_->queue.end()) {
            auto message = std::move(*next);
            state_->queue.erase(next);
            if (auto* c = std::get_if<Control>(&message))
                return Got{Kind::control, {}, std::move(*c)};
            // Tests the count before the decrement: with capacity 2, going from 2 to 1 wakes the
            // senders, going from 1 to 0 does not. That second take is silent, so notify_all is
            // needed; with notify_one a second waiting sender could sleep on despite free room.
            const bool was_full = state_->chunks-- >= state_->capacity;
            lock.unlock();
            if (was_full) state_->room.notify_all();
            return Got{Kind::chunk, std::move(std::get<Chunk>(message)), {}};
        }
        if (chunks && state_->chunk_senders == 0) return Got{Kind::chunks_closed, {}, {}};
        if (control && state_->control_senders == 0) return Got{Kind::control_closed, {}, {}};
        if (state_->pump_wake.wait_until(lock, deadline) == std::cv_status::timeout &&
            Clock::now() >= deadline)
            return Got{Kind::timeout, {}, {}};
    }
}

// Does not wait, and stops at a control message in front, so that it does not take output that
// arrived after it.
std::optional<Chunk> PumpChannels::Receiver::try_chunk() {
    std::unique_lock lock(state_->mu);
    if (state_->queue.empty() || !std::holds_alternative<Chunk>(state_->queue.front()))
        return std::nullopt;
    Chunk chunk = std::move(std::get<Chunk>(state_->queue.front()));
    state_->queue.pop_front();
    const bool was_full = state_->chunks-- >= state_->capacity;
    lock.unlock();
    if (was_full) state_->room.notify_all();
    return chunk;
}

namespace {

// Output not yet delivered, oldest first; consecutive text of one stream is merged.
struct Backlog {
    std::deque<Chunk> entries;
    std::size_t bytes = 0;
    std::uint64_t skipped = 0;
    // When the oldest undelivered batch began; it starts the batching delay and is reset once the
    // entries are empty.
    std::optional<Clock::time_point> since;

    bool pending() const { return !entries.empty() || skipped > 0; }

    // Memory of chunks merged or dropped goes back to `receiver`.
    void add(Chunk chunk, PumpChannels::Receiver& receiver) {
        if (!since) since = Clock::now();
        bytes += chunk.text.size();
        if (!entries.empty() && entries.back().stream == chunk.stream &&
            entries.back().text.size() + chunk.text.size() <= kMergeLimit) {
            entries.back().text.append(chunk.text);
            receiver.recycle(std::move(chunk.text));
        } else {
            entries.push_back(std::move(chunk));
        }
        // The newest entry is always kept, however large.
        while (entries.size() >= 2 && bytes > kBacklogLimit) {
            const std::size_t n = entries.front().text.size();
            bytes -= n;
            skipped += n;
            receiver.recycle(std::move(entries.front().text));
            entries.pop_front();
        }
    }

    void clear() { *this = Backlog(); }
};

}  // namespace

// The sum is formed in 64 bits so that it cannot wrap; acknowledgements beyond kCredits have no
// effect.
std::uint32_t add_credits(std::uint32_t credits, std::uint32_t count) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t(credits) + count, kCredits));
}

RunEvent run_output_loop(PumpChannels::Receiver& receiver, OutputPolicy& policy) {
    using Kind = PumpChannels::Receiver::Got::Kind;
    OutputState state;
    for (;;) {
        const auto wait = policy.next(state);
        if (!wait) break;
        auto got = receiver.wait(wait->deadline, wait->chunks, state.control_open);
        switch (got.kind) {
            case Kind::timeout:
                break;
            case Kind::chunk:
                policy.on_chunk(state, std::move(got.chunk));
                break;
            case Kind::chunks_closed:
                // Clearing the flag lets the policy stop asking for chunks; otherwise wait would
                // report the closed side again immediately.
                state.output_open = false;
                break;
            case Kind::control_closed:
                state.control_open = false;
                if (!policy.on_control_closed(state))
                    return state.exit ? *state.exit
                                      : RunEvent::exit_with(std::nullopt, std::nullopt, 0);
                break;
            case Kind::control:
                std::visit(
                    [&](auto& m) {
                        using M = std::decay_t<decltype(m)>;
                        if constexpr (std::is_same_v<M, AckMessage>) {
                            state.credits = add_credits(state.credits, m.count);
                        } else if constexpr (std::is_same_v<M, KillMessage>) {
                            // Set before the policy is called, so on_kill already sees the stopped
                            // state. The loop goes on, as the exit may still be to come.
                            state.stopped = true;
                            policy.on_kill(state);
                        } else {
                            state.exit = std::move(m.event);
                            // Keeps the time of the first exit, so a repeated one cannot extend
                            // the drain.
                            if (!state.exit_at) state.exit_at = Clock::now();
                        }
                    },
                    *got.control);
                break;
        }
    }
    return state.exit ? *state.exit : RunEvent::exit_with(std::nullopt, std::nullopt, 0);
}

namespace {

// Batches output into events of up to kMergeLimit, delivers them while credits last, notes what
// a full backlog drops, and after the exit delivers what is left within the drain limit.
class RunOutput final : public OutputPolicy {
  public:
    RunOutput(PumpChannels::Receiver& receiver, const EventSink& sink,
              std::chrono::milliseconds drain_after_exit)
        : receiver_(receiver), sink_(sink), drain_after_exit_(drain_after_exit) {}

    std::optional<Wait> next(OutputState& s) override {
        auto now = Clock::now();
        if (s.exit_at && s.output_open && now - *s.exit_at >= drain_after_exit_) {
            // Something else holds the output open; the run is over all the same, and what
            // is left is delivered within the drain limit counted from the exit.
            s.output_open = false;
            finishing_since_ = s.exit_at;
        }
        // A kill alone does not finish the run; the exit must be known too. After a kill the exit
        // is enough, even with the output still open.
        const bool finishing = s.exit && (!s.output_open || s.stopped);
        if (s.credits > 0 && backlog_.pending() &&
            (backlog_.bytes >= kMergeLimit || finishing ||
             (backlog_.since && now - *backlog_.since >= kBatchDelay))) {
            deliver(s);
            // The sink may have taken time, and the deadlines below must count from the present.
            now = Clock::now();
        }

        Clock::time_point deadline;
        if (finishing) {
            if (!finishing_since_) finishing_since_ = now;
            // What cannot be delivered within the drain limit is given up without notice.
            if (!backlog_.pending() || now - *finishing_since_ >= kDrainLimit) return std::nullopt;
            deadline = *finishing_since_ + kDrainLimit;
        } else if (s.credits == 0 || !backlog_.pending()) {
            // Only a message can change anything here, so the hour is just a distant wake-up after
            // which the state is looked at again.
            deadline = now + std::chrono::hours(1);
        } else {
            deadline = backlog_.since ? *backlog_.since + kBatchDelay : now;
        }
        // Wakes in time for the drain check at the top, even if no message arrives.
        if (s.exit_at && s.output_open)
            deadline = std::min(deadline, *s.exit_at + drain_after_exit_);
        // Chunks are taken even at zero credits, so the program keeps running while the backlog
        // limit bounds memory by dropping old output.
        return Wait{deadline, s.output_open};
    }

    // After a stop chunks are still taken and thrown away, which keeps senders from blocking on a
    // full channel.
    void on_chunk(OutputState& s, Chunk chunk) override {
        if (!s.stopped)
            backlog_.add(std::move(chunk), receiver_);
        else
            receiver_.recycle(std::move(chunk.text));
    }

    void on_kill(OutputState&) override { backlog_.clear(); }

    // The run's threads are gone: what is in the backlog is still delivered.
    bool on_control_closed(OutputState& s) override {
        // Together with the exit this makes next() finish. No more credits can arrive, so entries
        // beyond the remaining ones wait until the drain limit and are then given up.
        s.stopped = true;
        if (!s.exit) s.exit = RunEvent::exit_with(std::nullopt, std::nullopt, 0);
        return true;
    }

  private:
    // Requires at least one credit, since the skip notice spends one unchecked and the unsigned
    // count would wrap. The notice goes first because the dropped bytes are older than what
    // remains. With 2 credits, a skip and three entries, the notice and the first entry go out and
    // two entries stay.
    void deliver(OutputState& s) {
        if (backlog_.skipped > 0) {
            RunEvent e;
            e.type = RunEvent::Type::skipped;
            e.bytes = std::exchange(backlog_.skipped, 0);
            sink_(e);
            --s.credits;
        }
        while (s.credits > 0 && !backlog_.entries.empty()) {
            Chunk front = std::move(backlog_.entries.front());
            backlog_.entries.pop_front();
            backlog_.bytes -= front.text.size();
            RunEvent e;
            e.type = front.stream == Stream::out ? RunEvent::Type::stdout_text
                                                 : RunEvent::Type::stderr_text;
            e.text = std::move(front.text);
            sink_(e);
            // The buffer is reused from here on, so a sink that needs the text later must have
            // copied it.
            receiver_.recycle(std::move(e.text));
            --s.credits;
        }
        if (backlog_.entries.empty()) backlog_.since.reset();
    }

    // The receiver and sink are held by reference and must outlive this object; pump() ensures
    // that by keeping it on its stack for the length of the loop.
    PumpChannels::Receiver& receiver_;
    const EventSink& sink_;
    const std::chrono::milliseconds drain_after_exit_;
    Backlog backlog_;
    std::optional<Clock::time_point> finishing_since_;
};

}  // namespace

// Runs on the calling thread until the run is over and returns its exit event, with neither code
// nor signal if no exit was ever received.
RunEvent pump(PumpChannels::Receiver& receiver, const EventSink& sink,
              std::chrono::milliseconds drain_after_exit) {
    RunOutput output(receiver, sink, drain_after_exit);
    return run_output_loop(receiver, output);
}

}  // namespace vl::process
