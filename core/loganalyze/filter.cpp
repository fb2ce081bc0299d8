/*
 * Turns a query string into OR-joined groups of AND-joined terms and tests log lines against them.
 * parse_query cuts the text with tokenize, finds a field and operator at the start of each token
 * and has read_piece convert the value; a token without both becomes a plain word. Query::matches
 * walks the groups, searching the raw line for words and passing conditions to cond_matches, which
 * compares numbers, flags or text depending on the field. Text values are lower-cased once while
 * parsing and entry text while matching, so both sides must keep using lower_copy.
 */
#include "core/loganalyze/filter.hpp"

#include <algorithm>
#include <cmath>

#include "core/loganalyze/normalize.hpp"
#include "core/loganalyze/text.hpp"
#include "core/loganalyze/time.hpp"

namespace vl::loganalyze::filter {

namespace {

std::string lower_copy(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = text::lower(c);
    return out;
}

// The tokenizer leaves quotes in its tokens, so this runs once field and operator are split off:
// `path="/a b"` yields the value `/a b`.
std::string without_quotes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != '"') out.push_back(c);
    return out;
}

// Steers both halves of the code: parse_query allows ordering operators only on these fields, and
// cond_matches sends them to number_of. A field added here needs a case there, or it will count as
// having no value.
bool is_number_field(Field f) {
    return f == Field::status || f == Field::size || f == Field::duration || f == Field::time ||
           f == Field::line;
}

bool is_comparing(Op op) {
    return op == Op::gt || op == Op::ge || op == Op::lt || op == Op::le;
}

// Splits at whitespace outside quotes and keeps the quotes in the token, so `a "b c"` gives `a`
// and `"b c"`. Backslash escapes are recognised only inside quotes; elsewhere a backslash is an
// ordinary character.
Result<std::vector<std::string>> tokenize(std::string_view q) {
    std::vector<std::string> tokens;
    std::string current;
    bool in_quotes = false;
    std::size_t i = 0;
    while (i < q.size()) {
        char c = q[i];
        if (!in_quotes) {
            // A zero length means there is no space at this position; otherwise the index moves by
            // the reported number of bytes.
            if (std::size_t n = text::space_len(q, i)) {
                if (!current.empty()) tokens.push_back(std::move(current));
                // A moved-from string has an unspecified value, so it must be emptied before it
                // collects the next token.
                current.clear();
                i += n;
                continue;
            }
            if (c == '"') in_quotes = true;
            current.push_back(c);
            ++i;
            continue;
        }
        if (c == '\\') {
            // A backslash as the last byte has nothing to escape. The quote is still open here, so
            // the query ends in the unclosedQuote error below.
            if (i + 1 >= q.size()) {
                current.push_back(c);
                ++i;
                break;
            }
            char next = q[i + 1];
            if (next == '"') {
                current.push_back('"');
            } else if (next == '\\') {
                current.push_back('\\');
            } else {
                // An unknown escape keeps its backslash: `"\d"` stays a backslash followed by d.
                current.push_back(c);
                current.push_back(next);
            }
            i += 2;
            continue;
        }
        if (c == '"') in_quotes = false;
        current.push_back(c);
        ++i;
    }
    if (in_quotes) return fail(error("unclosedQuote", current));
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

struct OpText {
    std::string_view text;
    Op op;
};
// Searched in order with the first prefix match winning, so two-character operators must precede
// their one-character prefixes. With `>` ahead of `>=`, `status>=500` would be read as `>` with
// the value `=500`.
constexpr OpText kOps[] = {
    {">=", Op::ge}, {"<=", Op::le},     {"!=", Op::ne}, {"!~", Op::not_contains},
    {"==", Op::eq}, {":", Op::eq},      {"<", Op::lt},  {"=", Op::eq},
    {">", Op::gt},  {"~", Op::contains}};

// The field decides which alternative of Value is produced, and number_equals, number_compare and
// cond_matches rely on that pairing. The whole token is passed along only for error messages.
Result<Value> read_piece(Field field, Op op, std::string_view raw, std::string_view token) {
    std::string piece = lower_copy(raw);
    switch (field) {
        case Field::status:
            // Accepts `5xx`, and `5XX` too because the piece is already lower-cased, and stores
            // the digit 5. A plain status such as 404 falls through to the number case.
            if (piece.size() == 3 && text::is_digit(piece[0]) && piece[1] == 'x' &&
                piece[2] == 'x') {
                // A class is no single number to order against, so `status>5xx` is refused here
                // instead of silently matching nothing.
                if (op != Op::eq && op != Op::ne) return fail(error("badOperator", token));
                return Value{StatusClass{piece[0] - '0'}};
            }
            [[fallthrough]];
        case Field::size:
        case Field::line:
            if (auto n = time::parse_float(piece)) return Value{*n};
            return fail(error("badNumber", token));
        case Field::duration:
            // Stored in milliseconds, because number_of divides the entry's microseconds by 1000
            // as well. Both places must change together.
            if (auto us = normalize::parse_duration_us(piece, 1000))
                return Value{static_cast<double>(*us) / 1000.0};
            return fail(error("badDuration", token));
        case Field::time: {
            auto when = time::parse_any(piece);
            if (!when) return fail(error("badTime", token));
            // A time stands for the whole span its precision leaves open. One given to the minute
            // that starts at 120000 ms becomes [120000, 180000), so equality accepts any moment
            // within that minute.
            std::int64_t unit = 1;
            switch (when->precision) {
                case time::Precision::day:
                    unit = 86'400'000;
                    break;
                case time::Precision::minute:
                    unit = 60'000;
                    break;
                case time::Precision::second:
                    unit = 1000;
                    break;
                case time::Precision::millisecond:
                    unit = 1;
                    break;
            }
            return Value{TimeRange{when->ms, when->ms + unit}};
        }
        case Field::bot:
            if (piece == "1" || piece == "yes" || piece == "true") return Value{true};
            if (piece == "0" || piece == "no" || piece == "false") return Value{false};
            return fail(error("badBool", token));
        default:
            return Value{std::move(piece)};
    }
}

// `*` matches any run; the pattern is anchored at both ends.
bool wildcard(std::string_view pattern, std::string_view text) {
    // The text before the first star and after the last one must sit at the two ends; whatever
    // lies between the stars is then searched for in the remaining middle.
    auto first = pattern.find('*');
    if (first == std::string_view::npos) return pattern == text;
    auto last = pattern.rfind('*');
    auto head = pattern.substr(0, first);
    auto tail = pattern.substr(last + 1);
    // The length test stops head and tail from sharing characters: `ab*ba` must not match `aba`,
    // although that text starts with `ab` and ends with `ba`. It also keeps the subtraction below
    // from wrapping.
    if (head.size() + tail.size() > text.size() || !text.starts_with(head) || !text.ends_with(tail))
        return false;
    auto middle = text.substr(head.size(), text.size() - head.size() - tail.size());
    auto inner = pattern.substr(first + 1, last > first ? last - first - 1 : 0);
    std::size_t at = 0;
    // Takes the leftmost hit for each part and continues behind it, which leaves the most room for
    // later parts. For `a*b*c` on `axbyc` the middle is `xby`, and `b` is found at index 1.
    while (!inner.empty()) {
        auto star = inner.find('*');
        auto part = inner.substr(0, star);
        if (!part.empty()) {
            auto found = middle.find(part, at);
            if (found == std::string_view::npos) return false;
            at = found + part.size();
        }
        if (star == std::string_view::npos) break;
        inner.remove_prefix(star + 1);
    }
    return true;
}

// Dispatches on the stored alternative: a number must be identical, a class compares the hundreds
// (503 / 100 floors to 5) and a time range includes its start but not its end.
bool number_equals(const Value& v, double x) {
    if (auto n = std::get_if<double>(&v)) return x == *n;
    if (auto c = std::get_if<StatusClass>(&v)) return std::floor(x / 100) == c->digit;
    if (auto r = std::get_if<TimeRange>(&v))
        return static_cast<double>(r->start) <= x && x < static_cast<double>(r->end);
    return false;
}

// A time range takes part with its start alone, so `>=` a day includes that day and `<` stops just
// before it. Alternatives without a bound give false.
bool number_compare(const Value& v, Op op, double x) {
    double bound;
    if (auto n = std::get_if<double>(&v))
        bound = *n;
    else if (auto r = std::get_if<TimeRange>(&v))
        bound = static_cast<double>(r->start);
    else
        return false;
    switch (op) {
        case Op::gt:
            return x > bound;
        case Op::ge:
            return x >= bound;
        case Op::lt:
            return x < bound;
        case Op::le:
            return x <= bound;
        default:
            return false;
    }
}

// Lower-cases the line on first request and reuses the result for later conditions in the same
// matches call. It only views the line, so it must not outlive it.
struct LineCache {
    std::string_view line;
    std::optional<std::string> lowered;
    const std::string& lower() {
        if (!lowered) lowered = lower_copy(line);
        return *lowered;
    }
};

// An empty result means the line has no such value. The line number is answered before the entry
// is checked, so `line` conditions also work on lines that did not parse.
std::optional<double> number_of(const Cond& c, std::uint64_t line_number, const Entry* e) {
    if (c.field == Field::line) return static_cast<double>(line_number);
    if (!e) return std::nullopt;
    switch (c.field) {
        case Field::status:
            return e->status ? std::optional<double>(*e->status) : std::nullopt;
        case Field::size:
            return e->bytes ? std::optional<double>(static_cast<double>(*e->bytes)) : std::nullopt;
        case Field::duration:
            return e->duration_us
                       ? std::optional<double>(static_cast<double>(*e->duration_us) / 1000.0)
                       : std::nullopt;
        case Field::time:
            return e->time_ms ? std::optional<double>(static_cast<double>(*e->time_ms))
                              : std::nullopt;
        default:
            return std::nullopt;
    }
}

// Returns views, so the entry must outlive the result. Path goes through strip_query while url is
// the stored target as it is; pattern yields the plain message, which cond_matches normalizes.
std::optional<std::string_view> text_of(Field f, const Entry* e) {
    if (!e) return std::nullopt;
    switch (f) {
        case Field::ip:
            return e->client;
        case Field::method:
            return e->method;
        case Field::path:
            return e->path ? std::optional<std::string_view>(normalize::strip_query(*e->path))
                           : std::nullopt;
        case Field::url:
            return e->path;
        case Field::ua:
            return e->user_agent;
        case Field::referrer:
            return e->referrer;
        case Field::router:
            return e->router;
        case Field::backend:
            return e->backend;
        case Field::level:
            return e->level;
        case Field::message:
        case Field::pattern:
            return e->message;
        default:
            return std::nullopt;
    }
}

// A missing value makes the condition fail before negation, whatever the operator. On a line
// without a user agent `ua!~bot` is therefore false, while `-ua~bot` is true.
bool cond_matches(const Cond& c, bool negated, std::uint64_t line_number, LineCache& line,
                  const Entry* e) {
    if (is_number_field(c.field)) {
        auto x = number_of(c, line_number, e);
        if (!x) return negated;
        bool raw = false;
        if (c.op == Op::ne) {
            // With `!=` the number must differ from all listed values: `status!=404,500` rejects
            // 500. The other operators need just one value to hold.
            raw = true;
            for (const auto& v : c.values)
                if (number_equals(v, *x)) raw = false;
        } else {
            for (const auto& v : c.values)
                if (c.op == Op::eq ? number_equals(v, *x) : number_compare(v, c.op, *x)) raw = true;
        }
        return raw != negated;
    }
    if (c.field == Field::bot) {
        if (!e || !e->user_agent) return negated;
        bool bot = normalize::is_bot(*e->user_agent);
        bool raw = false;
        for (const auto& v : c.values)
            if (auto b = std::get_if<bool>(&v); b && *b == bot) raw = true;
        if (c.op == Op::ne) raw = !raw;
        return raw != negated;
    }
    // Declared outside the branches because hay may point into it until the comparison loop is
    // done.
    std::string owned;
    std::string_view hay;
    if (c.field == Field::any) {
        hay = line.lower();
    } else {
        auto t = text_of(c.field, e);
        if (!t) return negated;
        // The message is normalized in its original case and lower-cased afterwards, to line up
        // with the lower-cased query value.
        owned = c.field == Field::pattern ? lower_copy(normalize::normalize_message(*t))
                                          : lower_copy(*t);
        hay = owned;
    }
    bool raw = false;
    for (const auto& v : c.values) {
        const auto* s = std::get_if<std::string>(&v);
        if (!s) continue;
        // Substring operators take the value literally, so a star has its wildcard meaning only
        // with `=` and `!=`.
        bool hit = (c.op == Op::contains || c.op == Op::not_contains)
                       ? hay.find(*s) != std::string_view::npos
                       : wildcard(*s, hay);
        if (hit) {
            raw = true;
            break;
        }
    }
    // Inverting after the loop makes a list mean none of its values: `method!=get,post` holds only
    // if neither matches.
    if (c.op == Op::ne || c.op == Op::not_contains) raw = !raw;
    return raw != negated;
}

}  // namespace

VlError error(std::string_view code, std::string_view token) {
    return VlError::invalid_input(std::string(code) + ": " + std::string(token));
}

std::optional<Field> field_from_name(std::string_view name) {
    struct Name {
        std::string_view text;
        Field field;
    };
    static constexpr Name names[] = {
        {"ip", Field::ip},
        {"client", Field::ip},
        {"status", Field::status},
        {"code", Field::status},
        {"method", Field::method},
        {"path", Field::path},
        {"url", Field::url},
        {"uri", Field::url},
        {"target", Field::url},
        {"ua", Field::ua},
        {"agent", Field::ua},
        {"useragent", Field::ua},
        {"user_agent", Field::ua},
        {"ref", Field::referrer},
        {"referer", Field::referrer},
        {"referrer", Field::referrer},
        {"router", Field::router},
        {"backend", Field::backend},
        {"service", Field::backend},
        {"lvl", Field::level},
        {"level", Field::level},
        {"severity", Field::level},
        {"msg", Field::message},
        {"message", Field::message},
        {"pattern", Field::pattern},
        {"size", Field::size},
        {"bytes", Field::size},
        {"dur", Field::duration},
        {"duration", Field::duration},
        {"latency", Field::duration},
        {"time", Field::time},
        {"date", Field::time},
        {"line", Field::line},
        {"bot", Field::bot},
        {"any", Field::any},
        {"text", Field::any},
    };
    // Several spellings share a field, such as `service` and `backend`. An unknown name is no
    // error: parse_query then treats the token as a word.
    for (const auto& n : names)
        if (text::equals_lower(name, n.text)) return n.field;
    return std::nullopt;
}

// Stops at the first bad token and returns its error, so a caller gets either the complete query
// or none of it.
Result<Query> parse_query(std::string_view q) {
    auto tokens = tokenize(q);
    if (!tokens) return fail(std::move(tokens.error()));
    Query query;
    query.groups.emplace_back();
    for (const auto& token : *tokens) {
        // Compared with the raw token, so lower-case `or` and a quoted `"OR"` are ordinary search
        // words.
        if (token == "OR" || token == "||") {
            query.groups.emplace_back();
            continue;
        }
        Term term;
        std::string_view body = token;
        // A lone `-` or `!` stays a word, and a token starting with `!=` keeps its first character
        // instead of being read as a negation.
        if (body.size() > 1 && (body[0] == '!' || body[0] == '-') && body[1] != '=') {
            term.negated = true;
            body.remove_prefix(1);
        }
        std::size_t name_len = 0;
        while (name_len < body.size() && (text::is_alnum(body[name_len]) || body[name_len] == '_'))
            ++name_len;
        std::optional<Field> field =
            name_len ? field_from_name(body.substr(0, name_len)) : std::nullopt;
        const OpText* op = nullptr;
        if (field) {
            auto after = body.substr(name_len);
            for (const auto& o : kOps)
                if (after.starts_with(o.text)) {
                    op = &o;
                    break;
                }
        }
        if (!field || !op) {
            auto word = lower_copy(without_quotes(body));
            // A token of nothing but quotes adds no term.
            if (word.empty()) continue;
            term.body = std::move(word);
            query.groups.back().push_back(std::move(term));
            continue;
        }
        auto value = without_quotes(body.substr(name_len + op->text.size()));
        if (value.empty()) return fail(error("emptyValue", token));
        if (is_comparing(op->op) && !is_number_field(*field))
            return fail(error("badOperator", token));
        if ((op->op == Op::contains || op->op == Op::not_contains) &&
            (is_number_field(*field) || *field == Field::bot))
            return fail(error("badOperator", token));
        std::vector<std::string_view> pieces;
        // Only these fields split at commas, and only for equality. Elsewhere a comma is part of
        // the value, so `path=/a,b` is one path.
        bool list = (*field == Field::ip || *field == Field::status || *field == Field::method ||
                     *field == Field::level) &&
                    (op->op == Op::eq || op->op == Op::ne);
        if (list) {
            std::string_view rest = value;
            while (true) {
                auto comma = rest.find(',');
                auto piece = rest.substr(0, comma);
                // Empty pieces are dropped: `status=404,,500` gives two values, while `status=,`
                // gives none and fails below.
                if (!piece.empty()) pieces.push_back(piece);
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            if (pieces.empty()) return fail(error("emptyValue", token));
        } else {
            pieces.push_back(value);
        }
        Cond cond{*field, op->op, {}};
        for (auto piece : pieces) {
            auto v = read_piece(*field, op->op, piece, token);
            if (!v) return fail(std::move(v.error()));
            cond.values.push_back(std::move(*v));
        }
        term.body = std::move(cond);
        query.groups.back().push_back(std::move(term));
    }
    // A leading, trailing or doubled OR leaves an empty group, which would match every line
    // because no term in it can fail.
    std::erase_if(query.groups, [](const auto& g) { return g.empty(); });
    return query;
}

// Succeeds at the first group whose terms all hold and leaves a group at its first failing term. A
// query without groups accepts every line.
bool Query::matches(std::uint64_t line_number, std::string_view line, const Entry* entry) const {
    if (groups.empty()) return true;
    LineCache cache{line, std::nullopt};
    for (const auto& group : groups) {
        bool all = true;
        for (const auto& term : group) {
            bool ok;
            if (const auto* word = std::get_if<std::string>(&term.body))
                ok = text::contains_lower(line, *word) != term.negated;
            else
                ok = cond_matches(std::get<Cond>(term.body), term.negated, line_number, cache,
                                  entry);
            if (!ok) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

// Also true for a query without groups, which matches everything anyway. A single plain word makes
// it false, since words need the line's text.
bool Query::only_status() const {
    return std::ranges::all_of(groups, [](const std::vector<Term>& group) {
        return std::ranges::all_of(group, [](const Term& t) {
            const auto* c = std::get_if<Cond>(&t.body);
            return c && c->field == Field::status;
        });
    });
}

}  // namespace vl::loganalyze::filter
