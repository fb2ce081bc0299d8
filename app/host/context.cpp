/*
 * Assembles the AppContext from the program's constants and its embedded files, and puts a digest
 * of the optional bridge script into the page's security policy.
 */
#include "app/host/context.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "app/host/embedded.hpp"
#include "app/host/transport.hpp"
#include "core/app_info.hpp"
#include "core/instance.hpp"

namespace vl::app::host {

namespace {

// The plugin panels' bridge script, when the front-end build ships one.
std::string bridge_digest() {
    auto script = load(web_assets, "/plugin-panel-bridge.js");
    if (!script) return {};
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script->data()), script->size(), digest);
    unsigned char b64[64] = {};
    // The 32 digest bytes encode to 44 characters plus a terminating zero, which fits the 64-byte
    // buffer; n leaves the zero out.
    int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

}  // namespace

Result<AppContext> build_app_context() {
    AppContext ctx;
    ctx.version = std::string(app_info::kVersion);
    ctx.identifier = std::string(instance::kAppId);
    // The page is not kept: loading it here proves at start-up that it is present and unpacks.
    if (!load(web_assets, "/index.html"))
        return fail(ErrorCode::notFound, "the embedded entry page is missing");
    auto script = load(host_resources, "/host.js");
    if (!script) return fail(ErrorCode::notFound, "the embedded host script is missing");
    ctx.host_script = std::move(*script);
    ctx.content_security_policy = content_security_policy(bridge_digest());
    return ctx;
}

}  // namespace vl::app::host
