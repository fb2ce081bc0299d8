#pragma once
// Splitting one piece of work between a few threads started for it.

#include <cstddef>
#include <functional>

namespace vl::parallel {

// Runs `job(0)` .. `job(n - 1)` at once, job 0 on the calling thread, and returns when all are
// done. A job whose thread cannot be started runs on the calling thread.
void run(std::size_t n, const std::function<void(std::size_t)>& job);

}  // namespace vl::parallel
