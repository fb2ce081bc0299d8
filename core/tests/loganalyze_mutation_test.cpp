// Mutated lines of every format through every parser: no crash, and (with the sanitizers) no
// read outside the line. Each line is copied into a buffer of exactly its size so that a read
// past its end is caught.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/loganalyze/formats.hpp"
#include "core/loganalyze/normalize.hpp"
#include "core/loganalyze/time.hpp"

namespace loganalyze_mutation_test {
namespace {

using namespace vl::loganalyze;

// Well-formed lines for the different parsers. Starting from valid input lets a mutated line get
// past the first checks and reach the later stages, such as escapes, nested brackets and
// durations.
const std::vector<std::string> kSeeds = {
    R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET /a?b=1 HTTP/1.0" 200 2326)",
    R"(10.0.0.1 - u [10/Oct/2000:13:55:36.5 +0200] "POST /x HTTP/1.1" 404 - "http://r/" "curl/8.0")",
    R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 1 "-" "ua \"q\"" 12 "web@docker" "http://b:80" 3ms)",
    R"(2024/01/15 10:00:00 [error] 1234#5678: *99 open() failed, client: 10.0.0.1, server: x, request: "GET /a HTTP/1.1")",
    "[Wed Oct 11 14:32:52.123456 2000] [core:error] [pid 35708:tid 4328636416] [client "
    "10.0.0.7:5000] File does not exist: /x",
    R"({"time":"2024-01-15T10:00:00.5+01:00","status":"404","Duration":1500000,"level":30,"msg":"caf\u00e9 x","ClientHost":"[::1]:80","n":{"a":[1,2.5e3,null,true]}})",
    "<13>Jan  5 09:07:03 host app[12]: ERROR boom",
    R"(<165>1 2003-10-11T22:14:15.003Z host app 1 ID47 [meta k="a]b" z="\""] message)",
    "2024-01-15T10:00:00.123Z INFO [main] app.core.Service - started "
    "550e8400-e29b-41d4-a716-446655440000 0xBEEF",
    "[2024-01-15 10:00:00] ERROR: failed for 10.0.0.1:5500 after 1.25s",
};

// Mostly the delimiters that the formats split on, plus bytes that upset text handling: a NUL, a
// byte that is not valid in UTF-8, and two that open a multi-byte character and so promise bytes
// that may not follow. The list has no terminating NUL of its own, so sizeof is exactly the number
// of choices.
constexpr char kSpecial[] = {'[',  ']',  '"',    '\\',   ':',    ' ', '<', '>',
                             '{',  '}',  '-',    '.',    '/',    ',', '#', '*',
                             '\t', '\0', '\xFF', '\xC3', '\xE2', '0', '9', 'T'};

// Applies one to four random edits to a copy of the seed. Later edits work on the result of
// earlier ones, so a cut can leave an empty string for the next round.
std::string mutate(const std::string& seed, std::mt19937& rng) {
    std::string s = seed;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < edits; ++i) {
        // The position may equal the size, which is valid for cutting and inserting but not for
        // indexing. The cases that replace or erase test for it and then leave the string as it
        // is.
        std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        char c = kSpecial[rng() % sizeof(kSpecial)];
        switch (rng() % 5) {
            case 0:
                s.resize(at);
                break;  // cut
            case 1:
                s.insert(at, 1, c);
                break;
            case 2:
                if (at < s.size()) s[at] = c;
                break;
            case 3:
                // Asks for one to three characters; erase stops at the end of the string when
                // fewer remain.
                if (at < s.size()) s.erase(at, 1 + rng() % 3);
                break;
            case 4:
                if (at < s.size()) s[at] = static_cast<char>(rng());
                break;
        }
    }
    return s;
}

// Every text field of a slice-based parser must lie inside the line (levels may be constants).
void expect_inside(const Entry& e, const char* begin, std::size_t size, const std::string& line) {
    auto inside = [&](const std::optional<std::string_view>& v) {
        if (!v) return;
        // An empty view that sits exactly at the end of the line passes, since its start and end
        // both equal begin + size.
        EXPECT_TRUE(v->data() >= begin && v->data() + v->size() <= begin + size) << line;
    };
    for (const auto* f : {&e.client, &e.method, &e.path, &e.referrer, &e.user_agent, &e.router,
                          &e.backend, &e.message})
        inside(*f);
}

// Runs the normalizers over the parsed fields and drops the results: the aim is to make them read
// the bytes so that a bad view or a bad read shows up. The level is included here, though
// expect_inside leaves it out.
void touch(const Entry& e) {
    for (const auto* f : {&e.client, &e.method, &e.path, &e.referrer, &e.user_agent, &e.router,
                          &e.backend, &e.level, &e.message}) {
        if (!*f) continue;
        (void)normalize::normalize_message(**f);
        (void)normalize::is_bot(**f);
        (void)normalize::strip_query(**f);
        (void)normalize::canonical_level(**f);
    }
}

TEST(LogMutation, EveryParserSurvivesMutatedLines) {
    auto custom = compile_custom(
        R"~((?P<ip>\S+) \S+ \S+ \[(?P<time>[^\]]+)\] "(?P<request>[^"]*)" (?P<status>\S+) (?P<size>\S+)(?: "(?P<referrer>[^"]*)" "(?P<ua>[^"]*)")?)~");
    ASSERT_TRUE(custom);
    // A fixed seed gives the same sequence of mutations on each run, so a failing line can be
    // reproduced. The generator is shared by all seeds, so adding or reordering them changes the
    // later lines.
    std::mt19937 rng(20240115);
    for (const auto& seed : kSeeds) {
        for (int round = 0; round < 400; ++round) {
            // Round 0 runs the seed unchanged, so the valid form is covered too.
            std::string line = round == 0 ? seed : mutate(seed, rng);
            // An empty line still gets one byte, while the view keeps length 0. No terminator
            // follows the data, so a parser that looks for one reads past the buffer. The buffer
            // must live until the end of the round, because the entries below point into it.
            auto buf = std::make_unique<char[]>(line.size() ? line.size() : 1);
            std::memcpy(buf.get(), line.data(), line.size());
            std::string_view view(buf.get(), line.size());

            if (auto clf = parse_clf_line(view)) {
                expect_inside(clf->entry, buf.get(), line.size(), line);
                touch(clf->entry);
            }
            // Each line goes through every parser, not just the one for its own format, since
            // detection may try a parser on foreign text.
            std::optional<Entry> sliced[] = {parse_nginx_error(view), parse_syslog_line(view, 2024),
                                             parse_apache_error(view), parse_app(view),
                                             parse_custom(**custom, view)};
            for (const auto& e : sliced)
                if (e) {
                    expect_inside(*e, buf.get(), line.size(), line);
                    touch(*e);
                }
            if (auto e = parse_json(view)) touch(*e);
            // Starts the helpers at different offsets so that they also meet text that begins in
            // mid-field. A 20-byte line is read from 0, 7 and 14. The bound keeps cut within the
            // size, beyond which substr would throw.
            for (std::size_t cut = 0; cut <= view.size(); cut += 7) {
                auto part = view.substr(cut);
                (void)time::parse_any(part);
                (void)time::parse_iso(part, true);
                (void)time::parse_clf(part);
                (void)time::parse_ctime(part);
                (void)time::parse_syslog(part, 2024);
                (void)normalize::parse_duration_us(part, 1000);
                (void)normalize::normalize_message(part);
            }
            (void)resolve_format(LogFormat::auto_, TextSource{view}, 2024);
        }
    }
}

}  // namespace
}  // namespace loganalyze_mutation_test
