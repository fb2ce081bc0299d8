/*
 * Decides whether a downloaded registry index is accepted as signed, accepted with a warning or
 * refused, and writes the result as JSON. accept_index takes the outcome of the signature download
 * and has verify_minisign check it; tamper_proof_route answers, from the requested addresses, the
 * question its tamper_proof flag stands for.
 */
#include "core/store/index.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "core/json_write.hpp"
#include "core/store/errors.hpp"
#include "core/store/minisign.hpp"
#include "core/text/text.hpp"

namespace vl::store {

namespace {

// 127.a.b.c written as four decimal numbers up to 255; other spellings are not taken.
bool is_loopback_ipv4(std::string_view host) {
    int parts = 0;
    while (true) {
        const std::size_t dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        unsigned value = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // from_chars stops at the first non-digit without an error, so "1x" is caught only by
        // comparing end with the end of the part.
        if (part.empty() || part.size() > 3 || ec != std::errc() ||
            end != part.data() + part.size() || value > 255)
            return false;
        if (parts == 0 && value != 127) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    // "127.1" stops at two parts and "127.0.0.0.1" reaches five; both are refused.
    return parts == 4;
}

bool on_this_machine(std::string_view url) {
    const auto host = plugins::url_host(url);
    if (!host) return false;
    return *host == "localhost" || *host == "[::1]" || is_loopback_ipv4(*host);
}

}  // namespace

std::string registry_index_json(const RegistryIndex& index) {
    std::string out = R"({"text":)";
    out.reserve(index.text.size() + 128);
    // accept_index has already checked this text as UTF-8, hence the variant for valid text; the
    // warning and the comment go through the general one.
    json_write::append_json_string_of_valid(out, index.text);
    out += index.is_signed ? R"(,"signed":true,"warning":)" : R"(,"signed":false,"warning":)";
    if (index.warning)
        json_write::append_json_string(out, *index.warning);
    else
        out += "null";
    out += R"(,"trustedComment":)";
    if (index.trusted_comment)
        json_write::append_json_string(out, *index.trusted_comment);
    else
        out += "null";
    out += '}';
    return out;
}

bool is_https(std::string_view url) {
    constexpr std::string_view kPrefix = "https://";
    return url.size() >= kPrefix.size() &&
           std::equal(kPrefix.begin(), kPrefix.end(), url.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

std::string signature_url(std::string_view index_url) {
    return std::string(index_url) + ".minisig";
}

bool tamper_proof_route(const std::vector<std::string>& urls) {
    // all_of is true for an empty list, so a route with no known address has to be refused
    // separately. One plain http hop to another host is enough to make the answer false.
    return !urls.empty() && std::ranges::all_of(urls, [](const std::string& url) {
        return is_https(url) || on_this_machine(url);
    });
}

Result<RegistryIndex> accept_index(std::string_view index,
                                   const Result<std::string_view>& signature,
                                   std::string_view public_key, bool allow_unsigned,
                                   bool tamper_proof) {
    // Tested before the signature and outside the verdict, so allow_unsigned cannot excuse it.
    if (!encoding::valid_utf8(index))
        return vl::fail(package_error("index.json is not UTF-8 text"));
    Result<std::string> verdict = [&]() -> Result<std::string> {
        if (!signature)
            return vl::fail(fail("signature",
                                 fmt::format("index.json.minisig could not be downloaded: {}",
                                             signature.error().message),
                                 ErrorCode::permissionDenied));
        if (!encoding::valid_utf8(*signature))
            return vl::fail(
                fail("signature", "index.json.minisig is not text", ErrorCode::permissionDenied));
        return verify_minisign(public_key, index, *signature);
    }();
    if (verdict) return RegistryIndex{std::string(index), true, std::nullopt, std::move(*verdict)};
    // Only permissionDenied faults can be set aside; an internal error, such as libsodium failing
    // to start, is returned even when unsigned indexes are allowed.
    if (!allow_unsigned || !tamper_proof || verdict.error().code != ErrorCode::permissionDenied)
        return vl::fail(std::move(verdict.error()));
    return RegistryIndex{std::string(index), false, std::move(verdict.error().message),
                         std::nullopt};
}

}  // namespace vl::store
