#pragma once
// Starting programs that outlive the call: argv only, never a shell. The child gets standard
// streams on /dev/null, no descriptors above 2, an empty signal mask and default SIGPIPE.

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/error.hpp"

namespace vl::platform {

// Starts `program` (looked up on PATH when it has no "/") with `args` in `cwd`. Gives the
// child's pid, or the errno of the failed start (ENOENT when the program does not exist).
std::expected<pid_t, int> spawn_child(const std::string& program,
                                      const std::vector<std::string>& args, const std::string& cwd);

// Hands the child to a detached thread that reaps it, so it never lingers as a zombie.
void spawn_detached(pid_t child);

}  // namespace vl::platform
