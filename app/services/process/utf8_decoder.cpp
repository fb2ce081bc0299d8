#include "app/services/process/utf8_decoder.hpp"

#include "core/error.hpp"

namespace vl::process {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The sequence length a lead byte announces and the range its second byte must fall in;
// 0 for bytes that cannot start a sequence.
struct Lead {
    std::size_t length;
    unsigned char low, high;
};

Lead lead_of(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// How many bytes from `i` on form a valid (possibly unfinished) start of one sequence.
std::size_t valid_prefix(std::string_view s, std::size_t i, const Lead& lead) {
    std::size_t k = 1;
    for (; k < lead.length && i + k < s.size(); ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        const unsigned char low = k == 1 ? lead.low : 0x80;
        const unsigned char high = k == 1 ? lead.high : 0xBF;
        if (c < low || c > high) break;
    }
    return k;
}

// Where an unfinished but so far valid sequence at the end begins; s.size() when none.
std::size_t unfinished_tail(std::string_view s) {
    const std::size_t n = s.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const std::size_t i = n - back;
        auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const Lead lead = lead_of(b);
        if (lead.length > back && valid_prefix(s, i, lead) == back) return i;
        return n;
    }
    return n;
}

void decode_into(std::string& out, std::string_view s) {
    if (is_valid_utf8(s)) {
        out.append(s);
        return;
    }
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        const Lead lead = lead_of(b);
        if (lead.length == 0) {
            out.append(kReplacement);
            ++i;
            continue;
        }
        const std::size_t k = valid_prefix(s, i, lead);
        if (k == lead.length)
            out.append(s.substr(i, k));
        else
            out.append(kReplacement);
        i += k;
    }
}

}  // namespace

std::string Utf8Decoder::push(std::string_view bytes) {
    std::string out;
    push_into(out, bytes);
    return out;
}

void Utf8Decoder::push_into(std::string& out, std::string_view bytes) {
    std::string_view input = bytes;
    if (pending_size_ > 0) {
        joined_.assign(pending_, pending_size_);
        joined_.append(bytes);
        input = joined_;
        pending_size_ = 0;
    }
    const std::size_t tail = unfinished_tail(input);
    out.reserve(out.size() + tail);
    decode_into(out, input.substr(0, tail));
    pending_size_ = input.size() - tail;
    input.substr(tail).copy(pending_, pending_size_);
}

std::string Utf8Decoder::finish() {
    std::string out;
    decode_into(out, std::string_view(pending_, pending_size_));
    pending_size_ = 0;
    return out;
}

}  // namespace vl::process
