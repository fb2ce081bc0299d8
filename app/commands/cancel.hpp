#pragma once
// The body of a cancel command that needs nothing but its job registry: marks the job named by
// `key` cancelled (or remembers the mark for a job that has not started yet).

#include "app/dispatcher.hpp"
#include "app/services/state.hpp"

namespace vl::app {

template <class Table>
Handler cancel_on(Table& (*pick)(States&), const char* key) {
    return [pick, key](CallContext& ctx) -> Result<Reply> {
        pick(ctx.states()).cancel(ctx.str(key));
        return Reply::null();
    };
}

}  // namespace vl::app
