// Compiled, not run: a Status dropped unread must stop the build; one dropped with (void)
// must not. CMake compiles it both ways (VL_DROP_UNREAD defined or not).
#include "core/error.hpp"

namespace {
vl::Status may_fail(bool ok) {
    if (ok) return {};
    return vl::fail(vl::ErrorCode::io, "failed");
}
}  // namespace

int main() {
#ifdef VL_DROP_UNREAD
    may_fail(false);
#else
    (void)may_fail(false);
#endif
    return 0;
}
