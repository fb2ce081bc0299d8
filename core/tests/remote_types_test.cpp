/*
 * Fixes the JSON form of the remote connection types in both directions: sites, connect requests
 * and host keys are read, while host keys, connect outcomes, folder entries and transfer events
 * are written. Reading is checked by field values and exact error messages. Writing is checked
 * against the whole text, so key order, nulls and number formats count too. Most reading cases
 * start from `site_object`, a smallest valid site, and change one thing about it.
 */
#include "core/remote/types.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

namespace remote_types_test {
namespace {

using namespace vl::remote;
using nlohmann::json;

// Holds exactly the seven required keys. The optional ones stay out, so a test sees their defaults
// unless it adds them, and erasing any key here makes the record invalid.
json site_object() {
    return json{{"id", "s1"}, {"name", "Box"}, {"protocol", "sftp"}, {"host", "example.org"},
                {"port", 22}, {"user", "ann"}, {"auth", "agent"}};
}

TEST(RemoteSite, ObjectDefaultsAndOptionalFields) {
    auto s = RemoteSite::from_json(site_object());
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->id, "s1");
    EXPECT_EQ(s->protocol, RemoteProtocol::sftp);
    EXPECT_EQ(s->port, 22);
    EXPECT_EQ(s->auth, RemoteAuth::agent);
    // From here on the values are defaults, as the object names none of these keys.
    EXPECT_TRUE(s->passive);
    EXPECT_EQ(s->nameEncoding, "utf-8");
    EXPECT_FALSE(s->savePassword);
    EXPECT_EQ(s->keyPath, std::nullopt);

    json full = site_object();
    // Null is allowed for `keyPath` and means no path. The keys with a plain default, such as
    // `passive`, refuse null.
    full["keyPath"] = nullptr;
    full["initialDir"] = "docs/h\xEF\x9F\xBFme";  // the JSON text of the bytes "h\xFFme"
    full["passive"] = false;
    full["nameEncoding"] = "latin1";
    full["savePassword"] = true;
    full["protocol"] = "ftpsImplicit";
    // The highest port accepted; 65536 is refused in the host key test below.
    full["port"] = 65535;
    full["extra"] = {1, 2};  // other keys are ignored
    s = RemoteSite::from_json(full);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->keyPath, std::nullopt);
    EXPECT_EQ(s->initialDir, "docs/h\xFFme");
    EXPECT_FALSE(s->passive);
    EXPECT_EQ(s->nameEncoding, "latin1");
    EXPECT_TRUE(s->savePassword);
    EXPECT_EQ(s->protocol, RemoteProtocol::ftpsImplicit);
    EXPECT_EQ(s->port, 65535);
}

// The values stand in the order of the object's keys. Seven are the least, and those left off at
// the end take the same defaults as missing keys.
TEST(RemoteSite, ArrayForm) {
    json a = json::array({"s1", "Box", "ftp", "h", 21, "u", "password"});
    auto s = RemoteSite::from_json(a);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->protocol, RemoteProtocol::ftp);
    EXPECT_TRUE(s->passive);
    // Adds keyPath, initialDir, passive, nameEncoding and savePassword, which makes 12 values, the
    // most an array may have. The null is the initialDir.
    a.insert(a.end(), {"/k", nullptr, false, "utf-8", true});
    s = RemoteSite::from_json(a);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->keyPath, "/k");
    EXPECT_FALSE(s->passive);
    EXPECT_TRUE(s->savePassword);
}

TEST(RemoteSite, RefusedRecordsNameTheProblem) {
    // Sets one key of a valid site, replacing its value or adding the key, so the error can come
    // only from that key.
    auto with = [](const char* key, json value) {
        json j = site_object();
        j[key] = std::move(value);
        return j;
    };
    auto without = [](const char* key) {
        json j = site_object();
        j.erase(key);
        return j;
    };
    // The array cases test the length first: 13 and 6 values lie just outside 7 to 12. The array
    // of 10 has a valid length, and its nulls in places 8 and 9 are accepted as keyPath and
    // initialDir, so the message is about place 10, `passive`. Names of enum values are
    // case-sensitive, hence the refusal of `Password`.
    const std::pair<json, std::string> cases[] = {
        {with("port", 70000), "expected a whole number from 0 to 65535, got the number 70000"},
        {with("port", -1), "expected a whole number from 0 to 65535, got the number -1"},
        {with("port", 22.5), "expected a whole number from 0 to 65535, got the number 22.5"},
        {with("port", "22"), "expected a whole number from 0 to 65535, got the string \"22\""},
        {with("passive", nullptr), "expected a boolean, got null"},
        {with("savePassword", nullptr), "expected a boolean, got null"},
        {with("nameEncoding", nullptr), "expected a string, got null"},
        {with("host", nullptr), "expected a string, got null"},
        {with("keyPath", 5), "expected a string, got the number 5"},
        {with("protocol", "scp"),
         "unknown value `scp`, expected one of `sftp`, `ftp`, `ftpsExplicit`, `ftpsImplicit`"},
        {with("auth", "Password"),
         "unknown value `Password`, expected one of `password`, `keyFile`, `agent`"},
        {with("auth", 1), "expected one of `password`, `keyFile`, `agent`, got the number 1"},
        {without("user"), "missing key `user`"},
        {without("port"), "missing key `port`"},
        {json::array({"s1", "Box", "ftp", "h", 21, "u", "password", nullptr, nullptr, true, "utf-8",
                      false, "one more"}),
         "expected an object with keys id, name, protocol, host, port, user, auth, keyPath, "
         "initialDir, passive, nameEncoding, savePassword or an array of 7 to 12 values, got an "
         "array of 13 values"},
        {json::array({"s1", "Box", "ftp", "h", 21, "u"}),
         "expected an object with keys id, name, protocol, host, port, user, auth, keyPath, "
         "initialDir, passive, nameEncoding, savePassword or an array of 7 to 12 values, got an "
         "array of 6 values"},
        {json::array({"s1", "Box", "ftp", "h", 21, "u", "password", nullptr, nullptr, nullptr}),
         "expected a boolean, got null"},
        {json("site"),
         "expected an object with keys id, name, protocol, host, port, user, auth, keyPath, "
         "initialDir, passive, nameEncoding, savePassword or an array of 7 to 12 values, got the "
         "string \"site\""},
    };
    for (const auto& [j, message] : cases) {
        auto s = RemoteSite::from_json(j);
        ASSERT_FALSE(s) << j.dump();
        EXPECT_EQ(s.error().code, vl::ErrorCode::invalidInput);
        EXPECT_EQ(s.error().message, message) << j.dump();
    }
}

TEST(RemoteConnectRequest, SecretAndRemember) {
    // Without a `secret` key the field stays empty, which differs from an empty string: the next
    // request shows that "" is kept as a value.
    auto r = RemoteConnectRequest::from_json(json{{"site", site_object()}});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->secret, std::nullopt);
    EXPECT_FALSE(r->remember);
    r = RemoteConnectRequest::from_json(
        json{{"site", site_object()}, {"secret", ""}, {"remember", true}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->secret, "");  // an empty password is still a password
    EXPECT_TRUE(r->remember);
    // A null secret is accepted just as a missing one is.
    EXPECT_TRUE(
        RemoteConnectRequest::from_json(json{{"site", site_object()}, {"secret", nullptr}}));
    EXPECT_EQ(RemoteConnectRequest::from_json(json::object()).error().message,
              "missing key `site`");
    // The site's own error comes through unchanged. With only `id` given, `name` is the first key
    // found missing.
    EXPECT_EQ(RemoteConnectRequest::from_json(json{{"site", json{{"id", "x"}}}}).error().message,
              "missing key `name`");
    // A secret of the wrong kind is refused without being quoted.
    for (const json& secret : {json(20241231), json::array({"hunter2"}), json(true)})
        EXPECT_EQ(RemoteConnectRequest::from_json(json{{"site", site_object()}, {"secret", secret}})
                      .error()
                      .message,
                  "`secret` must be a string or null")
            << secret.dump();
}

TEST(RemoteHostKey, RoundTripAndRequiredKeys) {
    // The brackets of the IPv6 address belong to the host text and must come back unchanged.
    RemoteHostKey k{"[::1]", 2222, "ssh-ed25519", "SHA256:abc"};
    EXPECT_EQ(k.to_json().dump(),
              R"({"host":"[::1]","port":2222,"keyType":"ssh-ed25519","fingerprint":"SHA256:abc"})");
    // `json` sorts its keys when parsing, so this also shows that reading does not rely on the
    // order in which `to_json` wrote them.
    auto back = RemoteHostKey::from_json(json::parse(k.to_json().dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, k);
    EXPECT_EQ(RemoteHostKey::from_json(json{{"host", "h"}, {"port", 1}, {"keyType", "x509"}})
                  .error()
                  .message,
              "missing key `fingerprint`");
    // One past the highest port, so the value must be refused and not wrapped round to 0.
    EXPECT_EQ(RemoteHostKey::from_json(
                  json{{"host", "h"}, {"port", 65536}, {"keyType", "x"}, {"fingerprint", "f"}})
                  .error()
                  .message,
              "expected a whole number from 0 to 65535, got the number 65536");
}

TEST(RemoteConnectOutcome, KindIsWrittenFirst) {
    RemoteHostKey k{"h", 22, "ssh-rsa", "SHA256:x"};
    // One outcome of each kind used here, compared as whole texts: a key that moved or went
    // missing fails the test even if a JSON parser would see no difference in the order.
    const std::pair<RemoteConnectOutcome, std::string> cases[] = {
        {{Connected{"/home/u", KeychainUse::saved}},
         R"({"kind":"connected","home":"/home/u","keychain":"saved"})"},
        {{HostKeyUnknown{k}},
         R"({"kind":"hostKeyUnknown","hostKey":{"host":"h","port":22,"keyType":"ssh-rsa","fingerprint":"SHA256:x"}})"},
        {{HostKeyChanged{k, "ssh-ed25519 SHA256:y"}},
         R"({"kind":"hostKeyChanged","hostKey":{"host":"h","port":22,"keyType":"ssh-rsa","fingerprint":"SHA256:x"},"knownFingerprint":"ssh-ed25519 SHA256:y"})"},
        {{NeedSecret{SecretKind::passphrase, true}},
         R"({"kind":"needSecret","secret":"passphrase","rejected":true})"},
    };
    for (const auto& [outcome, text] : cases) EXPECT_EQ(outcome.to_json().dump(), text);
}

TEST(RemoteEntry, EveryKeyIsWrittenWithNulls) {
    // The mode is written as a decimal number: 0777 is 7*64 + 7*8 + 7 = 511. The missing time is
    // written as null and its key is kept.
    RemoteEntry link{"l",    "/pub/l", EntryKind::symlink, 7, std::nullopt, "rwxrwxrwx", 0777,
                     "data", true};
    EXPECT_EQ(
        link.to_json().dump(),
        R"({"name":"l","path":"/pub/l","kind":"symlink","size":7,"mtimeMs":null,"permissions":"rwxrwxrwx","mode":511,"linkTarget":"data","targetIsDir":true})");
    // The time is a floating-point value, so 1500.0 keeps its ".0" in the text, while the integer
    // size is written as plain 0.
    RemoteEntry file{"a",          "/a",         EntryKind::file, 0,    1500.0,
                     std::nullopt, std::nullopt, std::nullopt,    false};
    EXPECT_EQ(
        file.to_json().dump(),
        R"({"name":"a","path":"/a","kind":"file","size":0,"mtimeMs":1500.0,"permissions":null,"mode":null,"linkTarget":null,"targetIsDir":false})");
    // Bytes that are not UTF-8 never break the JSON and can be read back (see `name_text`).
    RemoteEntry odd{"bad\xFF.txt", "/h\xFFme/bad\xFF.txt", EntryKind::symlink, 0,
                    std::nullopt,  std::nullopt,           std::nullopt,       "t\xC3",
                    false};
    // Name, path and link target are each escaped: the byte 0xFF becomes U+F7FF (EF 9F BF) and the
    // cut 0xC3 becomes U+F7C3 (EF 9F 83).
    EXPECT_EQ(odd.to_json().dump(),
              "{\"name\":\"bad\xEF\x9F\xBF.txt\",\"path\":\"/h\xEF\x9F\xBFme/bad\xEF\x9F\xBF.txt\","
              "\"kind\":\"symlink\",\"size\":0,\"mtimeMs\":null,\"permissions\":null,\"mode\":null,"
              "\"linkTarget\":\"t\xEF\x9F\x83\",\"targetIsDir\":false}");
    RemoteConnectOutcome home{Connected{"/h\xFFme", KeychainUse::none}};
    EXPECT_EQ(home.to_json().dump(),
              "{\"kind\":\"connected\",\"home\":\"/h\xEF\x9F\xBFme\",\"keychain\":\"none\"}");
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping
    // and would split the macro's arguments at the comma inside them.
    EXPECT_EQ((RemoteTransferEvent{5, std::nullopt}.to_json().dump()),
              R"({"type":"progress","done":5,"total":null})");
    EXPECT_EQ((RemoteTransferEvent{5, 9}.to_json().dump()),
              R"({"type":"progress","done":5,"total":9})");
}

TEST(RemoteEntry, RowTextIsCompactAndTimesThatAreNoNumberAreNull) {
    const double inf = std::numeric_limits<double>::infinity();
    // JSON has no infinity or NaN, so those times must turn into null like a missing one; written
    // as they are, they would make the whole row unreadable.
    const std::pair<std::optional<double>, std::string_view> cases[] = {
        {1500.0, "1500.0"},     {1700000000123.5, "1700000000123.5"},
        {std::nullopt, "null"}, {inf, "null"},
        {-inf, "null"},         {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& [mtime, written] : cases) {
        // The quote in the name and path checks the escaping. The mode 05755 is 5*512 + 7*64 + 5*8
        // + 5 = 3053 in decimal.
        RemoteEntry row{"n\"q",      "/n\"q", EntryKind::dir, 3,    mtime,
                        "rwsr-xr-t", 05755,   std::nullopt,   false};
        // The leading "x" must survive, which proves that `append_json` adds to the text and does
        // not replace it. Doubled braces in the expected format stand for single ones.
        std::string text = "x";
        row.append_json(text);
        EXPECT_EQ(text, fmt::format(R"(x{{"name":"n\"q","path":"/n\"q","kind":"dir","size":3,)"
                                    R"("mtimeMs":{},"permissions":"rwsr-xr-t","mode":3053,)"
                                    R"("linkTarget":null,"targetIsDir":false}})",
                                    written));
    }
}

}  // namespace
}  // namespace remote_types_test
