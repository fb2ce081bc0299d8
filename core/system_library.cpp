/*
 * Opens a library at run time and keeps the first failure's text, so a caller can bind its symbols
 * in a row and check status() once at the end.
 */
#include "core/system_library.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace vl {

namespace {

std::string loader_error() {
    const char* text = ::dlerror();
    return text ? text : "unknown failure";
}

}  // namespace

SystemLibrary::SystemLibrary(const char* soname) : soname_(soname) {
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) error_ = loader_error();
}

void* SystemLibrary::lookup(const char* symbol) {
    if (!handle_) return nullptr;
    ::dlerror();
    // The dlerror call before this drops stale text, so a message read afterwards belongs to this
    // symbol.
    void* found = ::dlsym(handle_, symbol);
    if (!found && error_.empty()) error_ = loader_error();
    return found;
}

Status SystemLibrary::status() const {
    if (error_.empty()) return {};
    return fail(ErrorCode::internal, fmt::format("cannot load {}: {}", soname_, error_));
}

}  // namespace vl
