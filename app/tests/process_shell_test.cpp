// Turning a command line into a started program, decoding its output, and the event format.

#include <stdlib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/services/process/process_table.hpp"
#include "app/services/process/shell.hpp"
#include "app/services/process/utf8_decoder.hpp"
#include "core/tests/test_support.hpp"

namespace process_shell_test {
namespace {

using namespace vl;
using namespace vl::process;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    // The old value is copied into a string, because the pointer from getenv may stop being valid
    // once the variable is changed. If the variable was not set, old_ stays empty and the
    // destructor removes it again. A null `value` removes the variable for the test.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name has to outlive the object. The tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(RunPlaceholders, ExpandOnlyWellFormedNamesOfSetVariables) {
    ScopedEnv home("HOME", "/home/ann");
    ScopedEnv nested("A(B)", "nested");
    ScopedEnv loop("VL_LOOP", "$(SYS.HOME)");
    ScopedEnv empty("VL_EMPTY", "");
    ScopedEnv unset("VL_UNSET_HERE", nullptr);
    // A placeholder that names no set variable, or whose name is empty or holds a blank or a `$`,
    // stays as it was written. Parentheses inside a name are matched, so `$(SYS.A(B))` reads the
    // variable `A(B)`. Inserted text is not scanned again, as VL_LOOP shows. The last case gives
    // its length, 13, because a plain literal would end at the null byte; getenv would also stop
    // there and find HOME.
    const struct {
        std::string in, out;
    } cases[] = {
        {"echo $(SYS.HOME)", "echo /home/ann"},
        {"$(SYS.HOME)$(SYS.HOME)", "/home/ann/home/ann"},
        {"echo $(SYS.VL_UNSET_HERE)", "echo $(SYS.VL_UNSET_HERE)"},
        {"echo $(SYS.)x", "echo $(SYS.)x"},
        {"echo $(SYS.A B)", "echo $(SYS.A B)"},
        {"echo $(SYS.A$B)", "echo $(SYS.A$B)"},
        {"echo $(SYS.X", "echo $(SYS.X"},
        {"$(SYS.A(B))", "nested"},
        {"[$(SYS.VL_LOOP)]", "[$(SYS.HOME)]"},
        {"a$(SYS.VL_EMPTY)b", "ab"},
        // The unclosed one is kept and the scan goes on right after its opening.
        {"$(SYS.$(SYS.HOME)", "$(SYS./home/ann"},
        {std::string("$(SYS.HOME\0X)", 13), std::string("$(SYS.HOME\0X)", 13)},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_placeholders(c.in), c.out) << c.in;
}

TEST(RunShellWords, QuotesGroupWithoutEscapes) {
    // Quotes join with the text around them, so `a"b c"d` is one word, and an empty pair still
    // makes a word. The other kind of quote inside a quoted part is plain text, a backslash is
    // too, and an unclosed quote runs to the end. The last case separates words by U+3000, the
    // wide space.
    const struct {
        std::string in;
        std::vector<std::string> words;
    } cases[] = {
        {"bash -lc", {"bash", "-lc"}}, {"  a   b  ", {"a", "b"}},
        {"a\"b c\"d", {"ab cd"}},      {"\"\"", {""}},
        {"x '' y", {"x", "", "y"}},    {"'say \"hi\"' \"it's\"", {"say \"hi\"", "it's"}},
        {"C:\\a\\b", {"C:\\a\\b"}},    {"\"open end", {"open end"}},
        {"a\u3000b", {"a", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_words(c.in), c.words) << c.in;
}

TEST(RunShellInvocation, FollowsTheShellKind) {
    const std::string cmd = "echo 'a b'";
    const std::optional<std::string> none;
    // An explicit shell wins over the user's and is split into words. If it brings flags of its
    // own, the command is simply appended; otherwise the flag depends on the program. The last
    // field is true only for a bare `cmd`. A user shell is trimmed, and bash gets `-l` there but
    // not when named explicitly. An explicit `""` yields an empty program and does not fall back
    // to the user shell.
    const struct {
        std::optional<std::string> explicit_shell, user_shell;
        ShellInvocation expected;
    } cases[] = {
        {"bash -lc", none, {"bash", {"-lc", cmd}, false}},
        {"pwsh", none, {"pwsh", {"-Command", cmd}, false}},
        {"/opt/PowerShell.EXE", none, {"/opt/PowerShell.EXE", {"-Command", cmd}, false}},
        {"zsh", "/bin/bash", {"zsh", {"-c", cmd}, false}},
        {"cmd", none, {"cmd", {"/S", "/C", "\"" + cmd + "\""}, true}},
        {"cmd.exe /d /c", none, {"cmd.exe", {"/d", "/c", "\"" + cmd + "\""}, false}},
        {none, " /bin/tcsh ", {"/bin/tcsh", {"-c", cmd}, false}},
        {none, "/usr/bin/bash", {"/usr/bin/bash", {"-l", "-c", cmd}, false}},
        {none, none, {"/bin/sh", {"-c", cmd}, false}},
        {none, "  ", {"/bin/sh", {"-c", cmd}, false}},
        {"\"\"", "/bin/zsh", {"", {"-c", cmd}, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell_invocation(cmd, c.explicit_shell, c.user_shell, false), c.expected)
            << c.explicit_shell.value_or("-") << " / " << c.user_shell.value_or("-");
    // The stem is what selects the flags: the part after the last slash or backslash, in lower
    // case and without ".exe".
    EXPECT_EQ(program_stem("/usr/local/bin/PWSH"), "pwsh");
    EXPECT_EQ(program_stem("C:\\Windows\\CMD.EXE"), "cmd");
}

TEST(RunWorkingDir, MissingFolderIsAnErrorAndBlankMeansHome) {
    vl::testing::TempDir t;
    vl::testing::write_file(t / "file", "x");
    ScopedEnv home("HOME", t.path().c_str());

    EXPECT_EQ(working_dir(std::nullopt).value(), t.path());
    EXPECT_EQ(working_dir(" \t").value(), t.path());
    EXPECT_EQ(working_dir("  " + t.path() + "  ").value(), t.path());
    // Each path is passed with a blank in front, while the message and the path field hold it
    // without. A file in place of a folder gives the same error as nothing at all.
    for (const std::string& bad : {t / "file", t / "missing"}) {
        auto r = working_dir(" " + bad);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code, ErrorCode::notFound);
        EXPECT_EQ(r.error().message, "the working directory does not exist: " + bad);
        EXPECT_EQ(r.error().path, bad);
    }
    // A missing home folder is no error, unlike a missing folder that was asked for: the result is
    // a success without a directory. This object is destroyed before `home`, so the two old values
    // of HOME go back in the right order.
    ScopedEnv no_home("HOME", (t / "missing").c_str());
    EXPECT_EQ(working_dir(std::nullopt).value(), std::nullopt);
}

TEST(RunOutputDecoding, ReplacesMaximalSubpartsAndHoldsSplitCharacters) {
    // After E0 a byte of 80 cannot follow, so both are replaced on their own. ED A0 80 would
    // encode a surrogate, which UTF-8 forbids, and gives three replacements. F0 90 80 is a valid
    // beginning cut short, so the three bytes together give one. The result must not depend on
    // where the reads were split.
    const struct {
        std::vector<std::string> reads;
        std::string text;
    } cases[] = {
        {{"caf\xC3", "\xA9!"}, "caf\u00E9!"},
        {{"\xF0\x9F", "", "\x98", "\x80"}, "\U0001F600"},
        {{"\xFF"}, "\uFFFD"},
        {{"\xE0\x80"}, "\uFFFD\uFFFD"},
        {{"\xED\xA0\x80"}, "\uFFFD\uFFFD\uFFFD"},
        {{"\xF0\x90\x80"
          "A"},
         "\uFFFDA"},
        {{"\xF0\x90",
          "\x80"
          "A"},
         "\uFFFDA"},
        {{"\xC3"
          "A"},
         "\uFFFDA"},
        // Unfinished at the end of the output: one replacement from finish.
        {{"ok\xE2\x82"}, "ok\uFFFD"},
    };
    for (const auto& c : cases) {
        // A new decoder for every case, since it keeps unfinished bytes from one push to the next.
        Utf8Decoder d;
        std::string out;
        for (const auto& r : c.reads) out += d.push(r);
        out += d.finish();
        EXPECT_EQ(out, c.text) << ::testing::PrintToString(c.reads);
    }
    Utf8Decoder d;
    EXPECT_EQ(d.push("a\xE2\x82"), "a");  // the split character waits for the next read
    EXPECT_EQ(d.push("\xAC"), "\u20AC");
    EXPECT_EQ(d.finish(), "");
}

TEST(RunEvents, KeepTheirKeyOrderAndLeaveOutAnUnsetSignal) {
    RunEvent out;
    out.type = RunEvent::Type::stdout_text;
    out.text = "a\"b\\\n\x01\u00E9";
    RunEvent err = out;
    err.type = RunEvent::Type::stderr_text;
    err.text = "e";
    RunEvent skipped;
    skipped.type = RunEvent::Type::skipped;
    skipped.bytes = 6291456;
    EXPECT_EQ(out.json(), R"({"type":"stdout","text":"a\"b\\\n\u0001)"
                          "\u00E9\"}");
    EXPECT_EQ(err.json(), R"({"type":"stderr","text":"e"})");
    EXPECT_EQ(skipped.json(), R"({"type":"skipped","bytes":6291456})");
    // The arguments are code, signal and duration. `code` is written even when there is none, as
    // null, whereas `signal` disappears.
    EXPECT_EQ(RunEvent::exit_with(3, std::nullopt, 12).json(),
              R"({"type":"exit","code":3,"durationMs":12})");
    EXPECT_EQ(RunEvent::exit_with(std::nullopt, 9, 2001).json(),
              R"({"type":"exit","code":null,"signal":9,"durationMs":2001})");
    EXPECT_EQ(RunEvent::exit_with(std::nullopt, std::nullopt, 0).json(),
              R"({"type":"exit","code":null,"durationMs":0})");

    // Long texts take the block path: every byte value below 0x80 at every offset of a block,
    // around multi-byte characters, written as any JSON writer would.
    std::string mixed;
    // Round 0 steps through all 128 values one by one; later rounds take steps of up to 7. The run
    // of 0 to 16 filler characters and the two-byte character after each value keep moving the
    // next value to another offset.
    for (int round = 0; round < 40; ++round)
        for (int b = 0; b < 0x80; b += 1 + round % 7)
            mixed += static_cast<char>(b) + std::string(round % 17, 'x') + "\u00E9";
    out.text = mixed;
    EXPECT_EQ(out.json(), R"({"type":"stdout","text":)" + nlohmann::json(mixed).dump() + "}");

    const auto start = std::chrono::steady_clock::now();
    // In a wait status the exit code sits in the second byte, so 3 << 8 = 768 means code 3, and a
    // bare 9 means ended by signal 9. With no status at all, neither is known and the code is
    // null.
    EXPECT_EQ(exit_event(3 << 8, start).code, 3);
    EXPECT_EQ(exit_event(9, start).signal, 9);
    EXPECT_FALSE(exit_event(9, start).code.has_value());
    EXPECT_TRUE(exit_event(std::nullopt, start)
                    .json()
                    .starts_with(R"({"type":"exit","code":null,"durationMs":)"));
}

TEST(RunRequests, AreReadByFieldWithTheReadersWording) {
    // A null `cwd` reads like an absent one and the unknown key is ignored. `capture` has no
    // default, so leaving it out is an error, as is a command line that is not a string.
    auto ok = RunRequest::from_json(
        {{"commandLine", "ls"}, {"cwd", nullptr}, {"capture", true}, {"extra", 1}});
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->command_line, "ls");
    EXPECT_FALSE(ok->cwd.has_value());
    EXPECT_TRUE(ok->capture);
    EXPECT_EQ(RunRequest::from_json({{"commandLine", "ls"}}).error().message,
              "missing key `capture`");
    EXPECT_FALSE(RunRequest::from_json({{"commandLine", 1}, {"capture", true}}).has_value());
}

}  // namespace
}  // namespace process_shell_test
