// The output pump driven directly: everything a case needs is queued before the pump runs,
// so what it delivers depends on its rules, not on timing.

#include <gtest/gtest.h>

#include "app/services/process/pump.hpp"

namespace process_pump_test {
namespace {

using namespace vl::process;

struct Fixture {
    PumpChannels::Ends ends = PumpChannels::open();
    std::vector<RunEvent> events;

    void out(std::string text) { ASSERT_TRUE(ends.chunks.send({Stream::out, std::move(text)})); }
    void err(std::string text) { ASSERT_TRUE(ends.chunks.send({Stream::err, std::move(text)})); }
    void control(Control c) { ASSERT_TRUE(ends.control.send(std::move(c))); }
    void exit_code(int code) { control(ExitMessage{RunEvent::exit_with(code, std::nullopt, 5)}); }

    // Runs the pump with the readers gone; `on_event` may act as the front end would.
    RunEvent run(const std::function<void(std::size_t)>& on_event = {}) {
        ends.chunks.reset();
        return pump(ends.receiver, [&](const RunEvent& e) {
            events.push_back(e);
            if (on_event) on_event(events.size());
        });
    }
};

std::string texts(const std::vector<RunEvent>& events) {
    std::string all;
    for (const auto& e : events)
        all += (e.type == RunEvent::Type::stderr_text ? "E:" : "O:") + e.text + ";";
    return all;
}

TEST(RunPump, KeepsStreamsApartAndInOrder) {
    Fixture f;
    f.out("a");
    f.out("b");
    f.err("c");
    f.out("d");
    f.exit_code(0);
    RunEvent last = f.run();
    EXPECT_EQ(last.code, 0);
    // Text of one stream that arrives together travels as one event; a change of stream
    // always starts a new one.
    EXPECT_EQ(texts(f.events), "O:ab;E:c;O:d;");
}

TEST(RunPump, NeverHasMoreThanEightEventsInFlight) {
    Fixture f;
    f.control(AckMessage{1000});  // credits are capped, not added up
    for (int i = 0; i < 12; ++i) i % 2 ? f.err("e") : f.out("o");
    f.exit_code(0);
    // The front end stops at the eighth event and asks to stop: with more than eight credits
    // the ninth would go out before the pump looks at its messages again.
    auto control = f.ends.control;
    RunEvent last = f.run([&](std::size_t n) {
        if (n == 8) control.send(KillMessage{});
    });
    EXPECT_EQ(f.events.size(), 8u);
    EXPECT_EQ(last.code, 0);
}

TEST(RunPump, AKillDiscardsWhatIsWaiting) {
    Fixture f;
    f.out("never shown");
    f.control(KillMessage{});
    f.exit_code(1);
    RunEvent last = f.run();
    EXPECT_TRUE(f.events.empty()) << texts(f.events);
    EXPECT_EQ(last.code, 1);
}

TEST(RunPump, ASkippedNoticeGoesAheadOfTheKeptOutput) {
    Fixture f;
    const std::string mib(1 << 20, 'x');
    for (int i = 0; i < 8; ++i) i % 2 ? f.err(mib) : f.out(mib);
    f.exit_code(0);
    // Out of credits after the eighth event, nine more mebibytes arrive in entries that cannot
    // merge; then the front end acknowledges. The oldest go, the newest always stays.
    auto more = f.ends.chunks;
    auto control = f.ends.control;
    f.run([&](std::size_t n) {
        if (n != 8) return;
        for (int i = 0; i < 9; ++i) more.send({i % 2 ? Stream::out : Stream::err, mib});
        more.reset();
        control.send(AckMessage{8});
    });
    ASSERT_EQ(f.events.size(), 8u + 1 + 4);
    EXPECT_EQ(f.events[8].type, RunEvent::Type::skipped);
    EXPECT_EQ(f.events[8].bytes, 5u << 20);
    for (std::size_t i = 9; i < f.events.size(); ++i) {
        EXPECT_EQ(f.events[i].text.size(), 1u << 20);
        // Oldest first: the kept entries are the last four sent, which alternate from stdout.
        EXPECT_EQ(f.events[i].type,
                  i % 2 ? RunEvent::Type::stdout_text : RunEvent::Type::stderr_text);
    }
}

TEST(RunPump, EndsWithoutAnExitWhenEveryControlSenderIsGone) {
    Fixture f;
    f.ends.control.reset();
    EXPECT_EQ(f.run().json(), R"({"type":"exit","code":null,"durationMs":0})");
}

TEST(RunPump, SendersLearnThatThePumpHasGone) {
    auto ends = PumpChannels::open();
    auto chunks = ends.chunks;
    { auto gone = std::move(ends.receiver); }
    EXPECT_FALSE(chunks.send({Stream::out, "x"}));
    EXPECT_FALSE(ends.control.send(AckMessage{1}));
}

}  // namespace
}  // namespace process_pump_test
