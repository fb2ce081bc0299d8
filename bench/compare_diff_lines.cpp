// Helper of bench/compare_diff_lines.sh: the compare core alone on a request body file (decode,
// diff, encode, as compare_diff_lines runs them), best and median of N runs in milliseconds, plus
// the hunk count and the approximate flag.
//   compare_diff_lines BODY_FILE [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/compare.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string body = buf.str();
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<double> ms;
    std::size_t hunks = 0;
    bool approximate = false;
    std::atomic<bool> cancel{false};
    for (int r = 0; r < runs; ++r) {
        const auto t = std::chrono::steady_clock::now();
        auto request = vl::compare::decode_request(body);
        if (!request) return 1;
        auto outcome = vl::compare::diff(std::move(request->left), std::move(request->right),
                                         vl::compare::kDefaultBudget, cancel);
        if (!outcome) return 1;
        const std::string reply = vl::compare::encode_outcome(*outcome);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
                         .count());
        hunks = outcome->hunks.size();
        approximate = outcome->approximate;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.1f %.1f %zu %d\n", ms.front(), ms[ms.size() / 2], hunks, approximate ? 1 : 0);
}
