/*
 * Checks the parsers that turn one line of a server's folder listing into a RemoteEntry, or into
 * nothing when the line is no usable entry. Most tests are tables: each pairs an input with the
 * full expected result, and a loop parses the input and compares. Expected entries come from
 * row(), and a fixed "now" keeps dates without a year repeatable. The last test instead runs ls on
 * a real folder, parses its output and compares each row with lstat, so the tables and a live
 * listing check the same parser from two sides.
 */
#include "remote/listing.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>

#include <gtest/gtest.h>

#include "core/remote/path.hpp"
#include "core/tests/test_support.hpp"

namespace listing_test {
namespace {

using namespace vl::remote;

// 2024-06-15T12:00:00Z, so that year-less dates have a fixed year.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1718452800));
constexpr double kMar1Noon = 1709294400000.0;  // 2024-03-01T12:00:00Z

// Builds the expected entry for the tables. An empty mtime means that the parser must report no
// time at all, which is different from a time of 0.
RemoteEntry row(std::string name, std::string path, EntryKind kind, std::uint64_t size,
                std::optional<double> mtime, std::optional<std::uint32_t> mode = std::nullopt,
                std::optional<std::string> target = std::nullopt) {
    RemoteEntry e;
    e.name = std::move(name);
    e.path = std::move(path);
    e.kind = kind;
    e.size = size;
    e.mtimeMs = mtime;
    e.mode = mode;
    // The permission text is derived from the mode, so a table row can't give the two in
    // disagreement. A row without a mode keeps the default permissions, and the parser must then
    // leave them unset too.
    if (mode) e.permissions = permissions_string(*mode);
    e.linkTarget = std::move(target);
    return e;
}

TEST(ListLine, PosixAndDosLines) {
    // The special bits add up in the mode: "rwsr-sr-t" is 0755 plus 04000, 02000 and 01000, which
    // is 07755. Names keep their inner blanks, a trailing CR LF is dropped, and a byte that is not
    // UTF-8, such as \xFF in a link target, becomes U+FFFD. DOS sizes may hold commas. Lines that
    // describe no file or folder to show, such as the total, the dot entries and a device, give
    // nullopt, as do a day 32, an hour 24 or an empty name.
    const std::pair<std::string, std::optional<RemoteEntry>> cases[] = {
        {"drwxr-xr-x   2 ann staff     4096 Mar  1 12:00 docs",
         row("docs", "/pub/docs", EntryKind::dir, 4096, kMar1Noon, 0755)},
        {"lrwxrwxrwx 1 ann staff 4 Mar 1 12:00 latest -> next\r\n",
         row("latest", "/pub/latest", EntryKind::symlink, 4, kMar1Noon, 0777, "next")},
        {"lrwxrwxrwx 1 0 0 4 Mar 1 2024 bad -> \xFF",
         row("bad", "/pub/bad", EntryKind::symlink, 4, 1709251200000.0, 0777, "\xEF\xBF\xBD")},
        // Later in the year than now: last year's date.
        {"-rw-r--r-- 1 ann staff 12 Dec 24 10:00 xmas.txt",
         row("xmas.txt", "/pub/xmas.txt", EntryKind::file, 12, 1703412000000.0, 0644)},
        {"-rw-r--r-- 1 ann staff 12 Jun 16 08:00 tomorrow.txt",
         row("tomorrow.txt", "/pub/tomorrow.txt", EntryKind::file, 12, 1718524800000.0, 0644)},
        {"-rwsr-sr-t 1 0 0 5 Jan  1  2020 set ids",
         row("set ids", "/pub/set ids", EntryKind::file, 5, 1577836800000.0, 07755)},
        // Letters the listing accepts where the permission reader does not: no mode.
        {"-rwtr--r-- 1 0 0 5 Mar  1 12:00 odd",
         row("odd", "/pub/odd", EntryKind::file, 5, kMar1Noon)},
        {"-rw-r--r-- 1 0 0 5 Jul 20  1969 moon",
         row("moon", "/pub/moon", EntryKind::file, 5, {}, 0644)},
        {"-rw-r--r-- 1 0 0 5 Jan  1  1970 epoch",
         row("epoch", "/pub/epoch", EntryKind::file, 5, {}, 0644)},
        {"03-01-24  12:00PM       <DIR>          docs",
         row("docs", "/pub/docs", EntryKind::dir, 0, kMar1Noon)},
        {"03-01-24  09:05AM            1,234,567 report final.txt",
         row("report final.txt", "/pub/report final.txt", EntryKind::file, 1234567,
             1709283900000.0)},
        {"12-31-99 12:00 am 5 old.txt",
         row("old.txt", "/pub/old.txt", EntryKind::file, 5, 946598400000.0)},
        {"total 12", std::nullopt},
        {"drwxr-xr-x 2 0 0 4096 Mar  1 12:00 .", std::nullopt},
        {"drwxr-xr-x 2 0 0 4096 Mar  1 12:00 ..", std::nullopt},
        {"03-01-24  12:00PM  <DIR>  ..", std::nullopt},
        {"crw-rw-rw- 1 0 0 1, 3 Mar  1 12:00 null", std::nullopt},
        {"-rw-r--r-- 1 0 0 5 Mar 32 12:00 bad-day", std::nullopt},
        {"-rw-r--r-- 1 0 0 5 Mar  1 24:00 bad-hour", std::nullopt},
        {"-rw-r--r-- 1 0 0 5 Mar  1 12:00 ", std::nullopt},
        {"13-01-24  12:00PM  5 bad-month", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, want] : cases)
        EXPECT_EQ(parse_list_line("/pub", line, kNow), want) << line;
}

// A hostile server's names must not give paths outside the listed folder.
TEST(ListLine, HostileNamesAreRejected) {
    // The length 3 is needed for the last name: built from the plain literal, the string would end
    // at the NUL and be "a", a valid name.
    const std::string names[] = {"../x", "/x", "a/b", "..", std::string("a\0b", 3)};
    for (const auto& name : names) {
        // Each name goes through all three formats, because each of them finds the name in its own
        // way and has to apply the same check.
        EXPECT_EQ(parse_list_line("/pub", "-rw-r--r-- 1 0 0 5 Mar  1 12:00 " + name, kNow),
                  std::nullopt)
            << name;
        EXPECT_EQ(parse_list_line("/pub", "03-01-24  12:00PM  <DIR>  " + name, kNow), std::nullopt)
            << name;
        EXPECT_EQ(parse_mlsd_line("/pub", "type=file; " + name), std::nullopt) << name;
    }
    // In a link line the name ends at the arrow, so "../up" is what gets rejected. An absolute
    // target alone is no reason: the table below accepts a link to /srv/data.
    EXPECT_EQ(parse_list_line("/pub", "lrwxrwxrwx 1 0 0 5 Mar  1 12:00 ../up -> /etc", kNow),
              std::nullopt);
}

// The folder is passed as "/d/", and the expected paths show that its final slash is not doubled.
TEST(MlsdLine, Facts) {
    // The name starts after the first blank and keeps later ones, even at its end. A bad value
    // drops only its own fact: "12a" or a size beyond 64 bits gives 0, and "modify=2024" gives no
    // time. Modes are octal and cut to twelve bits, so 104755 becomes 04755, and a later
    // unreadable mode clears an earlier good one. A missing type means a file. An empty fact is
    // skipped, but a fact without "=" rejects the line, as do the types cdir and pdir.
    const std::pair<std::string, std::optional<RemoteEntry>> cases[] = {
        {"type=file;size=1234;modify=20240301120000.5; report final.txt\r\n",
         row("report final.txt", "/d/report final.txt", EntryKind::file, 1234, 1709294400500.0)},
        {"Type=Dir;Size=0; docs", row("docs", "/d/docs", EntryKind::dir, 0, {})},
        {"type=OS.unix=slink:/srv/data; data",
         row("data", "/d/data", EntryKind::symlink, 0, {}, {}, "/srv/data")},
        {"type=OS.unix=symlink; l", row("l", "/d/l", EntryKind::symlink, 0, {})},
        {"type=OS.unix=slink:; l", row("l", "/d/l", EntryKind::symlink, 0, {})},
        {"type=device; dev", row("dev", "/d/dev", EntryKind::other, 0, {})},
        {"size=12a; f", row("f", "/d/f", EntryKind::file, 0, {})},
        {"size=+5; f", row("f", "/d/f", EntryKind::file, 5, {})},
        {"sizd=7;size=99999999999999999999; f", row("f", "/d/f", EntryKind::file, 0, {})},
        {"unix.mode=0755; f", row("f", "/d/f", EntryKind::file, 0, {}, 0755)},
        {"unix.mode=0o644; f", row("f", "/d/f", EntryKind::file, 0, {}, 0644)},
        {"unix.mode=0o0o7; f", row("f", "/d/f", EntryKind::file, 0, {}, 07)},
        {"unix.mode=104755; f", row("f", "/d/f", EntryKind::file, 0, {}, 04755)},
        {"unix.mode=+644; f", row("f", "/d/f", EntryKind::file, 0, {}, 0644)},
        {"unix.mode=755;unix.mode=8; f", row("f", "/d/f", EntryKind::file, 0, {})},
        {"unix.mode=-1; f", row("f", "/d/f", EntryKind::file, 0, {})},
        {"modify=2024; f", row("f", "/d/f", EntryKind::file, 0, {})},
        {"type=file;=x;;UNIX.owner=0; spaced  name ",
         row("spaced  name ", "/d/spaced  name ", EntryKind::file, 0, {})},
        {" empty-facts", row("empty-facts", "/d/empty-facts", EntryKind::file, 0, {})},
        {"type=cdir; .", std::nullopt},
        {"type=cdir; here", std::nullopt},
        {"type=pdir; up", std::nullopt},
        {"perm;type=file; f", std::nullopt},
        {"type=file;size=1", std::nullopt},  // no blank
        {"type=file; ", std::nullopt},       // empty name
    };
    for (const auto& [line, want] : cases) EXPECT_EQ(parse_mlsd_line("/d/", line), want) << line;
}

TEST(MlsdLine, OneFactByName) {
    // A fact that is present but empty gives "", while a missing one gives nullopt, so callers can
    // tell them apart. The whole fact name has to match: "uniqueness" does not count as "unique".
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"type=dir;unique=801g2a; sub\r\n", "801g2a"},
        {"Unique=AB;type=dir;UNIQUE=CD; sub", "CD"},  // any case; the later one counts
        {"type=dir;unique=; sub", ""},
        {"type=dir; unique=zz", std::nullopt},  // a name, not a fact
        {"type=dir;uniqueness=1; sub", std::nullopt},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(mlsd_fact(line, "unique"), expected) << line;
}

TEST(Mdtm, TimestampsAndDays) {
    // The text needs exactly 14 digits, with an optional fraction cut, not rounded, to
    // milliseconds: .9999 gives 999. Days are checked against 1 to 31 and not against the month,
    // so Feb 31 2024 becomes Mar 2. Second 60 is accepted and carries into the next minute, here
    // into Mar 1 2000, but 61 is rejected. Times before 1970 are negative.
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"19700101000000", 0.0},
        {"20000229235960", 951868800000.0},   // a leap second
        {"20240231000000", 1709337600000.0},  // runs on into March
        {"20240301120000.5", 1709294400500.0},
        {"20240301120000.9999", 1709294400999.0},
        {"20240301120000.", 1709294400000.0},
        {"20240301120000.abc", 1709294400000.0},
        {"19691231235959", -1000.0},
        {"2024030112000", std::nullopt},
        {"202403011200000", std::nullopt},
        {"20241301120000", std::nullopt},
        {"20240001120000", std::nullopt},
        {"20240300120000", std::nullopt},
        {"20240301240000", std::nullopt},
        {"20240301126000", std::nullopt},
        {"20240301120061", std::nullopt},
        {"2024030112000x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_mdtm(text), want) << text;

    // Day counts from 1970-01-01, negative before it. 1600, 2000 and 2400 are leap years although
    // they are full centuries, so they exercise the 400-year rule.
    const std::tuple<std::int64_t, unsigned, unsigned, std::int64_t> days[] = {
        {1970, 1, 1, 0},       {1969, 12, 31, -1},    {2000, 3, 1, 11017},
        {1600, 1, 1, -135140}, {2400, 2, 29, 157113},
    };
    for (const auto& [y, m, d, want] : days) EXPECT_EQ(days_from_civil(y, m, d), want) << y;
}

// The listing of a real folder by ls, read back and compared with what the file system says.
TEST(ListLine, ReadsRealLsOutput) {
    vl::testing::TempDir dir;
    vl::testing::write_file(dir / "a.txt", "hello");
    vl::testing::write_file(dir / "suid", "#!/bin/sh\n");
    // The mode is set explicitly, since the one a new file gets depends on the umask and has no
    // setuid bit.
    ASSERT_EQ(::chmod((dir / "suid").c_str(), 04755), 0);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0750), 0);
    ASSERT_EQ(::symlink("a.txt", (dir / "link").c_str()), 0);

    // The C locale gives English month names, and UTC makes the printed times comparable with
    // st_mtime. Without -a, ls leaves out the dot entries, so the total line is the only one to be
    // rejected.
    std::string command = "LC_ALL=C TZ=UTC ls -ln '" + dir.path() + "'";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    ASSERT_EQ(::pclose(p), 0) << out;

    std::map<std::string, RemoteEntry> rows;
    std::size_t start = 0, rejected = 0;
    while (start < out.size()) {
        std::size_t nl = out.find('\n', start);
        std::string line = out.substr(start, nl - start);
        start = nl + 1;
        // kNow is not passed here: the files were made just now, so their year-less dates must be
        // read against the real clock.
        if (auto e = parse_list_line("/srv", line)) {
            rows[e->name] = *e;
        } else {
            ++rejected;
            EXPECT_TRUE(line.starts_with("total ")) << line;
        }
    }
    EXPECT_EQ(rejected, 1u);
    // This has to stop the test, because the rows["..."] lookups below would insert an empty entry
    // for a missing name.
    ASSERT_EQ(rows.size(), 4u) << out;
    for (const auto& [name, e] : rows) {
        struct stat st {};
        // lstat describes the link itself, as ls -l does. Following it would compare the link's
        // row with the mode of a.txt.
        ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0);
        EXPECT_EQ(e.path, "/srv/" + name);
        EXPECT_EQ(e.size, static_cast<std::uint64_t>(st.st_size)) << name;
        // The mask drops the file type bits of st_mode, which the parser reports as the kind
        // instead.
        EXPECT_EQ(e.mode, st.st_mode & 07777) << name;
        EXPECT_EQ(e.permissions, permissions_string(st.st_mode & 07777)) << name;
        // ls shows whole minutes.
        EXPECT_EQ(e.mtimeMs, static_cast<double>(st.st_mtime / 60 * 60 * 1000)) << name;
    }
    EXPECT_EQ(rows["a.txt"].kind, EntryKind::file);
    EXPECT_EQ(rows["sub"].kind, EntryKind::dir);
    EXPECT_EQ(rows["link"].kind, EntryKind::symlink);
    EXPECT_EQ(rows["link"].linkTarget, "a.txt");
    // The small s stands for setuid and execute together, so 04755 reads as "rwsr-xr-x".
    EXPECT_EQ(rows["suid"].permissions, "rwsr-xr-x");
    EXPECT_EQ(rows["a.txt"].linkTarget, std::nullopt);
}

}  // namespace
}  // namespace listing_test
