/*
 * Opens, partly reads and saves text documents as real files and checks the text, the metadata and
 * the bytes on disk. Opening decodes a file to UTF-8, turns its line ends into LF unless mixed
 * ones are to be kept, and records in the metadata what was found; saving goes the other way, led
 * by a SaveTarget. Small tables pin down the rules, then files of many megabytes compare the
 * threaded reads with the plain result. An opened text sits either in `text` or in `shared`, and
 * starts after `headroom` bytes that a reader must skip.
 */
#include "core/file_io.hpp"
#include "core/text/doc_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

namespace doc_io_test {
namespace {

using namespace vl;
using namespace vl::doc_io;

// Each test gets a new fixture object and so a new directory, which TearDown removes with whatever
// the test left in it.
class DocIo : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array. The result
        // points into it and is copied into dir_ before the array goes away.
        char tmpl[] = "/tmp/vl-docio-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Using a name again replaces the old content. The temporary stream closes at the end of its
    // statement, so the bytes are in the file before the path is returned.
    std::string file(const std::string& name, const std::string& bytes) {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Reads the bytes without the code under test. A file that cannot be opened gives an empty
    // string, the same as an empty file.
    static std::string slurp(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    std::string dir_;
};

// The JSON must hold valid options, as the result is used unchecked; tests of refused options call
// from_json themselves.
OpenOptions options(const char* json) {
    return *OpenOptions::from_json(nlohmann::json::parse(json));
}

TEST_F(DocIo, OpenOutcomes) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* options;
        std::string text;
        nlohmann::json meta;  // the keys to check
    };
    // The most frequent line end wins: three CR LF against one LF give crlf, and so does a
    // three-way tie. Endings are kept only when they are really mixed, so a file with CR LF alone
    // is normalised even under preserveMixedEol. Strings with a NUL carry their length, since a
    // plain literal would stop at it, and some literals are split so that a hex escape does not
    // swallow the letter after it.
    const Case cases[] = {
        {"empty",
         "",
         "{}",
         "",
         {{"encoding", "utf-8"},
          {"detectedBy", "empty"},
          {"eol", "lf"},
          {"mixedEol", false},
          {"eolStats", {{"crlf", 0}, {"lf", 0}, {"cr", 0}}}}},
        {"empty with default", "", R"({"defaultEol": "crlf"})", "", {{"eol", "crlf"}}},
        {"mixed normalised",
         "a\r\nb\r\nc\r\nd\n",
         "{}",
         "a\nb\nc\nd\n",
         {{"eol", "crlf"},
          {"mixedEol", true},
          {"eolPreserved", false},
          {"eolStats", {{"crlf", 3}, {"lf", 1}, {"cr", 0}}}}},
        {"mixed preserved",
         "a\r\nb\r\nc\r\nd\n",
         R"({"preserveMixedEol": true})",
         "a\r\nb\r\nc\r\nd\n",
         {{"eolPreserved", true}}},
        {"crlf only normalised",
         "a\r\nb\r\n",
         R"({"preserveMixedEol": true})",
         "a\nb\n",
         {{"eol", "crlf"}, {"eolPreserved", false}}},
        {"three-way tie", "a\r\nb\nc\r", "{}", "a\nb\nc\n", {{"eol", "crlf"}}},
        {"forced utf-8 strips its mark",
         "\xEF\xBB\xBFhi",
         R"({"encoding": "utf-8"})",
         "hi",
         {{"bom", true}, {"detectedBy", "override"}}},
        {"forced 1252 keeps the bytes",
         "\xEF\xBB\xBFhi",
         R"({"encoding": "windows-1252"})",
         "\u00EF\u00BB\u00BFhi",
         {{"bom", false}, {"encoding", "windows-1252"}}},
        {"forced utf-16le ignores the BE mark",
         std::string("\xFE\xFF"
                     "a\0",
                     4),
         R"({"encoding": "utf-16le"})",
         "\uFFFEa",
         {{"bom", false}}},
        {"forced latin1 resolves",
         "\xE9",
         R"({"encoding": " Latin1 "})",
         "\u00E9",
         {{"encoding", "iso-8859-1"}}},
        {"detected utf-16 bom",
         std::string("\xFF\xFEh\0\r\0\n\0", 8),
         "{}",
         "h\n",
         {{"encoding", "utf-16le"}, {"bom", true}, {"detectedBy", "bom"}, {"eol", "crlf"}}},
        {"binary keeps mixed endings",
         std::string("a\0\r\nb\n", 6),
         "{}",
         std::string("a\0\r\nb\n", 6),
         {{"binary", true},
          {"eolPreserved", true},
          {"encoding", "iso-8859-1"},
          {"detectedBy", "binary"}}},
        {"binary crlf only is normalised",
         std::string("a\0\r\nb\r\n", 7),
         "{}",
         std::string("a\0\nb\n", 5),
         {{"binary", true}, {"eolPreserved", false}}},
        {"forced with NUL keeps mixed",
         std::string("a\0\r\nb\n", 6),
         R"({"encoding": "windows-1252"})",
         std::string("a\0\r\nb\n", 6),
         {{"eolPreserved", true}, {"binary", false}}},
        {"lossy utf-8", "ok \xFF", R"({"encoding": "utf-8"})", "ok \uFFFD", {{"lossy", true}}},
        {"koi8-u forced", "\xAE", R"({"encoding": "koi8-u"})", "\u045E", {{"lossy", false}}},
    };
    for (const auto& c : cases) {
        auto doc = open_document(file("f.txt", c.bytes), options(c.options));
        ASSERT_TRUE(doc) << c.name << ": " << doc.error().message;
        EXPECT_EQ(doc->text, c.text) << c.name;
        auto meta = doc->meta.to_json();
        // Only the listed keys are compared. A key absent from the metadata is added here as null,
        // so it fails against the expected value instead of passing unseen.
        for (auto& [k, v] : c.meta.items()) EXPECT_EQ(meta[k], v) << c.name << " key " << k;
        // The size is that of the file, not of the text: the first mixed case has 11 bytes on disk
        // and 8 in its text.
        EXPECT_EQ(doc->stat.size, c.bytes.size()) << c.name;
    }
    // The forced UTF-16 encoding with the same NUL bytes normalises.
    auto u16 = open_document(file("g.txt", std::string("a\0\r\0\n\0b\0\n\0", 10)),
                             options(R"({"encoding": "utf-16le"})"));
    ASSERT_TRUE(u16);
    // Decoded, the file is a, CR, LF, b, LF: mixed endings, as in the windows-1252 case with a
    // NUL. Here each NUL is half of a UTF-16 unit and not a character of the text, so it is no
    // reason to keep the endings.
    EXPECT_EQ(u16->text, "a\nb\n");
}

TEST_F(DocIo, OpenRefusals) {
    auto p = file("ten.txt", "0123456789");
    // The limit is inclusive: ten bytes pass a maxSize of 10 and are refused at 9.
    EXPECT_TRUE(open_document(p, options(R"({"maxSize": 10})")));
    auto big = open_document(p, options(R"({"maxSize": 9})"));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), VlError(ErrorCode::tooLarge, "file is 10 bytes", p));

    auto folder = open_document(dir_, {});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), VlError(ErrorCode::isDirectory, "path is a directory", dir_));

    auto missing = open_document(dir_ + "/none", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::notFound);

    // A FIFO nobody writes to and an endless device are refused instead of hanging the reader.
    std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        // Both paths report a size of zero, so maxSize alone would let them through; it is the
        // file's type that must be checked.
        auto r = open_document(path, options(R"({"maxSize": 1024})"));
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error(), VlError(ErrorCode::invalidInput, "path is not a regular file", path));
    }

    auto unknown = open_document(p, options(R"({"encoding": "klingon"})"));
    ASSERT_FALSE(unknown);
    // This error carries no path, as the options are at fault and not the file.
    EXPECT_EQ(unknown.error(),
              VlError(ErrorCode::unsupportedEncoding, "unsupported encoding: klingon"));

    // A file nobody may write opens with its status saying so, and a save over it is refused
    // with the file left as it was.
    auto ro = file("ro.txt", "x");
    chmod(ro.c_str(), 0444);
    auto opened = open_document(ro, {});
    ASSERT_TRUE(opened);
    // These checks also run as root, whom the system lets write to a 0444 file, so the verdict has
    // to come from the mode bits and not from trying a write.
    EXPECT_TRUE(opened->stat.readonly);
    EXPECT_EQ(opened->stat.to_json()["readonly"], true);
    auto saved = save_document(ro, "y", SaveTarget{"utf-8", false, eol::Eol::lf, false, false});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, ErrorCode::permissionDenied);
    EXPECT_EQ(slurp(ro), "x");

    if (geteuid() != 0) {  // root reads everything
        auto locked = file("locked.txt", "x");
        chmod(locked.c_str(), 0);
        auto r = open_document(locked, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, ErrorCode::permissionDenied);
    }
}

// The start of a file in whole lines, by the rules of a whole open: its text leads the whole
// open's text and, where the start settles it, its verdicts are the same.
TEST_F(DocIo, HeadIsTheStartOfTheWholeOpenInWholeLines) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* options;
        std::size_t limit;
        std::string text;
        nlohmann::json meta;  // the keys to check
    };
    std::string latin;
    // Each line is 29 bytes long, so a limit of 40 holds one line and 11 bytes of the next, and a
    // single line comes back. The text goes on past 100 KiB so that the head's guess can be
    // compared with one made on a long file.
    while (latin.size() < (100 << 10))
        latin +=
            "caf\xE9 na\xEFve \xE0 la cr\xE8me br\xFBl\xE9"
            "e\n";
    // A CR as the last byte read settles nothing, as an LF may follow: `ab\r\ncd\r` gives only
    // `ab`. In the lone CR case the seventh byte is `e`, which proves the CR before it stands
    // alone, so `cd` is returned too. A limit of 7 in UTF-16 ends on half a unit, which is dropped
    // with its line. When the limit covers the whole file, the last line is kept even without a
    // line end.
    const Case cases[] = {
        {"cut inside a character", "ab\ncd\xC3\xA9\nef", "{}", 7, "ab\n", {{"encoding", "utf-8"}}},
        {"CR LF across the cut", "ab\r\ncd\r\nef", "{}", 7, "ab\n", {{"eol", "crlf"}}},
        {"lone CR ends", "ab\rcd\ref", "{}", 7, "ab\ncd\n", {{"eol", "cr"}}},
        {"no line ends in the start", "abcdefgh\nij", "{}", 4, "", {{"detectedBy", "ascii"}}},
        {"a short file is whole", "x\r\ny", "{}", 64, "x\ny", {{"eol", "crlf"}}},
        {"UTF-16 after a mark",
         std::string("\xFF\xFE"
                     "a\0\n\0b\0\n\0c\0",
                     12),
         "{}",
         7,
         "a\n",
         {{"encoding", "utf-16le"}, {"bom", true}}},
        {"mixed endings kept",
         "a\r\nb\nc\r\nd\n",
         R"({"preserveMixedEol": true})",
         7,
         "a\r\nb\n",
         {{"mixedEol", true}, {"eolPreserved", true}}},
        {"forced encoding",
         "\xE9\n\xE9\n",
         R"({"encoding": "windows-1252"})",
         3,
         "\xC3\xA9\n",
         {{"encoding", "windows-1252"}, {"detectedBy", "override"}}},
        {"guessed from the whole open's sample",
         latin,
         "{}",
         40,
         "caf\xC3\xA9 na\xC3\xAFve \xC3\xA0 la cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
         "e\n",
         {{"detectedBy", "guess"}}},
    };
    for (const auto& c : cases) {
        auto p = file("head.txt", c.bytes);
        // Both opens get the same file and options, so a difference between them can only come
        // from the limit.
        auto head = open_document_head(p, options(c.options), c.limit);
        ASSERT_TRUE(head) << c.name << ": " << head.error().message;
        auto whole = open_document(p, options(c.options));
        ASSERT_TRUE(whole) << c.name;
        EXPECT_EQ(head->text, c.text) << c.name;
        EXPECT_TRUE(whole->text.starts_with(head->text)) << c.name;
        EXPECT_EQ(head->meta.encoding, whole->meta.encoding) << c.name;
        // A head still reports the size of the whole file, not of the part it returns.
        EXPECT_EQ(head->stat.size, c.bytes.size()) << c.name;
        auto meta = head->meta.to_json();
        for (const auto& [key, value] : c.meta.items())
            EXPECT_EQ(meta[key], value) << c.name << " " << key;
    }

    // Its verdicts are the start's own: a file that is ASCII at its start but not UTF-8 later.
    auto later = file("later.txt", std::string(100 << 10, 'a') + "\n\xE9\xE9\n");
    // The first byte that is not ASCII is at offset 102,401, well past the 16 bytes asked for, so
    // the head settles on UTF-8 while the whole open meets the invalid bytes and cannot.
    auto head = open_document_head(later, {}, 16);
    auto whole = open_document(later, {});
    ASSERT_TRUE(head && whole);
    EXPECT_EQ(head->meta.encoding, "utf-8");
    EXPECT_NE(whole->meta.encoding, "utf-8");

    // The refusals of a whole open hold for a head too.
    auto limited = open_document_head(later, options(R"({"maxSize": 9})"), 16);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().code, ErrorCode::tooLarge);
    auto folder = open_document_head(dir_, {}, 16);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, ErrorCode::isDirectory);
}

TEST_F(DocIo, OptionsJsonErrorsNameTheStruct) {
    auto e = OpenOptions::from_json(nlohmann::json::parse("[]"));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message, "expected an object, got an empty array");
    // Null is accepted in place of an object, while an empty array is not.
    EXPECT_TRUE(OpenOptions::from_json(nullptr));
    // Values are matched by case: `crlf` is accepted in the cases above, `CRLF` is not.
    auto bad_eol = OpenOptions::from_json(nlohmann::json::parse(R"({"defaultEol": "CRLF"})"));
    ASSERT_FALSE(bad_eol);
    auto missing = SaveMeta::from_json(nlohmann::json::parse(R"({"path": "/x"})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "missing key `target`");
    // The line end has no default and must be given, unlike preserveEol and replaceUnmappable,
    // which the save cases leave out freely.
    auto no_eol =
        SaveTarget::from_json(nlohmann::json::parse(R"({"encoding": "utf-8", "bom": false})"));
    ASSERT_FALSE(no_eol);
    EXPECT_EQ(no_eol.error().message, "missing key `eol`");
}

TEST_F(DocIo, SaveOutcomes) {
    // As with options(), the JSON must be valid, since the result is used unchecked.
    auto target = [](const char* json) {
        return *SaveTarget::from_json(nlohmann::json::parse(json));
    };
    struct Case {
        const char* name;
        std::string text;
        const char* target;
        std::string bytes;
    };
    // With preserveEol the text's own endings are written and `eol` is ignored. A mark asked for
    // in windows-1252 is left out, so the file is the single byte 0xE9. The euro sign does not
    // exist in iso-8859-1 and becomes `?` only because replaceUnmappable allows it.
    const Case cases[] = {
        {"crlf", "a\nb", R"({"encoding": "utf-8", "bom": false, "eol": "crlf"})", "a\r\nb"},
        {"preserved", "a\nb\r\nc",
         R"({"encoding": "utf-8", "bom": false, "eol": "crlf", "preserveEol": true})", "a\nb\r\nc"},
        {"utf-16le bom", "a", R"({"encoding": "utf-16le", "bom": true, "eol": "lf"})",
         std::string("\xFF\xFE"
                     "a\0",
                     4)},
        {"no bom for 1252", "\u00E9", R"({"encoding": "windows-1252", "bom": true, "eol": "lf"})",
         "\xE9"},
        {"replaced", "\u20AC",
         R"({"encoding": "iso-8859-1", "bom": false, "eol": "lf", "replaceUnmappable": true})",
         "?"},
    };
    for (const auto& c : cases) {
        std::string p = dir_ + "/out.txt";
        auto r = save_document(p, c.text, target(c.target));
        ASSERT_TRUE(r) << c.name;
        // A save has two layers of result: `r` is false on an error, while saved() is false when
        // the call worked but the text could not be expressed in the encoding, and the value then
        // holds the place instead of a FileStat.
        ASSERT_TRUE(r->saved()) << c.name;
        EXPECT_EQ(slurp(p), c.bytes) << c.name;
        EXPECT_EQ(std::get<FileStat>(r->value).size, c.bytes.size()) << c.name;
    }

    // Unmappable: nothing is written; positions are in the LF text even when saving with CR.
    auto p = file("keep.txt", "original");
    auto r = save_document(p, "ab\nxy\u20ACz\u20AC",
                           target(R"({"encoding": "iso-8859-1", "bom": false, "eol": "cr"})"));
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->saved());
    EXPECT_EQ(
        r->to_json(),
        nlohmann::json::parse(
            R"({"kind":"unmappable","unmappable":{"line":2,"column":3,"ch":"€","count":2}})"));
    EXPECT_EQ(slurp(p), "original");

    auto unknown =
        save_document(p, "x", target(R"({"encoding": "nope", "bom": false, "eol": "lf"})"));
    // An unknown encoding is an error, not an unmappable outcome, and it too leaves the file
    // alone.
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, ErrorCode::unsupportedEncoding);
    EXPECT_EQ(slurp(p), "original");

    // A new file gets 0666 less the umask.
    mode_t old = umask(022);
    std::string fresh = dir_ + "/fresh.txt";
    ASSERT_TRUE(
        save_document(fresh, "x", target(R"({"encoding": "utf-8", "bom": false, "eol": "lf"})")));
    // The mask belongs to the whole process and would otherwise carry over into later tests.
    umask(old);
    struct stat st {};
    stat(fresh.c_str(), &st);
    // 0666 without the bits of 022 is 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A large file is read by several threads, each into its own part: the parts' borders fall
// inside multi-byte characters and between CR and LF, and the text, its counts and its end
// come out as from one reader.
TEST_F(DocIo, LargeFilesReadInPartsComeOutWhole) {
    const std::string unit = "\xC3\xA9\r\nab\xE2\x82\xAC\n";  // 11 bytes: no border is aligned
    std::string bytes;
    bytes.reserve((40u << 20) + unit.size());
    while (bytes.size() < (40u << 20)) bytes += unit;
    bytes += "end";
    std::string want;
    // The expected text is built byte by byte: a CR is dropped only when an LF follows, which
    // turns each CR LF into one LF.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) want += bytes[i];
    auto p = file("large.txt", bytes);

    // The raw read is checked first, so that if it passes, a wrong text below points to the
    // decoding and not to the reading.
    auto raw = file_io::read_all(p);
    ASSERT_TRUE(raw);
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 40 MiB.
    EXPECT_TRUE(*raw == bytes);

    auto doc = open_document(p, options("{}"), 64);
    ASSERT_TRUE(doc);
    // The third argument asked for room before the text, so the comparison starts after the
    // headroom the document reports.
    EXPECT_TRUE(std::string_view(doc->text).substr(doc->headroom) == want);
    // Each unit holds one CR LF and one LF, so both counts equal the number of units; the 3 takes
    // off the closing `end`, which has no line end.
    const std::uint64_t lines = (bytes.size() - 3) / unit.size();
    EXPECT_EQ(doc->meta.to_json()["eolStats"],
              nlohmann::json({{"crlf", lines}, {"lf", lines}, {"cr", 0}}));
    EXPECT_EQ(doc->meta.encoding, "utf-8");
}

// A text of several conversion pieces is written whole: borders fall inside lines, between CR
// and LF already in the text, and inside multi-byte characters.
TEST_F(DocIo, SaveConvertsLargeTextsExactly) {
    std::string text;
    std::string crlf;
    // The line length changes from one line to the next, from 5 to 65 bytes before the line end,
    // so line ends and multi-byte characters keep shifting against any fixed piece size.
    for (int i = 0; text.size() < (5u << 20) + 123; ++i) {
        std::string line = std::string(static_cast<std::size_t>(i % 61), 'a') + "é€";
        const bool has_cr = i % 11 == 0;
        text += line + (has_cr ? "\r\n" : "\n");
        // Saving treats the text as LF text: each LF becomes CR LF and a CR already there is kept
        // as it is, so a CR LF in the text comes out as CR CR LF.
        crlf += line + (has_cr ? "\r\r\n" : "\r\n");
    }
    // For CR only the LF bytes change, so a CR LF in the text becomes two CRs and the length stays
    // the same.
    std::string cr = text;
    for (char& c : cr)
        if (c == '\n') c = '\r';
    struct Case {
        const char* target;
        std::string bytes;
    } cases[] = {
        {R"({"encoding": "utf-8", "bom": false, "eol": "crlf"})", crlf},
        {R"({"encoding": "utf-8", "bom": true, "eol": "crlf"})", "\xEF\xBB\xBF" + crlf},
        {R"({"encoding": "utf-8", "bom": false, "eol": "cr"})", cr},
        {R"({"encoding": "utf-8", "bom": true, "eol": "lf"})", "\xEF\xBB\xBF" + text},
    };
    std::string p = file("big.txt", "old");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = save_document(p, text, *SaveTarget::from_json(nlohmann::json::parse(c.target)));
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->saved());
        // The reported size includes the three bytes of the UTF-8 mark where one is asked for.
        EXPECT_EQ(std::get<FileStat>(r->value).size, c.bytes.size());
        EXPECT_TRUE(slurp(p) == c.bytes);
    }
}

// A file read into shared memory comes out as the usual open makes it: same text, same meta.
// The shared read goes in 256 KiB stretches taken in turn by a few threads: the cases put CR LF
// pairs, multi-byte characters and invalid bytes on stretch borders, near and far apart, and
// leave a last stretch empty. A file that is not UTF-8 as a whole is read as usual.
TEST_F(DocIo, SharedOpenMatchesTheUsualOpen) {
    // The offsets in the cases are worked out from these sizes. One part is 32 stretches, so a
    // part border is also a stretch border. If the reader's sizes changed, the test could still
    // pass while no longer putting anything on a border.
    constexpr std::size_t kStretch = 256 << 10, kPart = 8 << 20;
    // The size is exact, so the last line may be cut: `plain\r\n` repeated to 512 KiB ends in
    // `pl`.
    auto filled = [](std::size_t size, std::string_view line) {
        std::string s;
        s.reserve(size + line.size());
        while (s.size() < size) s += line;
        s.resize(size);
        return s;
    };
    // Writes over bytes already there (copying, not replace(): g++ 12 warns wrongly on that).
    auto at = [](std::string s, std::size_t pos, std::string_view put) {
        // The length does not change, so `put` must fit between `pos` and the end. The cases on
        // `lf` use this to the last byte: two bytes at kStretch - 2 end exactly with the string.
        std::ranges::copy(put, s.begin() + static_cast<std::ptrdiff_t>(pos));
        return s;
    };
    // Lines of 64 bytes with a character in the middle: the borders fall on ASCII, so the
    // cases below can put what they test there without cutting a character by chance.
    const std::string ascii(30, 'a');
    const std::string big = filled(4 * kPart, ascii + "é" + ascii + "\r\n");
    const std::string lf = filled(kStretch, ascii + "à" + ascii + "b\n");
    // Each case's bytes are made when it comes up, so only one case is in memory at a time.
    using Bytes = std::function<std::string()>;
    // `shared` says whether the text is expected in shared memory. It is false for the cases whose
    // bytes are not valid UTF-8, which must come back through the usual read instead.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* options = "{}";
        bool shared = true;
    };
    // A pair written at kStretch - 1 has its CR as the last byte of one stretch and its LF as the
    // first of the next, so neither thread sees both. Four continuation bytes in a row matter
    // because a UTF-8 character has at most three: the start of a character cannot be found by
    // stepping over three bytes at a border.
    const Case cases[] = {
        {"empty", [] { return std::string(); }},
        {"mark only", [] { return std::string("\xEF\xBB\xBF"); }},
        {"exactly one stretch", [&] { return lf; }},
        {"one stretch and a byte", [&] { return lf + "x"; }},
        {"CR LF across stretch and part borders",
         [&] { return at(at(big, kStretch - 1, "\r\n"), kPart - 1, "\r\n"); }},
        {"CR LF across a part border after a mark",
         [&] { return "\xEF\xBB\xBF" + at(big, kPart + 2, "\r\n").substr(3); }},
        {"lone CRs on borders and at the end",
         [&] { return at(at(big, kPart - 1, "\rx"), kStretch - 1, "\ry") + "\r"; }},
        {"characters across stretch and part borders",
         [&] {
             // The first euro sign has two bytes before its border and one after, the second has
             // one before and two after, and the four-byte character has three before and one
             // after.
             return at(at(at(big, kStretch - 2, "€"), kPart - 1, "€"), 2 * kPart - 3,
                       "\xF0\x9F\x98\x80");
         }},
        {"mixed endings kept", [&] { return at(big, 3 * kPart, "\n\n\r"); },
         R"({"preserveMixedEol": true})"},
        {"mixed endings normalised", [&] { return at(big, 3 * kPart, "\n\n\r"); }},
        {"ASCII as ANSI", [&] { return filled(2 * kStretch, "plain\r\n"); },
         R"({"detect": {"ansi": "windows-1252", "asciiAsAnsi": true}})"},
        {"forced UTF-8 with a NUL", [&] { return at(lf, 10, std::string_view("\0\r\n", 3)); },
         R"({"encoding": "utf-8"})"},
        {"invalid byte on a stretch border", [&] { return at(lf, kStretch - 1, "\xE9"); }, "{}",
         false},
        {"cut sequence at a stretch border", [&] { return at(lf, kStretch - 2, "\xE2\x82"); }, "{}",
         false},
        {"invalid byte on a part border", [&] { return at(big, 2 * kPart, "\xFF"); }, "{}", false},
        {"four continuation bytes on a part border",
         [&] { return at(big, kPart - 1, "x\x80\x80\x80\x80"); }, "{}", false},
        {"cut sequence at the end", [&] { return big + "\xE2\x82"; }, "{}", false},
        {"characters and CR LF on stretch borders after a mark",
         [&] {
             // The mark takes the place of the first three bytes, so the other offsets in the file
             // stay the same. Counted from the end of the mark, kStretch + 2 is byte kStretch - 1,
             // so the euro sign crosses a border of the text and not of the file.
             return "\xEF\xBB\xBF" +
                    at(at(lf + lf + lf, kStretch + 2, "€"), 2 * kStretch + 2, "\r\n").substr(3);
         }},
        {"only CRs", [&] { return filled(3 * kStretch + 5, std::string(63, 'c') + "\r"); }},
        {"a last stretch of one byte after a CR",
         [&] { return filled(2 * kStretch, "x\r") + "\n"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = file("shared.txt", c.bytes());
        const OpenOptions o = options(c.options);
        auto usual = open_document(p, o, 4096);
        // The fourth argument is the size from which shared memory is used; 0 makes even the empty
        // file take that way.
        auto shared = open_document(p, o, 4096, 0);
        ASSERT_TRUE(usual);
        ASSERT_TRUE(shared);
        ASSERT_FALSE(usual->shared);
        EXPECT_EQ(shared->shared != nullptr, c.shared);
        const std::string_view want = std::string_view(usual->text).substr(usual->headroom);
        // When the shared read gives up, the text is in `text` as usual, and it must still equal
        // the plain open's.
        const std::string_view got =
            shared->shared ? shared->shared->view() : std::string_view(shared->text);
        // substr throws when it starts past the end, so the length is checked first.
        ASSERT_GE(got.size(), shared->headroom);
        EXPECT_TRUE(got.substr(shared->headroom) == want)
            << got.size() - shared->headroom << " bytes against " << want.size();
        // The metadata must match as a whole, so line counts added up from several stretches have
        // to equal those of the usual open.
        EXPECT_EQ(shared->meta.to_json(), usual->meta.to_json());
        EXPECT_EQ(shared->stat.to_json(), usual->stat.to_json());
    }
}

// A file that grows while it is read: the shared read notices and the usual one reads on, so
// the text is always a start of what the file ends up holding, and its line counts are its own.
TEST_F(DocIo, SharedOpenOfAGrowingFile) {
    std::string lines;
    // Each line holds its own offset, so a stretch put in the wrong place changes the text and
    // cannot pass unnoticed.
    while (lines.size() < (20u << 20))
        lines += "ligne numéro " + std::to_string(lines.size()) + "\r\n";
    const std::string p = file("growing.txt", lines);
    std::atomic<bool> done = false;
    std::thread writer([&] {
        std::ofstream out(p, std::ios::binary | std::ios::app);
        const std::string more(64 << 10, 'z');
        // Adds at most 400 blocks of 64 KiB, about 25 MiB, and stops early once the reads are
        // over. The flush makes each block visible to the reader at once.
        for (int i = 0; i < 400 && !done; ++i) out << more << "\r\n" << std::flush;
    });
    std::vector<std::string> texts;
    for (int i = 0; i < 4; ++i) {
        auto doc = open_document(p, {}, 4096, 0);
        ASSERT_TRUE(doc);
        std::string text(doc->shared ? doc->shared->view() : std::string_view(doc->text));
        text.erase(0, doc->headroom);
        const auto breaks = doc->meta.eolStats;
        // Each CR LF, LF or CR has become one LF, so the LFs in the text must add up to the three
        // counts.
        EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(text, '\n')),
                  std::size_t(breaks.crlf) + breaks.lf + breaks.cr);
        texts.push_back(std::move(text));
    }
    done = true;
    writer.join();
    // Read after the join, when the file no longer changes. An open that stopped between a CR and
    // its LF ends in an LF made from the CR alone, which is still a start of this text.
    const std::string final_text = eol::normalize_to_lf(slurp(p));
    for (const auto& t : texts) EXPECT_TRUE(final_text.starts_with(t)) << t.size();
}

// A file rewritten in place, at the same size, while it is read: whichever read the open
// ends with, its line counts are those of the text it returns.
TEST_F(DocIo, SharedOpenOfAFileRewrittenInPlace) {
    std::string lines;
    while (lines.size() < (20u << 20))
        lines += "ligne numéro " + std::to_string(lines.size()) + "\r\n";
    std::string other = lines;
    // The size stays the same but each CR LF becomes two LFs, so the number of line ends doubles.
    // Counts taken from one version and text from the other would not agree.
    std::ranges::replace(other, '\r', '\n');
    const std::string p = file("rewritten.txt", lines);
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 0; i < 200 && !done; ++i) {
            // Opening for both reading and writing keeps the old content in place; for writing
            // alone, the file would be cut to zero first and its size would change.
            std::fstream out(p, std::ios::binary | std::ios::in | std::ios::out);
            out.write(i % 2 ? lines.data() : other.data(),
                      static_cast<std::streamsize>(lines.size()));
        }
    });
    for (int i = 0; i < 4; ++i) {
        auto doc = open_document(p, {}, 4096, 0);
        ASSERT_TRUE(doc);
        std::string_view text = doc->shared ? doc->shared->view() : std::string_view(doc->text);
        text.remove_prefix(doc->headroom);
        const auto breaks = doc->meta.eolStats;
        EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(text, '\n')),
                  std::size_t(breaks.crlf) + breaks.lf + breaks.cr);
        // Neither version may leave a CR behind, even when a read mixes bytes of both.
        EXPECT_EQ(text.find('\r'), std::string_view::npos);
    }
    done = true;
    writer.join();
}

// With no patience, a thread parks its text past the end whenever a stretch before its own is
// not placed yet, and the parked text is moved into place at the end: the result is the same.
TEST_F(DocIo, SharedOpenMovesParkedTextIntoPlace) {
    std::string crlf, mixed;
    // Characters of two, three and four bytes and a growing number in each line keep the borders
    // moving through the line, and a misplaced block shows.
    while (crlf.size() < (12u << 20))
        crlf += "ligne " + std::to_string(crlf.size()) + " – é€\xF0\x9F\x98\x80\r\n";
    mixed = crlf;
    // The insertion starts just after a CR LF past 5 MiB, so the file has exactly one lone LF and
    // one lone CR, far from its start: the endings look uniform until a thread reaches that place.
    mixed.insert(mixed.find("\r\n", 5u << 20) + 2, "lf\ncr\r");
    struct Case {
        const char* name;
        std::string bytes;
        const char* options = "{}";
    };
    const Case cases[] = {
        {"CR LF normalised", crlf},
        {"mixed endings kept", mixed, R"({"preserveMixedEol": true})"},
        {"only CRs", std::string(3u << 20, 'c') + std::string(1u << 20, '\r')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = file("parked.txt", c.bytes);
        const OpenOptions o = options(c.options);
        auto usual = open_document(p, o, 4096);
        ASSERT_TRUE(usual);
        const std::string_view want = std::string_view(usual->text).substr(usual->headroom);
        // How the threads overtake one another differs from run to run, so each file is read three
        // times.
        for (int round = 0; round < 3; ++round) {
            auto shared = open_document(p, o, 4096, 0, std::chrono::microseconds(0));
            ASSERT_TRUE(shared);
            // Parking must not end in the usual read: with no patience the text still has to
            // arrive in shared memory.
            ASSERT_TRUE(shared->shared);
            const std::string_view got = shared->shared->view().substr(shared->headroom);
            EXPECT_TRUE(got == want) << got.size() << " bytes against " << want.size();
            EXPECT_EQ(shared->meta.to_json(), usual->meta.to_json());
        }
    }
}

// The memory file is used from the size asked for on, and not below it.
TEST_F(DocIo, SharedOpenStartsAtItsThreshold) {
    const std::string text = "un\r\ndeux\r\n";
    const std::string p = file("threshold.txt", text);
    // The file has 10 bytes, so the thresholds are 9, 10 and 11, and only the last leaves it in
    // ordinary memory. The text and the counts must be the same on both sides.
    for (const std::uint64_t from : {text.size() - 1, text.size(), text.size() + 1}) {
        SCOPED_TRACE(from);
        auto doc = open_document(p, {}, 16, from);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->shared != nullptr, from <= text.size());
        std::string_view got = doc->shared ? doc->shared->view() : std::string_view(doc->text);
        EXPECT_EQ(got.substr(doc->headroom), "un\ndeux\n");
        EXPECT_EQ(doc->meta.eolStats.crlf, 2u);
    }
}

TEST_F(DocIo, EveryCatalogueEncodingSurvivesSaveAndOpen) {
    // Plain ASCII, so that each of the listed encodings can express it and the save cannot end as
    // unmappable.
    const std::string text = "line one\nline two: 0123 ?!\n";
    for (const char* id : {"utf-8", "utf-16le", "utf-16be", "windows-1252", "shift_jis",
                           "iso-2022-jp", "cp437", "gb18030", "big5", "euc-kr", "koi8-r"}) {
        std::string p = dir_ + "/rt.txt";
        SaveTarget t{id, false, eol::Eol::crlf, false, false};
        ASSERT_TRUE(save_document(p, text, t)) << id;
        OpenOptions o;
        // The encoding is named and not detected: no mark is written, and in many of these
        // encodings the bytes would be the same ASCII.
        o.encoding = id;
        auto doc = open_document(p, o);
        ASSERT_TRUE(doc) << id;
        EXPECT_EQ(doc->text, text) << id;
        // The text comes back with LF, so the CR LF written by the save shows only in the
        // metadata.
        EXPECT_EQ(doc->meta.eol, eol::Eol::crlf) << id;
    }
}

}  // namespace
}  // namespace doc_io_test
