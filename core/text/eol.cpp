#include "core/text/eol.hpp"

#include <immintrin.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/memory.hpp"
#include "core/parallel.hpp"
#include "core/simd_level.hpp"
#include "core/text/line_breaks.hpp"

namespace vl::eol {

std::string_view eol_name(Eol e) {
    switch (e) {
        case Eol::crlf:
            return "crlf";
        case Eol::lf:
            return "lf";
        case Eol::cr:
            return "cr";
    }
    return "lf";
}

Result<Eol> eol_from_json(const nlohmann::json& j) {
    if (!j.is_string()) return fail(json_read::invalid_type(j, "one of `crlf`, `lf`, `cr`"));
    const auto& s = j.get_ref<const std::string&>();
    if (s == "crlf") return Eol::crlf;
    if (s == "lf") return Eol::lf;
    if (s == "cr") return Eol::cr;
    return fail(
        VlError::invalid_input("unknown value `" + s + "`, expected one of `crlf`, `lf`, `cr`"));
}

nlohmann::json EolStats::to_json() const {
    return {{"crlf", crlf}, {"lf", lf}, {"cr", cr}};
}

EolStats stats_of(const line_breaks::Counts& c) {
    auto clamp = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
    };
    return EolStats{clamp(c.crlf), clamp(c.lf), clamp(c.cr)};
}

EolStats count(std::string_view text) {
    return stats_of(line_breaks::count(text));
}

namespace {

// Rewrites text in place while enough of it is left; `w` never passes `r`.
using NormaliseFn = void (*)(char*& w, const char*& r, const char* end);

// Sixteen bytes at a time up to the next CR. A whole block may be stored over bytes already
// read; a part of one is moved, as what follows it is still to be read.
void skip_to_cr_sse2(char*& w, const char*& r, const char* end) {
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - r >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        if (m == 0) {
            if (w != r) _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
            w += 16;
            r += 16;
            continue;
        }
        const auto k = static_cast<std::size_t>(__builtin_ctz(m));
        // Far enough behind, the whole block may be stored: what passes the CR is written over.
        if (r - w >= 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        else if (w != r)
            std::memmove(w, r, k);
        w += k;
        r += k;
        return;
    }
}

// Sixty-four bytes at a time, CRs included: a CR followed by LF is dropped, a lone one becomes
// LF, and the block is compressed. The byte after the block is looked at, so a pair across two
// blocks is seen; the block is only stored over bytes already read.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) void blocks_avx512(char*& w,
                                                                                  const char*& r,
                                                                                  const char* end) {
    const __m512i cr = _mm512_set1_epi8('\r'), lf = _mm512_set1_epi8('\n');
    while (end - r > 64) {
        const __m512i v = _mm512_loadu_si512(r);
        const __mmask64 crs = _mm512_cmpeq_epi8_mask(v, cr);
        if (crs == 0) {
            if (w != r) _mm512_storeu_si512(w, v);
            w += 64;
            r += 64;
            continue;
        }
        const __mmask64 lfs = _mm512_cmpeq_epi8_mask(v, lf);
        const std::uint64_t next_lf = (lfs >> 1) | (std::uint64_t(r[64] == '\n') << 63);
        const std::uint64_t drop = crs & next_lf;
        const __m512i fixed = _mm512_mask_blend_epi8(crs & ~drop, v, lf);
        _mm512_storeu_si512(w, _mm512_maskz_compress_epi8(~drop, fixed));
        w += 64 - __builtin_popcountll(drop);
        r += 64;
    }
}

}  // namespace

std::size_t LfNormalizer::run(char* out, const char* in, std::size_t n) {
    const NormaliseFn blocks =
        simd::level() >= simd::Level::avx512 ? blocks_avx512 : skip_to_cr_sse2;
    char* w = out;
    const char* r = in;
    const char* const end = in + n;
    while (r < end) {
        if (after_cr_) {
            after_cr_ = false;
            if (*r == '\n') {
                ++r;
                continue;
            }
        }
        blocks(w, r, end);
        if (r == end) break;
        const char c = *r++;
        if (c == '\r') {
            *w++ = '\n';
            after_cr_ = true;
        } else {
            *w++ = c;
        }
    }
    return static_cast<std::size_t>(w - out);
}

std::size_t normalize_to_lf_in_place(char* data, std::size_t n) {
    return LfNormalizer().run(data, n);
}

std::size_t normalize_to_lf_in_parallel(char* data, std::size_t n) {
    constexpr std::size_t kMinPart = 8 << 20;
    const std::size_t parts = std::min<std::size_t>(4, n / kMinPart);
    if (parts < 2) return normalize_to_lf_in_place(data, n);
    struct Part {
        std::size_t begin = 0, end = 0;
        bool after_cr = false;  // the byte before the part is a CR
        std::size_t out = 0;    // where its text goes
        std::size_t kept = 0;   // its length once normalised
        std::string tail;       // its end, which the next parts write over
    };
    std::vector<Part> part(parts);
    for (std::size_t i = 0; i < parts; ++i) {
        part[i].begin = n / parts * i;
        part[i].end = i + 1 == parts ? n : n / parts * (i + 1);
        part[i].after_cr = i > 0 && data[part[i].begin - 1] == '\r';
    }
    // Each part's length once normalised: a CR LF pair across the border belongs to the later
    // part, whose LF goes.
    parallel::run(parts, [&](std::size_t i) {
        Part& p = part[i];
        line_breaks::Counter c;
        if (p.after_cr) c.feed("\r");
        c.feed(std::string_view(data + p.begin, p.end - p.begin));
        p.kept = p.end - p.begin - c.counts().crlf;
    });
    for (std::size_t i = 1; i < parts; ++i) part[i].out = part[i - 1].out + part[i - 1].kept;
    // The later parts write from where this one's text ends: what they would overwrite before
    // it is read is kept aside first.
    for (std::size_t i = 0; i + 1 < parts; ++i) {
        Part& p = part[i];
        const std::size_t from = std::max(p.begin, part[i + 1].out);
        p.tail.assign(data + from, p.end - from);
        p.end = from;
    }
    parallel::run(parts, [&](std::size_t i) {
        Part& p = part[i];
        LfNormalizer normaliser(p.after_cr);
        std::size_t w = p.out;
        w += normaliser.run(data + w, data + p.begin, p.end - p.begin);
        // The tail goes after it, made LF where it lies: a vector store may pass the end of
        // what it means to write, which here is the next part's text.
        const std::size_t n = normaliser.run(p.tail.data(), p.tail.size());
        std::memcpy(data + w, p.tail.data(), n);
    });
    return part.back().out + part.back().kept;
}

void normalize_to_lf_in_place(std::string& text) {
    text.resize(normalize_to_lf_in_place(text.data(), text.size()));
}

std::string normalize_to_lf(std::string_view text) {
    std::string out(text);
    normalize_to_lf_in_place(out);
    return out;
}

namespace {

// Copies [r, end) to `w` with every LF written as CR LF; returns the end of what was written.
// Sixteen bytes are stored at a time; they never reach past where the converted input ends.
char* crlf_into(const char* r, const char* end, char* w) {
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - r >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
        const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        if (m == 0) {
            w += 16;
            r += 16;
            continue;
        }
        const auto k = static_cast<std::size_t>(__builtin_ctz(m));
        w += k;
        *w++ = '\r';
        *w++ = '\n';
        r += k + 1;
    }
    while (r < end) {
        const char* lf = static_cast<const char*>(std::memchr(r, '\n', end - r));
        const char* stop = lf ? lf : end;
        std::memcpy(w, r, stop - r);
        w += stop - r;
        if (!lf) break;
        *w++ = '\r';
        *w++ = '\n';
        r = lf + 1;
    }
    return w;
}

void lf_to_cr(char* p, char* end) {
    while ((p = static_cast<char*>(std::memchr(p, '\n', end - p)))) *p++ = '\r';
}

}  // namespace

std::string from_lf(std::string_view text, Eol style) {
    if (style == Eol::lf) return std::string(text);
    std::size_t lfs = 0;
    for (const char *p = text.data(), *end = p + text.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p)
        ++lfs;
    if (lfs == 0) return std::string(text);
    if (style == Eol::cr) {
        std::string out(text);
        lf_to_cr(out.data(), out.data() + out.size());
        return out;
    }
    std::string out;
    out.reserve(text.size() + lfs);
    memory::prefer_huge_pages(out.data(), out.capacity());
    out.resize_and_overwrite(text.size() + lfs, [&](char* buf, std::size_t) {
        return static_cast<std::size_t>(crlf_into(text.data(), text.data() + text.size(), buf) -
                                        buf);
    });
    return out;
}

int from_lf_in_pieces(std::string_view text, Eol style,
                      const std::function<int(std::string_view)>& emit, std::size_t piece) {
    if (style == Eol::lf) return text.empty() ? 0 : emit(text);
    piece = std::max<std::size_t>(piece, 1);
    // Every LF may double: a piece of text takes at most twice its size once converted.
    const std::size_t room = 2 * std::min(piece, text.size());
    auto convert = [&](std::size_t k, char* out) {
        const std::string_view in = text.substr(k * piece, piece);
        if (style == Eol::cr) {
            std::memcpy(out, in.data(), in.size());
            lf_to_cr(out, out + in.size());
            return in.size();
        }
        return static_cast<std::size_t>(crlf_into(in.data(), in.data() + in.size(), out) - out);
    };
    auto buffer = [room] {
        std::string b;
        b.resize_and_overwrite(room, [room](char*, std::size_t) { return room; });
        return b;
    };
    const std::size_t pieces = (text.size() + piece - 1) / piece;
    if (pieces >= 4) {
        // A second thread converts the next piece while this one hands on the last.
        struct Slot {
            std::string buf;
            std::size_t n = 0;
            bool full = false;
        };
        Slot slots[2] = {{buffer()}, {buffer()}};
        std::mutex mu;
        std::condition_variable cv;
        bool stop = false;
        std::thread converter;
        try {
            converter = std::thread([&] {
                for (std::size_t k = 0; k < pieces; ++k) {
                    Slot& s = slots[k % 2];
                    {
                        std::unique_lock lock(mu);
                        cv.wait(lock, [&] { return !s.full || stop; });
                        if (stop) return;
                    }
                    s.n = convert(k, s.buf.data());
                    {
                        std::lock_guard lock(mu);
                        s.full = true;
                    }
                    cv.notify_all();
                }
            });
        } catch (const std::system_error&) {
            // No thread to spare: one thread does both below.
        }
        if (converter.joinable()) {
            int result = 0;
            for (std::size_t k = 0; k < pieces && result == 0; ++k) {
                Slot& s = slots[k % 2];
                {
                    std::unique_lock lock(mu);
                    cv.wait(lock, [&] { return s.full; });
                }
                result = emit(std::string_view(s.buf.data(), s.n));
                {
                    std::lock_guard lock(mu);
                    s.full = false;
                    stop = result != 0;
                }
                cv.notify_all();
            }
            converter.join();
            return result;
        }
    }
    std::string out = buffer();
    for (std::size_t k = 0; k < pieces; ++k)
        if (int e = emit(std::string_view(out.data(), convert(k, out.data())))) return e;
    return 0;
}

Eol choose(const EolStats& s, std::optional<Eol> fallback) {
    if (s.crlf == 0 && s.lf == 0 && s.cr == 0) return fallback.value_or(Eol::lf);
    if (s.crlf >= s.lf && s.crlf >= s.cr) return Eol::crlf;
    if (s.lf >= s.cr) return Eol::lf;
    return Eol::cr;
}

}  // namespace vl::eol
