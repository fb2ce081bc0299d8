// The back end's check of "plugin.json": the fields it requires, semantic versions, the files
// the manifest names, locale files and the version of an installed plugin.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store/manifest.hpp"
#include "core/tests/temp_tree.hpp"

namespace store_manifest_test {
namespace {

using namespace vl;
using nlohmann::json;
using store::Entry;

// Checks the way of a plugin.json from raw text to the files it names. Many cases take a fresh
// copy of good_manifest and change one field, so that a refusal can be traced to that field.
// parse_manifest and installed_version start from text, whereas referenced_files, check_references
// and read_locales take the parsed object, the last two with the package's entry list as well.
// Tests that read from disk build their files in a temporary folder of their own.
json good_manifest() {
    return json{{"id", "my.plugin-2"}, {"name", "Mine"},     {"publisher", "Me"},
                {"description", ""},   {"version", "1.2.3"}, {"engines", {{"vantorel", "^1.0.0"}}},
                {"apiVersion", 1}};
}

// Builds the error that parse_manifest and check_references are expected to return: invalidInput,
// with "package: " in front of the detail.
VlError package(std::string detail) {
    return {ErrorCode::invalidInput, "package: " + std::move(detail)};
}

// Makes file entries whose name in the archive and cleaned path are the same, numbered from 0 in
// the order given. A folder, or a name that differs from its path, has to be added by hand.
std::vector<Entry> files(std::initializer_list<const char*> paths) {
    std::vector<Entry> out;
    std::uint64_t i = 0;
    for (const char* p : paths) out.push_back({p, p, i++, false});
    return out;
}

TEST(StoreManifest, AcceptsAGoodManifestBehindByteOrderMarks) {
    const std::string text = good_manifest().dump();
    // No mark, one mark, and two marks followed by blanks and a line end must all be passed over
    // before the JSON starts.
    for (const std::string& prefix : {std::string(), std::string("\xEF\xBB\xBF"),
                                      std::string("\xEF\xBB\xBF\xEF\xBB\xBF  \n")}) {
        auto info = store::parse_manifest(prefix + text);
        ASSERT_TRUE(info) << info.error().message;
        EXPECT_EQ(info->id, "my.plugin-2");
        EXPECT_EQ(info->version, "1.2.3");
        EXPECT_EQ(info->manifest, good_manifest());
    }
}

TEST(StoreManifest, RefusalsInTheirOrder) {
    struct Case {
        std::string text;
        std::string detail;
    };
    // Each helper works on its own copy and returns text, so the cases cannot affect each other. A
    // nullptr value becomes a JSON null, which counts as a missing field.
    const auto with = [](const char* key, json value) {
        json m = good_manifest();
        m[key] = std::move(value);
        return m.dump();
    };
    const auto without = [](const char* key) {
        json m = good_manifest();
        m.erase(key);
        return m.dump();
    };
    // Puts the literal into the finished text, because a json value would not keep spellings such
    // as 1e0 for the parser to see. The search relies on dump() writing no blanks; if
    // good_manifest had another "apiVersion", find would fail and replace would throw.
    const auto api = [](const char* literal) {
        std::string m = good_manifest().dump();
        const std::string key = "\"apiVersion\":1";
        return m.replace(m.find(key), key.size(), std::string("\"apiVersion\":") + literal);
    };
    const std::string api_required = "plugin.json: \"apiVersion\" is required";
    // The limits are tried from just outside: an id of one character is too short and one of 81
    // too long. "apiVersion" must be written as a plain whole number without a sign, so 1.0, 1e0
    // and even -0 are refused although their values would do. 18446744073709551616 is 2 to the
    // power of 64, one more than 64 bits can hold.
    const Case cases[] = {
        {"[1]", "plugin.json must hold an object"},
        {"\"x\"", "plugin.json must hold an object"},
        {without("id"), "plugin.json: \"id\" is required"},
        {with("id", 7), "plugin.json: \"id\" is required"},
        {with("id", "a"), "plugin.json: \"a\" is not a plugin id"},
        {with("id", std::string(81, 'a')),
         "plugin.json: \"" + std::string(81, 'a') + "\" is not a plugin id"},
        {with("id", "My.Plugin"), "plugin.json: \"My.Plugin\" is not a plugin id"},
        {with("id", "a..b"), "plugin.json: \"a..b\" is not a plugin id"},
        {with("id", "-a"), "plugin.json: \"-a\" is not a plugin id"},
        {with("id", "a."), "plugin.json: \"a.\" is not a plugin id"},
        {with("name", "   "), "plugin.json: \"name\" is required"},
        {without("name"), "plugin.json: \"name\" is required"},
        {with("publisher", "\t"), "plugin.json: \"publisher\" is required"},
        {with("description", nullptr), "plugin.json: \"description\" is required"},
        {without("version"), "plugin.json: \"version\" is required"},
        {with("version", "1.0"), "plugin.json: \"1.0\" is not a semantic version"},
        {with("version", "01.0.0"), "plugin.json: \"01.0.0\" is not a semantic version"},
        {without("engines"), "plugin.json: \"engines.vantorel\" is required"},
        {with("engines", json::object()), "plugin.json: \"engines.vantorel\" is required"},
        {with("engines", {{"vantorel", " "}}), "plugin.json: \"engines.vantorel\" is required"},
        {with("engines", "1"), "plugin.json: \"engines.vantorel\" is required"},
        {without("apiVersion"), api_required},
        {api("1.0"), api_required},
        {api("1e0"), api_required},
        {api("-1"), api_required},
        {api("-0"), api_required},
        {api("1.5"), api_required},
        {api("\"1\""), api_required},
        {api("18446744073709551616"), api_required},
        {api("[1]"), api_required},
        // The last of two is the one that counts, as in the parsed object.
        {api("1,\"apiVersion\":1.0"), api_required},
    };
    for (const auto& c : cases) {
        auto r = store::parse_manifest(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), package(c.detail)) << c.text;
    }
    // The accepted end of the range: 0 and the largest unsigned 64-bit number both pass. The last
    // literal also adds an object "x" with an "apiVersion" of 1.5, which must not replace the 2 at
    // the top.
    for (const char* literal : {"0", "2", "18446744073709551615", "2,\"x\":{\"apiVersion\":1.5}"})
        EXPECT_TRUE(store::parse_manifest(api(literal))) << literal;
    // A nested "apiVersion" is not the manifest's.
    json nested = good_manifest();
    nested.erase("apiVersion");
    nested["x"] = {{"apiVersion", 1}};
    EXPECT_FALSE(store::parse_manifest(nested.dump()));
}

TEST(StoreManifest, InvalidJsonNamesTheReaderError) {
    // "{} {}" is a whole value with something after it, and a mark alone leaves nothing to read
    // once it is skipped.
    for (const char* text : {"", "{", "{} {}", "{\"id\":}", "\xEF\xBB\xBF"}) {
        auto r = store::parse_manifest(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().code, ErrorCode::invalidInput);
        // Only the beginning is compared, since the rest is the JSON reader's own wording.
        EXPECT_TRUE(r.error().message.starts_with("package: plugin.json is not valid JSON: "))
            << r.error().message;
    }
}

TEST(StoreManifest, SemanticVersions) {
    // Zeros in front are refused in the three main numbers but accepted in a pre-release part such
    // as "rc.01". A hyphen is an allowed character there too, so "1.0.0--" has the pre-release
    // "-".
    for (const char* v : {"0.0.0", "1.2.3", "10.20.30", "1.0.0-rc.01+build.7", "1.0.0-alpha-1",
                          "1.0.0+20240101", "1.0.0-0.3.7", "1.0.0--"})
        EXPECT_TRUE(store::is_semver(v)) << v;
    // Six characters and 94 more make 100, the longest version accepted; the list below adds one
    // "a" and expects a refusal.
    const std::string long_ok = "1.0.0-" + std::string(94, 'a');
    EXPECT_TRUE(store::is_semver(long_ok));
    for (const std::string& v :
         {std::string("1.0"), std::string("01.0.0"), std::string("1.01.0"), std::string("1.0.0-"),
          std::string("1.0.0+"), std::string("1.0.0-a..b"), std::string("1.0.0-a_b"),
          std::string("1.0.0.0"), std::string("v1.0.0"), std::string(""), std::string("1..0"),
          std::string("1.0.0+b+c"), long_ok + "a"})
        EXPECT_FALSE(store::is_semver(v)) << v;
}

TEST(StoreManifest, ReferencedFilesInTheirFixedOrder) {
    json m = good_manifest();
    m["icon"] = "icon.png";
    m["main"] = "dist/main.js";
    // Members of the wrong kind are passed over without an error but keep their place: 7 and
    // {"file": 3} give no reference, and "t3.json" is still reported as themes[3]. The locale "x"
    // is dropped because its value is not a string.
    m["contributes"] = {
        {"panels", json::array({{{"html", "p.html"}}})},
        {"themes", json::array({{{"file", "t0.json"}}, 7, {{"file", 3}}, {{"file", "t3.json"}}})},
        {"functionList", json::array({{{"parser", "f.xml"}}})},
        {"languages", json::array({{{"udl", "u.xml"}}})},
        {"locales", {{"fr", "l/fr.json"}, {"de", "l/de.json"}, {"x", 1}}},
    };
    // The order does not follow the manifest above, which names the icon before "main" and the
    // panels first. Locales come sorted by their code, so "de" stands before "fr".
    const std::vector<store::FileReference> expected = {
        {"main", "dist/main.js"},
        {"icon", "icon.png"},
        {"locales.de", "l/de.json"},
        {"locales.fr", "l/fr.json"},
        {"contributes.themes[0].file", "t0.json"},
        {"contributes.themes[3].file", "t3.json"},
        {"contributes.languages[0].udl", "u.xml"},
        {"contributes.functionList[0].parser", "f.xml"},
        {"contributes.panels[0].html", "p.html"},
    };
    EXPECT_EQ(store::referenced_files(m), expected);
    EXPECT_TRUE(store::referenced_files(good_manifest()).empty());
}

TEST(StoreManifest, ReferencesMustBeFilesOfThePackageExactly) {
    json m = good_manifest();
    m["main"] = "main.js";
    m["contributes"] = {{"themes", json::array({{{"file", "themes/dark.json"}}})}};
    // The theme is here only with a capital T, which must not satisfy the reference even on a file
    // system that ignores case.
    std::vector<Entry> entries = files({"plugin.json", "main.js", "Themes/dark.json"});
    EXPECT_EQ(store::check_references(m, entries).error(),
              package("contributes.themes[0].file: \"themes/dark.json\" is not in the package"));
    entries.push_back({"themes/dark.json/", "themes/dark.json", 9, true});
    EXPECT_FALSE(store::check_references(m, entries)) << "a folder is no file";
    // Nothing but the flag changes, so the success that follows shows that being a folder was the
    // only objection.
    entries.back().is_dir = false;
    EXPECT_TRUE(store::check_references(m, entries));

    // References are not cleaned up before the comparison: "./main.js" and "main.js/" are refused
    // although "main.js" is an entry. The third path has a carriage return and a quote, which the
    // message must show escaped.
    for (const char* path : {"./main.js", "main.js/", "a\r\"b"}) {
        m["main"] = path;
        EXPECT_EQ(
            store::check_references(m, entries).error(),
            package("main: \"" + store::escape_entry_name(path) + "\" is not in the package"));
    }
}

TEST(StoreManifest, LocalesEnglishFirstWithinTheBudget) {
    vl::testing::TempDir t;
    // Exactly 1 MiB, the most one locale file may hold: "de" has this size and is read, "big" is
    // one byte longer and is left out. The text is no JSON either, yet it is returned as it
    // stands.
    const std::string mib(1 << 20, 'x');
    t.write("p/l/en.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"en\":1}");
    t.write("p/l/de.json", mib);
    t.write("p/l/big.json", mib + "x");
    t.write("p/l/bad.json", "\xFF");
    t.write("p/l/aa.json", "{\"aa\":1}");
    t.write("p/outside.json", "{}");
    ::symlink((t / "p/l/aa.json").c_str(), (t / "p/l/link.json").c_str());
    json m = good_manifest();
    // Each locale that is left out has its own reason. "big" is too large, "bad" is not UTF-8,
    // "link" is a symbolic link even though its target is good, "gone" is an entry without a file,
    // "out" is a file without an entry, and "num" is not a string. None of them stops the others
    // from being read.
    m["contributes"]["locales"] = {
        {"aa", "l/aa.json"},        {"big", "l/big.json"},   {"bad", "l/bad.json"},
        {"de", "l/de.json"},        {"en", "l/en.json"},     {"link", "l/link.json"},
        {"gone", "l/missing.json"}, {"out", "outside.json"}, {"num", 5}};
    const auto entries = files({"l/aa.json", "l/big.json", "l/bad.json", "l/de.json", "l/en.json",
                                "l/link.json", "l/missing.json"});
    // The two byte-order marks in front of the English file are gone from its text.
    const store::Locales expected = {{"aa", "{\"aa\":1}"}, {"de", mib}, {"en", "{\"en\":1}"}};
    EXPECT_EQ(store::read_locales(m, entries, t / "p"), expected);
}

TEST(StoreManifest, LocalesOverTheTotalKeepEnglish) {
    vl::testing::TempDir t;
    // Three files of 1 MiB fill 3 MiB of the 4 MiB budget; "en" reads first whatever its key.
    const std::string mib(1 << 20, 'x');
    for (const char* code : {"a", "b", "c", "d", "en"}) t.write(std::string("p/") + code, mib);
    json m = good_manifest();
    // Each language code doubles as the name of its file.
    for (const char* code : {"a", "b", "c", "d", "en"}) m["contributes"]["locales"][code] = code;
    const auto got = store::read_locales(m, files({"a", "b", "c", "d", "en"}), t / "p");
    std::vector<std::string> codes;
    for (const auto& [code, text] : got) codes.push_back(code);
    // "en", "a", "b" and "c" add up to exactly 4 MiB, which is still allowed; "d" would be the
    // fifth and is dropped.
    EXPECT_EQ(codes, (std::vector<std::string>{"a", "b", "c", "en"}));
}

TEST(StoreManifest, InstalledVersion) {
    vl::testing::TempDir t;
    // A byte-order mark is skipped here too, and the version alone is enough: the other fields
    // parse_manifest insists on are absent.
    t.write("ok/plugin.json", "\xEF\xBB\xBF{\"version\":\"2.0.0-beta\"}");
    t.write("num/plugin.json", "{\"version\":2}");
    t.write("bad/plugin.json", "{");
    t.write("list/plugin.json", "[\"version\"]");
    t.write("latin1/plugin.json", "{\"version\":\"\xE9\"}");
    EXPECT_EQ(store::installed_version(t / "ok"), "2.0.0-beta");
    // No folder "none" was written. A missing manifest gives the same empty result as a broken
    // one, a version that is not a string or text that is not UTF-8.
    for (const char* folder : {"num", "bad", "list", "latin1", "none"})
        EXPECT_EQ(store::installed_version(t / folder), std::nullopt) << folder;
}

}  // namespace
}  // namespace store_manifest_test
