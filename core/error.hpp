#pragma once
// Errors are values: every fallible back-end operation returns Result<T>.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace vl {

// The order is part of the wire contract (values 0..11).
enum class ErrorCode : std::uint8_t {
    notFound,
    permissionDenied,
    isDirectory,
    alreadyExists,
    crossDevice,
    invalidInput,
    unsupportedEncoding,
    unmappable,
    tooLarge,
    cancelled,
    io,
    internal,
};

std::string_view error_code_name(ErrorCode code);
std::optional<ErrorCode> error_code_from_name(std::string_view name);

struct [[nodiscard]] VlError {
    ErrorCode code = ErrorCode::internal;
    std::string message;
    std::optional<std::string> path;

    VlError() = default;
    VlError(ErrorCode c, std::string msg, std::optional<std::string> p = std::nullopt)
        : code(c), message(std::move(msg)), path(std::move(p)) {}

    // Maps an errno value: the system's own text plus " (os error N)", the path as UTF-8.
    static VlError io(int errnum, std::optional<std::string_view> path = std::nullopt);
    static VlError io(const std::error_code& ec,
                      std::optional<std::string_view> path = std::nullopt);
    static VlError invalid_input(std::string msg) {
        return {ErrorCode::invalidInput, std::move(msg)};
    }

    VlError with_path(std::string_view p) &&;
    VlError with_path(std::string_view p) const&;

    // {"code", "message", "path"?}
    nlohmann::json to_json() const;
    std::string to_json_text() const;

    bool operator==(const VlError&) const = default;
};

namespace detail {
// Whether U is (or derives from) a std::expected or a std::unexpected.
template <class T, class E>
std::true_type expected_like(const std::expected<T, E>*);
template <class E>
std::true_type expected_like(const std::unexpected<E>*);
std::false_type expected_like(const void*);
template <class U>
inline constexpr bool is_expected_like = decltype(expected_like(std::declval<const U*>()))::value;
}  // namespace detail

// std::expected that cannot be dropped unread: a call whose error nobody looks at does not
// compile (-Werror=unused-result). Where ignoring one is right, say so with (void) and a comment.
template <class T, class E>
class [[nodiscard]] Expected : public std::expected<T, E> {
  public:
    using Base = std::expected<T, E>;
    using Base::Base;
    Expected(Base other) : Base(std::move(other)) {}

    const Base& base() const { return *this; }

    // Exact matches, so that the base's unconstrained comparisons do not become ambiguous.
    template <class U, class G>
    friend bool operator==(const Expected& a, const Expected<U, G>& b) {
        return a.base() == b.base();
    }
    template <class G>
    friend bool operator==(const Expected& a, const std::unexpected<G>& e) {
        return a.base() == e;
    }
    template <class U, class = std::enable_if_t<!std::is_void_v<T> && !detail::is_expected_like<U>>>
    friend bool operator==(const Expected& a, const U& value) {
        return a.base() == value;
    }
};

template <class T>
using Result = Expected<T, VlError>;
using Status = Expected<void, VlError>;

inline std::unexpected<VlError> fail(VlError e) {
    return std::unexpected(std::move(e));
}
inline std::unexpected<VlError> fail(ErrorCode c, std::string msg,
                                     std::optional<std::string> path = std::nullopt) {
    return std::unexpected(VlError(c, std::move(msg), std::move(path)));
}
inline std::unexpected<VlError> fail_errno(int errnum,
                                           std::optional<std::string_view> path = std::nullopt) {
    return std::unexpected(VlError::io(errnum, path));
}

// Replaces every byte sequence that is not UTF-8 with U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The text as a double-quoted literal: quotes, backslashes and control characters escaped.
std::string quoted_literal(std::string_view text);

}  // namespace vl
