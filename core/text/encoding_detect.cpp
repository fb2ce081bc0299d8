// The encoding verdict for a file's bytes: byte-order mark, UTF-16 heuristic, binary test,
// UTF-8 check, the user's legacy ("ANSI") encoding, then a statistical guess.

#include <emmintrin.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/text/encoding.hpp"
#include "core/text/encoding_codecs.hpp"

namespace vl::encoding {

namespace {

// Vectorised: detection runs on every file that find in files reads.
// Zero bytes at even and at odd offsets of b[0, n), n even.
void count_zero_bytes(const unsigned char* b, std::size_t n, std::size_t& even, std::size_t& odd) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    auto lanes_sum = [](__m128i v) {
        return static_cast<std::size_t>(_mm_cvtsi128_si64(v) +
                                        _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    };
    std::size_t i = 0;
    const std::size_t blocks_end = n - n % 16;
    while (i < blocks_end) {
        // Byte counters overflow after 255 blocks.
        const std::size_t end = std::min(blocks_end, i + 16 * 255);
        __m128i acc = zero;
        for (; i < end; i += 16)
            acc = _mm_sub_epi8(
                acc,
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), zero));
        even += lanes_sum(_mm_sad_epu8(_mm_and_si128(acc, low_bytes), zero));
        odd += lanes_sum(_mm_sad_epu8(_mm_srli_epi16(acc, 8), zero));
    }
    for (; i + 1 < n; i += 2) {
        even += b[i] == 0;
        odd += b[i + 1] == 0;
    }
}

bool counts_as_ansi(const std::optional<TextEncoding>& e) {
    return e &&
           (e->kind() == Kind::iso8859_1 || e->kind() == Kind::whatwg || e->kind() == Kind::oem);
}

// The detector's answer mapped to one of our kinds; nothing when it cannot be used. The guess
// must never be replacement, UTF-8 or UTF-16: saving a file decoded that way would destroy it.
std::optional<TextEncoding> from_detector_name(std::string_view name) {
    struct Alias {
        std::string_view detector, id;
    };
    // uchardet names that are not WHATWG labels, or whose label means something else here. Its
    // DOS code pages (IBM852, IBM855, IBM865, CP737) are not taken: a guess is a WHATWG
    // encoding, and uchardet calls short Western text with accented capitals IBM852.
    static constexpr Alias kAliases[] = {
        {"UHC", "euc-kr"},          {"CP949", "euc-kr"},
        {"TIS-620", "windows-874"}, {"ISO-8859-11", "windows-874"},
        {"EUC-TW", "big5"},         {"MAC-CENTRALEUROPE", "windows-1250"},
        {"VISCII", "windows-1258"}, {"WINDOWS-1258", "windows-1258"},
    };
    std::optional<TextEncoding> e;
    for (const auto& a : kAliases)
        if (a.detector == name) e = TextEncoding::from_id(a.id);
    if (!e) e = TextEncoding::from_whatwg_label(name);
    if (!e || e->is_unicode()) return std::nullopt;
    if (e->kind() == Kind::whatwg && e->value() == detail::whatwg::replacement) return std::nullopt;
    return e;
}

// When the detector has no usable answer: the legacy encoding of the country hint.
TextEncoding fallback_for_hint(const std::optional<std::string>& hint) {
    struct Default {
        std::string_view tld, id;
    };
    static constexpr Default kDefaults[] = {
        {"tr", "windows-1254"}, {"cz", "windows-1250"}, {"cs", "windows-1250"},
        {"pl", "windows-1250"}, {"hu", "iso-8859-2"},   {"ru", "windows-1251"},
        {"uk", "windows-1251"}, {"gr", "windows-1253"}, {"el", "windows-1253"},
        {"il", "windows-1255"}, {"he", "windows-1255"}, {"sa", "windows-1256"},
        {"ar", "windows-1256"}, {"lt", "windows-1257"}, {"vn", "windows-1258"},
        {"vi", "windows-1258"}, {"th", "windows-874"},  {"jp", "shift_jis"},
        {"ja", "shift_jis"},    {"cn", "gbk"},          {"zh", "gbk"},
        {"tw", "big5"},         {"kr", "euc-kr"},       {"ko", "euc-kr"},
    };
    if (hint)
        for (const auto& d : kDefaults)
            if (d.tld == *hint) return *TextEncoding::from_id(d.id);
    return *TextEncoding::from_id("windows-1252");
}

struct DetectorDeleter {
    void operator()(uchardet* d) const { uchardet_delete(d); }
};

TextEncoding statistical_guess(std::string_view sample, bool whole_input,
                               const std::optional<std::string>& hint,
                               const std::optional<TextEncoding>& ansi) {
    // uchardet 0.0.7 takes no country hint and never excludes UTF-8 itself: UTF-8 answers are
    // refused by the name map, and the hint chooses the fallback.
    std::unique_ptr<uchardet, DetectorDeleter> detector(uchardet_new());
    std::optional<TextEncoding> guess;
    if (detector) {
        uchardet_handle_data(detector.get(), sample.data(), sample.size());
        (void)whole_input;  // the detector is told the end of the sample either way
        uchardet_data_end(detector.get());
        if (const char* name = uchardet_get_charset(detector.get()); name && *name)
            guess = from_detector_name(name);
    }
    if (guess) return *guess;
    if (counts_as_ansi(ansi)) return *ansi;
    return fallback_for_hint(hint);
}

}  // namespace

std::optional<std::string> tld_for_ansi(std::optional<TextEncoding> ansi) {
    if (!ansi) return std::nullopt;
    std::string id = ansi->id();
    struct Hint {
        std::string_view id, tld;
    };
    static constexpr Hint kHints[] = {
        {"iso-8859-1", "fr"},   {"windows-1252", "fr"}, {"iso-8859-15", "fr"},
        {"macintosh", "fr"},    {"iso-8859-14", "fr"},  {"iso-8859-10", "fr"},
        {"cp437", "fr"},        {"cp850", "fr"},        {"cp858", "fr"},
        {"cp860", "fr"},        {"cp861", "fr"},        {"cp863", "fr"},
        {"cp865", "fr"},        {"windows-1254", "tr"}, {"cp857", "tr"},
        {"windows-1250", "cz"}, {"cp852", "cz"},        {"iso-8859-2", "hu"},
        {"windows-1251", "ru"}, {"koi8-r", "ru"},       {"koi8-u", "ru"},
        {"iso-8859-5", "ru"},   {"ibm866", "ru"},       {"x-mac-cyrillic", "ru"},
        {"cp855", "ru"},        {"windows-1253", "gr"}, {"iso-8859-7", "gr"},
        {"cp737", "gr"},        {"cp869", "gr"},        {"windows-1255", "il"},
        {"iso-8859-8", "il"},   {"iso-8859-8-i", "il"}, {"cp862", "il"},
        {"windows-1256", "sa"}, {"iso-8859-6", "sa"},   {"cp720", "sa"},
        {"windows-1257", "lt"}, {"iso-8859-13", "lt"},  {"iso-8859-4", "lt"},
        {"cp775", "lt"},        {"windows-1258", "vn"}, {"windows-874", "th"},
        {"shift_jis", "jp"},    {"euc-jp", "jp"},       {"iso-2022-jp", "jp"},
        {"gbk", "cn"},          {"gb18030", "cn"},      {"big5", "tw"},
        {"euc-kr", "kr"},
    };
    for (const auto& h : kHints)
        if (h.id == id) return std::string(h.tld);
    return std::nullopt;
}

std::optional<Detection> detect_from_start(std::string_view start, std::uint64_t total,
                                           const DetectOptions&) {
    const auto* b = reinterpret_cast<const unsigned char*>(start.data());
    const std::size_t len = start.size();
    if (total == 0) return Detection{TextEncoding::utf8(), 0, false, DetectSource::empty};

    if (len >= 2) {
        if (len >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
            return Detection{TextEncoding::utf8(), 3, false, DetectSource::bom};
        if (b[0] == 0xFF && b[1] == 0xFE && !(len >= 4 && b[2] == 0 && b[3] == 0))
            return Detection{TextEncoding::utf16le(), 2, false, DetectSource::bom};
        if (b[0] == 0xFE && b[1] == 0xFF)
            return Detection{TextEncoding::utf16be(), 2, false, DetectSource::bom};
    }

    if (total >= 4 && total % 2 == 0) {
        const std::size_t n = std::min<std::size_t>(len, kDetectStart);
        std::size_t even = 0, odd = 0;
        count_zero_bytes(b, n, even, odd);
        const std::size_t high = (n + 4) / 5;
        const std::size_t low = std::max<std::size_t>(1, n / 40);
        if (odd >= high && even < low)
            return Detection{TextEncoding::utf16le(), 0, false, DetectSource::utf16Heuristic};
        if (even >= high && odd < low)
            return Detection{TextEncoding::utf16be(), 0, false, DetectSource::utf16Heuristic};
    }

    if (std::memchr(b, 0, std::min<std::size_t>(len, 8192)))
        return Detection{TextEncoding::iso8859_1(), 0, true, DetectSource::binary};
    return std::nullopt;
}

std::uint64_t sample_size(const DetectOptions& options) {
    return options.sampleLimit ? std::max<std::uint64_t>(*options.sampleLimit, 1024) : 1048576;
}

Detection detect_from_utf8_verdict(std::string_view bytes, bool valid_utf8, bool ascii,
                                   const DetectOptions& options) {
    std::optional<TextEncoding> ansi;
    if (options.ansi) {
        ansi = TextEncoding::from_id(*options.ansi);
        if (!counts_as_ansi(ansi)) ansi.reset();
    }

    if (valid_utf8) {
        if (ascii) {
            if (options.asciiAsAnsi && ansi) return Detection{*ansi, 0, false, DetectSource::ascii};
            return Detection{TextEncoding::utf8(), 0, false, DetectSource::ascii};
        }
        return Detection{TextEncoding::utf8(), 0, false, DetectSource::utf8};
    }

    const std::uint64_t limit = sample_size(options);
    const std::string_view sample =
        bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), limit)));
    if (ansi) {
        std::size_t high = std::count_if(sample.begin(), sample.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80;
        });
        if (high < 4) return Detection{*ansi, 0, false, DetectSource::ansi};
    }

    std::optional<std::string> hint = ansi ? tld_for_ansi(ansi) : std::nullopt;
    if (!hint && options.localeHint) {
        std::string lead;
        for (char c : *options.localeHint) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) break;
            lead.push_back(static_cast<char>(c | 0x20));
        }
        if (!lead.empty()) hint = lead;
    }
    TextEncoding guess = statistical_guess(sample, bytes.size() <= limit, hint, ansi);
    return Detection{guess, 0, false, DetectSource::guess};
}

Detection detect(std::string_view bytes, const DetectOptions& options) {
    if (auto d = detect_from_start(bytes, bytes.size(), options)) return *d;
    Utf8Scan scan;
    scan.scan(bytes, true);
    return detect_from_utf8_verdict(bytes, scan.valid(), scan.ascii(), options);
}

void Utf8Scan::scan(std::string_view text, bool complete) {
    // Blocks small enough to stay in cache between the validator and the counter. A block ends
    // before a byte that is not a continuation byte, so no sequence is cut: the input is valid
    // exactly when every block is.
    constexpr std::size_t kBlock = 64 * 1024;
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    while (valid_ && pos_ < text.size()) {
        std::size_t end = std::min(text.size(), pos_ + kBlock);
        if (end < text.size()) {
            // Up to three bytes back to a byte that starts something. Past that, four
            // continuation bytes in a row make the input invalid wherever the block ends.
            std::size_t cut = end;
            while (cut > pos_ + 1 && end - cut < 3 && (at(cut) & 0xC0) == 0x80) --cut;
            end = cut;
        } else if (!complete) {
            // The last sequence may go on in the next piece: it waits for then.
            for (std::size_t k = 1; k <= 3 && k <= end - pos_; ++k) {
                if (at(end - k) < 0x80) break;
                if (at(end - k) >= 0xC0) {
                    end -= k;
                    break;
                }
            }
            if (end == pos_) return;
        }
        const std::string_view block = text.substr(pos_, end - pos_);
        if (!valid_utf8(block)) {
            valid_ = false;
            return;
        }
        breaks_.feed(block);
        pos_ = end;
    }
}

void Utf8Scan::start_part(std::string_view part) {
    // A sequence is at most four bytes: a fourth continuation byte is invalid wherever it is.
    while (pos_ < 3 && pos_ < part.size() &&
           (static_cast<unsigned char>(part[pos_]) & 0xC0) == 0x80)
        ++pos_;
    from_ = pos_;
}

void Utf8Scan::join(std::string_view text, std::size_t at, const Utf8Scan& next) {
    if (!valid_) return;
    if (!next.valid_) {
        valid_ = false;
        return;
    }
    // A part shorter than the sequence cut into it: its bytes join the cut that follows.
    if (next.pos_ == next.from_) return;
    const std::string_view cut = text.substr(pos_, at + next.from_ - pos_);
    if (!valid_utf8(cut)) {
        valid_ = false;
        return;
    }
    breaks_.feed(cut);
    breaks_.append(next.breaks_, text[at + next.from_] == '\n');
    pos_ = at + next.pos_;
}

}  // namespace vl::encoding
