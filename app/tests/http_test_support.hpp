#pragma once
// What the tests of the two curl users share: the test server's byte pattern, reply frames, and
// a look at the curl this process started.

#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

namespace vl::app::testing {

inline std::string percent_encode(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The first `n` bytes the test server's /pattern and /chunked routes send.
inline std::string pattern(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i % 251);
    return out;
}

// A byte reply: a four-byte head length, the head's JSON, then the body.
struct Frame {
    std::string head_text;
    nlohmann::json head;
    std::string body;
};

inline Frame unframe(std::string_view bytes) {
    std::uint32_t n = 0;
    std::memcpy(&n, bytes.data(), 4);
    const std::string head_text(bytes.substr(4, n));
    return {head_text, nlohmann::json::parse(head_text), std::string(bytes.substr(4 + n))};
}

// A curl started by this process, once it runs.
inline pid_t running_curl() {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = slurp(e.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(curl)") == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        if (ppid == ::getpid()) return std::stoi(name);
    }
    return -1;
}

}  // namespace vl::app::testing
