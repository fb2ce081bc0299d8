#pragma once
// Minisign keys and signatures made for a test by the real `minisign` program (no password),
// in a temporary folder of their own.

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/tests/temp_tree.hpp"

namespace vl::testing {

inline std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

inline std::string unbase64(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    out.resize(len);
    return out;
}

inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class MinisignKeys {
  public:
    struct Key {
        std::string public_file;  // "untrusted comment: ...\n<key line>\n", as minisign wrote it
        std::string secret_path;
        std::string key_line() const { return text_lines(public_file).at(1); }
    };

    Key make_key(const std::string& name) {
        const std::string pub = dir_ / (name + ".pub"), sec = dir_ / (name + ".sec");
        run("minisign -G -W -p " + shell_quote(pub) + " -s " + shell_quote(sec));
        return {file_text(pub), sec};
    }

    // The signature file minisign writes for `content`; a legacy one with `legacy`.
    std::string sign(const Key& key, std::string_view content, const std::string& comment,
                     bool legacy = false) {
        const std::string file = dir_.write("signed-" + std::to_string(++count_), content);
        run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
            shell_quote(key.secret_path) + " -m " + shell_quote(file) + " -t " +
            shell_quote(comment));
        return file_text(file + ".minisig");
    }

    // `signature` with another trusted comment, its global signature made anew by the key:
    // minisign itself puts a default in place of an empty comment.
    static std::string with_trusted_comment(const std::string& signature, const Key& key,
                                            std::string_view comment) {
        const auto sig_lines = text_lines(signature);
        const std::string sig = unbase64(sig_lines.at(1)).substr(10);
        // The unencrypted secret key file: algorithms, salt and limits (54 bytes), the key id,
        // then the Ed25519 secret key.
        const std::string secret =
            unbase64(text_lines(file_text(key.secret_path)).at(1)).substr(62, 64);
        const std::string message = sig + std::string(comment);
        std::string global(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(global.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             reinterpret_cast<const unsigned char*>(secret.data()));
        return sig_lines.at(0) + "\n" + sig_lines.at(1) +
               "\ntrusted comment: " + std::string(comment) + "\n" + base64(global) + "\n";
    }

  private:
    static void run(const std::string& line) {
        ASSERT_EQ(std::system((line + " </dev/null >/dev/null 2>&1").c_str()), 0) << line;
    }

    TempDir dir_;
    int count_ = 0;
};

}  // namespace vl::testing
