// JSON lines, read with simdjson's on-demand parser: a DOM per line (nlohmann) costs about ten
// times as much on large logs.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <simdjson.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/loganalyze/formats.hpp"
#include "core/loganalyze/normalize.hpp"
#include "core/loganalyze/text.hpp"
#include "core/loganalyze/time.hpp"

namespace vl::loganalyze {

namespace {

namespace od = simdjson::ondemand;

// Keys the parser reads, lower-cased. Only these are kept from a line.
constexpr std::string_view kTimeKeys[] = {"time", "timestamp", "@timestamp", "ts", "datetime",
                                          "date", "startutc",  "startlocal", "t"};
// In each of these lists the order is a priority: when a line carries several of the keys, the one
// listed first wins, wherever it stands in the line. Entries must be lower case, because a line's
// key is folded to lower case before it is compared.
constexpr std::string_view kClientKeys[] = {"clienthost",  "client_ip",  "clientip",
                                            "remote_addr", "remoteaddr", "remote_ip",
                                            "ip",          "clientaddr", "client"};
constexpr std::string_view kMethodKeys[] = {"requestmethod", "method", "request_method",
                                            "http_method", "http.method"};
constexpr std::string_view kPathKeys[] = {"requestpath", "path",         "request_uri", "uri",
                                          "url",         "request_path", "http.url"};
// status_key_rank turns away keys shorter than 6 or longer than 16 bytes before it compares, the
// lengths of "status" and "downstreamstatus". A shorter or longer name added here needs those
// bounds widened, or json_status would report no status where parse_json finds one.
constexpr std::string_view kStatusKeys[] = {"status",          "downstreamstatus", "status_code",
                                            "statuscode",      "response_status",  "http_status",
                                            "http.status_code"};
constexpr std::string_view kBytesKeys[] = {
    "downstreamcontentsize", "bytes", "body_bytes_sent", "bytes_sent", "size", "response_size"};
constexpr std::string_view kReferrerKeys[] = {"request_referer", "referer", "referrer",
                                              "http_referer"};
constexpr std::string_view kAgentKeys[] = {"request_user-agent", "user_agent", "useragent",
                                           "http_user_agent",    "ua",         "agent"};
constexpr std::string_view kRouterKeys[] = {"routername", "router"};
constexpr std::string_view kBackendKeys[] = {"serviceurl", "serviceaddr",   "backend",
                                             "upstream",   "upstream_addr", "service"};
constexpr std::string_view kMessageKeys[] = {"msg", "message", "log", "text", "error"};
constexpr std::string_view kLevelKeys[] = {"level",    "lvl",       "severity",
                                           "loglevel", "log.level", "levelname"};
// `factor` turns a bare number under the key into microseconds: request_time 0.25 times 1'000'000
// gives 250000, and duration_ns 5000 times 0.001 gives 5.
struct DurationKey {
    std::string_view key;
    double factor;
};
constexpr DurationKey kDurationKeys[] = {
    {"duration_ns", 0.001},     {"duration_ms", 1000},
    {"latency_ms", 1000},       {"elapsed_ms", 1000},
    {"response_time_ms", 1000}, {"request_time", 1'000'000},
    {"duration_s", 1'000'000},  {"response_time", 1'000'000},
    {"duration", 1000},         {"latency", 1000},
    {"elapsed", 1000},
};

// This sizes the lower-casing buffer in read_object, and longer keys are never looked up. A longer
// name added to a list needs this raised, or it would silently never match.
constexpr std::size_t kLongestKey = 21;  // "downstreamcontentsize"

// Every key the parser reads, lower-cased, numbered; a line's keys are mapped to these ids once.
class Keys {
  public:
    Keys() {
        add(kTimeKeys, time);
        add(kClientKeys, client);
        add(kMethodKeys, method);
        add(kPathKeys, path);
        add(kStatusKeys, status);
        add(kBytesKeys, bytes);
        add(kReferrerKeys, referrer);
        add(kAgentKeys, agent);
        add(kRouterKeys, router);
        add(kBackendKeys, backend);
        add(kMessageKeys, message);
        add(kLevelKeys, level);
        // One id is pushed per table row, in the table's order, so duration[i] belongs to
        // kDurationKeys[i]. duration_of depends on that pairing to pick the factor.
        for (const auto& d : kDurationKeys) duration.push_back(id_of(d.key));
    }
    // Expects a key that is already lower-cased. -1 marks a key the parser does not read, whose
    // value read_object validates and drops.
    int find(std::string_view lower) const {
        auto it = ids_.find(lower);
        return it == ids_.end() ? -1 : it->second;
    }
    std::vector<int> time, client, method, path, status, bytes, referrer, agent, router, backend,
        message, level, duration;

  private:
    // emplace leaves an existing key alone, so a name listed twice would share one id. The size is
    // taken before the insertion, which numbers new keys 0, 1, 2 and so on. The map holds views of
    // string literals, which live as long as the program.
    int id_of(std::string_view k) {
        auto [it, added] = ids_.emplace(k, static_cast<int>(ids_.size()));
        return it->second;
    }
    template <std::size_t N>
    void add(const std::string_view (&list)[N], std::vector<int>& out) {
        for (auto k : list) out.push_back(id_of(k));
    }
    std::unordered_map<std::string_view, int> ids_;
};

// Built on the first call, which C++ makes safe when several threads arrive at once, and only read
// afterwards, so threads share it without a lock.
const Keys& keys() {
    static const Keys k;
    return k;
}

// Texts are views into the parser's buffers, valid until the next line on this thread.
struct Value {
    // `kind` tells which of the fields below are set. `other` stands for an array or object, whose
    // contents are checked but not kept.
    enum class Kind : std::uint8_t { string, number, boolean, null, other } kind = Kind::null;
    std::string_view text;  // string contents, or the number's token
    double number = 0;
    bool boolean = false;
};

struct Pair {
    // The key is kept in the line's own case while the id ignores case, so "Status" and "status"
    // are two pairs with one id. Object::exact compares the key, Object::find the id.
    std::string_view key;
    int id;
    Value value;
};

// A JSON number as a JSON writer prints it back: integers that fit 64 bits as written,
// everything else as the shortest double ("1.0", "1e21", "1.5e-7").
std::string number_text(std::string_view raw, double value) {
    // Without a point or exponent the token is an integer. It is returned as written when it fits,
    // because the double would lose digits above 2^53.
    if (raw.find_first_of(".eE") == std::string_view::npos) {
        bool negative = raw.starts_with('-');
        auto digits = raw.substr(negative ? 1 : 0);
        std::uint64_t magnitude = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (ec == std::errc() && p == digits.data() + digits.size()) {
            if (!negative) return std::string(raw);
            // The negative range ends at -2^63. "-0" is excluded here and falls through to the
            // zero case, which prints "-0.0".
            if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) return std::string(raw);
        }
    }
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    std::array<char, 64> buf{};
    // With no precision given, to_chars writes the fewest digits that read back to the same
    // double, such as "1.5e-07". The steps below take that apart and lay the digits out again.
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                   std::chars_format::scientific);
    if (ec != std::errc()) return std::string(raw);
    std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
    auto epos = sci.find('e');
    std::string d;
    for (char c : sci.substr(0, epos))
        if (c != '.') d.push_back(c);
    int exp10 = 0;
    auto es = sci.substr(epos + 1);
    // std::from_chars does not accept a leading plus sign, so "+21" has to become "21" first.
    if (es.starts_with('+')) es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp10);
    const int n = static_cast<int>(d.size());
    // `k` is the position of the decimal point counted from the first digit, and `e` is the number
    // of zeros missing before it. 1500.0 is "1.5e+03", so d is "15", n is 2, k is 4 and e is 2.
    const int k = exp10 + 1;
    const int e = k - n;
    std::string out = value < 0 ? "-" : "";
    if (e >= 0 && k <= 16) {
        // Whole numbers below 1e16: "15" with e = 2 becomes "1500.0". At 1e16 k is 17 and the
        // exponent form takes over, giving "1e16".
        out += d;
        out.append(static_cast<std::size_t>(e), '0');
        out += ".0";
    } else if (k > 0 && k <= 16) {
        // The point falls inside the digits: 123.45 has d = "12345" and k = 3, which splits into
        // "123" and "45".
        out += d.substr(0, static_cast<std::size_t>(k));
        out += '.';
        out += d.substr(static_cast<std::size_t>(k));
    } else if (k > -5 && k <= 0) {
        // Small fractions down to k = -4: 0.00012 has d = "12" and k = -3, so three zeros go
        // between the point and the digits. 1e-6 has k = -5 and is left to the exponent form.
        out += "0.";
        out.append(static_cast<std::size_t>(-k), '0');
        out += d;
    } else {
        // One digit goes before the point, so the printed exponent is k - 1: 1.5e-7 has k = -6 and
        // ends in "e-7". A single digit gets no point, as in "1e21".
        out += d[0];
        if (n > 1) {
            out += '.';
            out += d.substr(1);
        }
        out += 'e';
        out += std::to_string(k - 1);
    }
    return out;
}

std::string_view trim_json_space(std::string_view s) {
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Bounds the recursion of skip_value, so a deeply nested line is rejected instead of exhausting
// the stack. The values of the line's own object count as depth 1.
constexpr int kMaxDepth = 128;

// Reads (and so validates) a value that is not kept.
bool skip_value(od::value v, int depth) {
    // The on-demand parser checks a value only when it is read, so each branch below reads the
    // value completely and throws the result away. Without this, a malformed value under an unread
    // key would pass unnoticed.
    if (depth > kMaxDepth) return false;
    od::json_type type;
    if (v.type().get(type)) return false;
    switch (type) {
        case od::json_type::object: {
            od::object obj;
            if (v.get_object().get(obj)) return false;
            for (auto field : obj) {
                std::string_view k;
                if (field.error() || field.unescaped_key().get(k)) return false;
                od::value inner;
                if (field.value().get(inner) || !skip_value(inner, depth + 1)) return false;
            }
            return true;
        }
        case od::json_type::array: {
            od::array arr;
            if (v.get_array().get(arr)) return false;
            for (auto item : arr) {
                od::value inner;
                if (item.get(inner) || !skip_value(inner, depth + 1)) return false;
            }
            return true;
        }
        case od::json_type::string: {
            std::string_view s;
            return !v.get_string().get(s);
        }
        case od::json_type::number: {
            double d;
            return !v.get_double().get(d);
        }
        case od::json_type::boolean: {
            bool b;
            return !v.get_bool().get(b);
        }
        case od::json_type::null: {
            bool is_null = false;
            return !v.is_null().get(is_null) && is_null;
        }
    }
    return false;
}

// Scalars are stored in `out`, while arrays and objects are only walked for validity. False means
// the JSON is broken, and the caller then rejects the whole line.
bool read_value(od::value v, Value& out) {
    od::json_type type;
    if (v.type().get(type)) return false;
    switch (type) {
        case od::json_type::string: {
            std::string_view s;
            if (v.get_string().get(s)) return false;
            out.kind = Value::Kind::string;
            out.text = s;
            return true;
        }
        case od::json_type::number: {
            // The token is taken before get_double consumes the value. It can include the white
            // space that follows the number, hence the trim, and number_text later needs these
            // exact characters.
            std::string_view raw = trim_json_space(v.raw_json_token());
            double d;
            if (v.get_double().get(d)) return false;
            out.kind = Value::Kind::number;
            out.number = d;
            out.text = raw;
            return true;
        }
        case od::json_type::boolean: {
            if (v.get_bool().get(out.boolean)) return false;
            out.kind = Value::Kind::boolean;
            return true;
        }
        case od::json_type::null:
            out.kind = Value::Kind::null;
            return skip_value(v, 1);
        default:
            out.kind = Value::Kind::other;
            return skip_value(v, 1);
    }
}

// Holds a reference to the thread's pair list in read_object, not a copy, so the next read_object
// on the same thread overwrites what this object sees.
class Object {
  public:
    explicit Object(std::vector<Pair>& pairs) : pairs(pairs) {}
    std::vector<Pair>& pairs;

    // Case-sensitive, and able to find only keys from the lists above, since read_object stores no
    // others.
    const Value* exact(std::string_view key) const {
        for (const auto& p : pairs)
            if (p.key == key) return &p.value;
        return nullptr;
    }
    // The first key in byte order that equals the candidate ignoring ASCII case.
    const Value* find(int id) const {
        // Capitals sort before small letters in byte order, so with both "Status" and "status"
        // present "Status" is used, whichever comes first. json_status repeats this rule and must
        // change with it.
        const Pair* best = nullptr;
        for (const auto& p : pairs)
            if (p.id == id && (!best || p.key < best->key)) best = &p;
        return best ? &best->value : nullptr;
    }
    // The first candidate present decides even if its value is null or unusable: with "time": null
    // and a valid "timestamp", the caller gets the null.
    const Value* lookup(const std::vector<int>& candidates) const {
        for (int c : candidates)
            if (auto* v = find(c)) return v;
        return nullptr;
    }
};

// Succeeds only when the whole line is one valid JSON object. The result holds the recognized
// keys, and its texts point into the thread-local buffers below.
std::optional<Object> read_object(std::string_view line) {
    // These outlive the call because the returned Object refers to them. Keeping them per thread
    // also reuses their memory from line to line and needs no locking.
    thread_local od::parser parser;
    thread_local std::string padded;
    thread_local std::vector<Pair> pairs;
    const Keys& known = keys();
    padded.assign(line);
    // simdjson reads past the end of its input in wide blocks, so that many extra bytes must
    // belong to the buffer. iterate gets the line's length and the padded size separately.
    padded.resize(line.size() + simdjson::SIMDJSON_PADDING);
    pairs.clear();
    od::document doc;
    if (parser.iterate(padded.data(), line.size(), padded.size()).get(doc)) return std::nullopt;
    od::object obj;
    if (doc.get_object().get(obj)) return std::nullopt;
    for (auto field : obj) {
        if (field.error()) return std::nullopt;
        std::string_view key;
        if (field.unescaped_key().get(key)) return std::nullopt;
        od::value v;
        if (field.value().get(v)) return std::nullopt;
        int id = -1;
        // The length check keeps the loop within the fixed array. Lower-casing does not change the
        // length, so a longer key could not match anyway.
        if (key.size() <= kLongestKey) {
            std::array<char, kLongestKey> lower{};
            for (std::size_t i = 0; i < key.size(); ++i) lower[i] = text::lower(key[i]);
            id = known.find(std::string_view(lower.data(), key.size()));
        }
        if (id < 0) {
            if (!skip_value(v, 1)) return std::nullopt;
            continue;
        }
        Value value;
        if (!read_value(v, value)) return std::nullopt;
        // A repeated key keeps its last value.
        bool replaced = false;
        // Keys are compared exactly here, so a repeated "status" is overwritten while "Status"
        // next to "status" stays as a separate pair for find to choose from.
        for (auto& q : pairs)
            if (q.key == key) {
                q.value = value;
                replaced = true;
            }
        if (!replaced) pairs.push_back(Pair{key, id, value});
    }
    // Only white space may follow the object.
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
    return Object(pairs);
}

// An empty text or "-" counts as absent, as do null, arrays and objects. Other texts are copied
// with keep, since the parser's buffers are reused for the next line. The boolean words are
// literals and need no copy.
std::optional<std::string_view> string_field(Entry& e, const Value* v) {
    if (!v) return std::nullopt;
    switch (v->kind) {
        case Value::Kind::string:
            if (v->text.empty() || v->text == "-") return std::nullopt;
            return e.keep(v->text);
        case Value::Kind::number:
            return e.keep(number_text(v->text, v->number));
        case Value::Kind::boolean:
            return v->boolean ? std::string_view("true") : std::string_view("false");
        default:
            return std::nullopt;
    }
}

// A fraction is cut off, not rounded: 404.7 gives 404 and 999.9 gives 999. NaN fails both
// comparisons and gives nothing, so the cast only sees values that fit.
std::optional<std::uint16_t> status_number(std::optional<double> s) {
    if (s && *s >= 100 && *s < 1000) return static_cast<std::uint16_t>(*s);
    return std::nullopt;
}

std::optional<double> number_or_numeric_string(const Value* v) {
    if (!v) return std::nullopt;
    if (v->kind == Value::Kind::number) return v->number;
    if (v->kind == Value::Kind::string) return time::parse_float(text::trim(v->text));
    return std::nullopt;
}

// Gives microseconds. The exact key "Duration" is tried first as nanoseconds, so 1500000 gives
// 1500, while a lower-case "duration" of 1500 is taken as milliseconds and gives 1500000. An
// unusable value does not end the search; the next key is tried.
std::optional<std::uint64_t> duration_of(const Object& obj) {
    if (const auto* v = obj.exact("Duration")) {
        // Traefik's JSON access log: nanoseconds.
        if (auto ns = number_or_numeric_string(v); ns && std::isfinite(*ns)) {
            // A negative value counts as zero here, whereas the loop below passes over negative
            // numbers. The 1e15 limit, about 31 years in microseconds, also keeps the cast within
            // range.
            double us = *ns < 0 ? 0 : std::round(*ns / 1000);
            if (us < 1e15) return static_cast<std::uint64_t>(us);
        }
    }
    const auto& ids = keys().duration;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto& d = kDurationKeys[i];
        const auto* v = obj.find(ids[i]);
        if (!v) continue;
        if (v->kind == Value::Kind::string) {
            if (auto us = normalize::parse_duration_us(v->text, d.factor)) return us;
        } else if (v->kind == Value::Kind::number && v->number >= 0) {
            double us = std::round(v->number * d.factor);
            if (us < 1e15) return static_cast<std::uint64_t>(us);
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> level_of(Entry& e, const Value* v) {
    if (!v) return std::nullopt;
    if (v->kind == Value::Kind::string) {
        const auto& s = v->text;
        if (s.empty() || s == "-") return std::nullopt;
        // A single letter skips the canonical names and is kept upper-cased, so "i" becomes "I". A
        // longer word that canonical_level does not know is kept the same way.
        if (auto canon = s.size() > 1 ? normalize::canonical_level(s) : std::nullopt) return canon;
        return e.keep(s, true);
    }
    if (v->kind == Value::Kind::number && std::isfinite(v->number)) {
        // Clamping comes before the cast because converting a double outside the range of long
        // long is undefined. The fraction is dropped, so 30.5 still reads as INFO.
        switch (static_cast<long long>(std::trunc(std::fmax(std::fmin(v->number, 1e6), -1e6)))) {
            case 10:
                return "TRACE";
            case 20:
                return "DEBUG";
            case 30:
                return "INFO";
            case 40:
                return "WARN";
            case 50:
                return "ERROR";
            case 60:
                return "FATAL";
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

// The raw-byte reading behind json_status. Each step gives up (nullptr) where its reading
// could differ from simdjson's; on lines simdjson rejects any answer is right, since those
// lines have no status either.

constexpr bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* skip_json_space(const char* p, const char* end) {
    while (p != end && is_json_space(*p)) ++p;
    return p;
}

// The first quote or backslash from `p` on, or `end`. Most of a line's bytes are inside
// strings, so this loop is most of the scan's time.
const char* quote_or_backslash(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Unlike read_object's copy, this text has no padding, so a 16-byte load is made only while 16
    // bytes remain. The loop at the end handles the rest one byte at a time.
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
        // Bit i of the mask stands for byte i, so the number of trailing zeros is the offset of
        // the first match. The count is undefined for a zero mask, which the test rules out.
        if (mask) return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (p != end && *p != '"' && *p != '\\') ++p;
    return p;
}

// The closing quote of the string whose contents start at `p`; `escaped` is set when a
// backslash occurs on the way.
const char* string_end(const char* p, const char* end, bool& escaped) {
    for (;;) {
        p = quote_or_backslash(p, end);
        if (p == end) return nullptr;
        if (*p == '"') return p;
        escaped = true;
        if (end - p < 2) return nullptr;
        p += 2;
    }
}

// Just past the array or object that opens at `p`.
const char* nested_end(const char* p, const char* end) {
    // The lowest bit describes the innermost open level. After "[{" the bits are 01, so "}" must
    // come next; the shift then uncovers the 0 that calls for "]".
    std::uint64_t objects = 0;  // one bit per open level, set for an object
    int depth = 0;
    while (p != end) {
        char c = *p++;
        if (c == '"') {
            bool escaped = false;
            p = string_end(p, end, escaped);
            if (!p) return nullptr;
            ++p;
        } else if (c == '{' || c == '[') {
            // The 64 bits are used up at this depth, so a 65th level gives up and leaves the line
            // to the full parse.
            if (depth == 64) return nullptr;
            objects = objects << 1 | (c == '{' ? 1 : 0);
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0 || (objects & 1) != (c == '}' ? 1u : 0u)) return nullptr;
            objects >>= 1;
            if (--depth == 0) return p;
        }
    }
    return nullptr;
}

// Covers the bytes of numbers and of true, false and null. It does not check their form; it only
// finds where the value ends.
constexpr bool is_scalar_byte(char c) {
    return text::is_alnum(c) || c == '-' || c == '+' || c == '.';
}

// The place of a key in the status candidates (list order), or -1.
int status_key_rank(std::string_view key) {
    if (key.size() < 6 || key.size() > 16) return -1;
    for (std::size_t i = 0; i < std::size(kStatusKeys); ++i)
        if (text::equals_lower(key, kStatusKeys[i])) return static_cast<int>(i);
    return -1;
}

// The status a raw value gives, as number_or_numeric_string and status_number read it.
std::optional<ScannedStatus> status_of_raw(std::string_view raw, bool escaped) {
    // The caller never passes an empty value, and a quoted one has both its quotes, so the index
    // and the `size() - 2` below stay in bounds. An absent result asks for the full parse, while
    // an empty ScannedStatus says the line has no status.
    if (raw[0] == '"') {
        if (escaped) return std::nullopt;
        auto contents = raw.substr(1, raw.size() - 2);
        return ScannedStatus{status_number(time::parse_float(text::trim(contents)))};
    }
    if (raw[0] == '{' || raw[0] == '[' || raw == "true" || raw == "false" || raw == "null")
        return ScannedStatus{};
    // Only plain integers: their double is exact, where a fraction or an exponent could round
    // across a bound.
    bool negative = raw[0] == '-';
    auto digits = raw.substr(negative ? 1 : 0);
    if (digits.empty() || !std::ranges::all_of(digits, text::is_digit) ||
        (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    // With leading zeros already turned away, more than three digits means at least 1000, and a
    // negative number is below 100. Neither can be a status, and stopping here also keeps the sum
    // below from overflowing.
    if (negative || digits.size() > 3) return ScannedStatus{};
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return ScannedStatus{status_number(value)};
}

}  // namespace

// Walks the top-level keys once, keeping the best status candidate so far, and interprets its
// value only at the end. It allocates nothing itself and reads the line in place.
std::optional<ScannedStatus> json_status(std::string_view raw_line) {
    auto line = text::trim(raw_line);
    if (line.empty() || line[0] != '{') return ScannedStatus{};  // parse_json rejects it
    const char* p = skip_json_space(line.data() + 1, line.data() + line.size());
    const char* end = line.data() + line.size();
    // The key lookup would take: the earliest candidate, then the least key in byte order,
    // and of one key repeated, its last value.
    constexpr int kNone = static_cast<int>(std::size(kStatusKeys));
    int best = kNone;
    std::string_view best_key, best_value;
    bool best_escaped = false;
    if (p != end && *p == '}') {
        ++p;
    } else {
        for (;;) {
            if (p == end || *p != '"') return std::nullopt;
            bool escaped = false;
            const char* key_end = string_end(p + 1, end, escaped);
            if (!key_end || escaped) return std::nullopt;
            std::string_view key(p + 1, static_cast<std::size_t>(key_end - p - 1));
            p = skip_json_space(key_end + 1, end);
            if (p == end || *p != ':') return std::nullopt;
            p = skip_json_space(p + 1, end);
            if (p == end) return std::nullopt;
            const char* value = p;
            bool value_escaped = false;
            if (*p == '"') {
                p = string_end(p + 1, end, value_escaped);
                if (!p) return std::nullopt;
                ++p;
            } else if (*p == '{' || *p == '[') {
                p = nested_end(p, end);
                if (!p) return std::nullopt;
            } else {
                while (p != end && is_scalar_byte(*p)) ++p;
                if (p == value) return std::nullopt;
            }
            int rank = status_key_rank(key);
            // A lower rank wins, so "status" replaces an earlier "status_code". At equal rank the
            // smaller key wins, and `<=` lets a repeat of the same key replace its earlier value,
            // matching read_object.
            if (rank >= 0 && (rank < best || (rank == best && key <= best_key))) {
                best = rank;
                best_key = key;
                best_value = std::string_view(value, static_cast<std::size_t>(p - value));
                best_escaped = value_escaped;
            }
            p = skip_json_space(p, end);
            if (p == end) return std::nullopt;
            if (*p == '}') {
                ++p;
                break;
            }
            if (*p != ',') return std::nullopt;
            p = skip_json_space(p + 1, end);
        }
    }
    // The line was trimmed, so anything left after the closing brace is extra content and the full
    // parse has to decide.
    if (p != end) return std::nullopt;
    if (best == kNone) return ScannedStatus{};
    return status_of_raw(best_value, best_escaped);
}

// Only a line that is not one valid JSON object is rejected. A field that is missing or has an
// unusable value just stays absent, so "{}" gives an entry with no fields set.
std::optional<Entry> parse_json(std::string_view raw_line) {
    auto line = text::trim(raw_line);
    if (line.empty() || line[0] != '{') return std::nullopt;
    auto obj = read_object(line);
    if (!obj) return std::nullopt;
    const Keys& known = keys();
    Entry e;
    if (const auto* t = obj->lookup(known.time)) {
        if (t->kind == Value::Kind::string) {
            if (auto when = time::parse_any(t->text)) e.time_ms = when->ms;
        } else if (t->kind == Value::Kind::number) {
            e.time_ms = time::epoch_ms(t->number);
        }
    }
    if (auto c = string_field(e, obj->lookup(known.client))) e.client = formats::strip_port(*c);
    e.method = string_field(e, obj->lookup(known.method));
    e.path = string_field(e, obj->lookup(known.path));
    e.referrer = string_field(e, obj->lookup(known.referrer));
    e.user_agent = string_field(e, obj->lookup(known.agent));
    e.router = string_field(e, obj->lookup(known.router));
    e.backend = string_field(e, obj->lookup(known.backend));
    e.message = string_field(e, obj->lookup(known.message));
    e.status = status_number(number_or_numeric_string(obj->lookup(known.status)));
    // NaN and negative sizes fail `>= 0` and leave the field absent. The literal below rounds to
    // 2^64 as a double, and values from there on become UINT64_MAX because casting them would be
    // undefined.
    if (auto b = number_or_numeric_string(obj->lookup(known.bytes)); b && *b >= 0)
        e.bytes = *b >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(*b);
    e.duration_us = duration_of(*obj);
    e.level = level_of(e, obj->lookup(known.level));
    return e;
}

}  // namespace vl::loganalyze
