/*
 * Hands indexes 1 to n - 1 to new threads, works on index 0 itself, then joins them all, so `job`
 * may refer to the caller's locals.
 */
#include "core/parallel.hpp"

#include <system_error>
#include <thread>
#include <vector>

namespace vl::parallel {

void run(std::size_t n, const std::function<void(std::size_t)>& job) {
    if (n == 0) return;
    std::vector<std::thread> threads;
    threads.reserve(n - 1);
    for (std::size_t i = 1; i < n; ++i) {
        try {
            threads.emplace_back(job, i);
        } catch (const std::system_error&) {
            job(i);  // no thread to spare
        }
    }
    job(0);
    for (auto& t : threads) t.join();
}

}  // namespace vl::parallel
