// Decode + LF-normalise one file the way file_open does; prints MB/s. Used by encoding_throughput.sh.
#include <chrono>
#include <cstdio>

#include "core/encoding.hpp"
#include "core/eol.hpp"
#include "core/files.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE ENCODING\n", argv[0]);
        return 2;
    }
    auto bytes = vl::files::read_all(argv[1]);
    auto enc = vl::encoding::TextEncoding::from_id(argv[2]);
    if (!bytes || !enc) return 1;
    // Two rounds: the first pays for faulting in fresh output memory (costly in a VM), the
    // second reuses freed memory as a running editor does. Both are printed.
    for (int round = 0; round < 2; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        auto d = vl::encoding::decode(*bytes, *enc);
        vl::eol::normalize_to_lf_in_place(d.text);
        auto t1 = std::chrono::steady_clock::now();
        std::printf("%.3f ", std::chrono::duration<double>(t1 - t0).count());
        if (round == 1) std::printf("%zu\n", d.text.size());
    }
    return 0;
}
