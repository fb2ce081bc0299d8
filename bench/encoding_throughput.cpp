// Decode + LF-normalise one file the way file_open does; prints seconds for a cold and a warm
// round. Used by encoding_throughput.sh.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/file_io.hpp"
#include "core/text/encoding.hpp"
#include "core/text/eol.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE ENCODING\n", argv[0]);
        return 2;
    }
    // Keep freed memory in the heap so later rounds reuse pages that are already mapped: the
    // first round pays for faulting in fresh memory (costly in a VM), later ones show the codec.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    auto bytes = vl::file_io::read_all(argv[1]);
    auto enc = vl::encoding::TextEncoding::from_id(argv[2]);
    if (!bytes || !enc) return 1;
    double cold = 0, warm = 1e9;
    std::size_t out_size = 0;
    for (int round = 0; round < 4; ++round) {
        std::string input = *bytes;  // file_open hands the read buffer over
        auto t0 = std::chrono::steady_clock::now();
        auto d = vl::encoding::decode(std::move(input), *enc);
        vl::eol::normalize_to_lf_in_place(d.text);
        auto t1 = std::chrono::steady_clock::now();
        double s = std::chrono::duration<double>(t1 - t0).count();
        if (round == 0)
            cold = s;
        else
            warm = std::min(warm, s);
        out_size = d.text.size();
    }
    std::printf("%.4f %.4f %zu\n", cold, warm, out_size);
    return 0;
}
