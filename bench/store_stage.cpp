// Staging a plugin package (the local file read, the staging clean-up and every check of the
// archive included) beside `unzip -q -d` of the same file into an empty folder, interleaved; with
// VLCALL, also the command `plugin_install_prepare` in a vlcall process of its own.
// Usage: store_stage PACKAGE WORK_DIR RUNS [VLCALL]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/lib/driver.hpp"
#include "core/store/stage.hpp"
#include "core/store/staging.hpp"

using bench::Clock;
using bench::ms_since;
using bench::run_quiet;

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string package = argv[1], work = argv[2];
    const int runs = std::stoi(argv[3]);
    const std::string vlcall = argc > 4 ? argv[4] : "";
    std::vector<double> ours, unzip, command;
    for (int i = 0; i < runs; ++i) {
        const std::string config = work + "/cfg-" + std::to_string(i);
        const vl::config_store::ConfigStore store(config);
        auto start = Clock::now();
        auto bytes = vl::store::package_bytes_from_path(package);
        if (!bytes) return std::fprintf(stderr, "%s\n", bytes.error().message.c_str()), 1;
        if (!vl::store::clean_staging(store, vl::store::kStaleStagingAge, {})) return 1;
        auto staged = vl::store::stage(store, *bytes);
        ours.push_back(ms_since(start));
        if (!staged) return std::fprintf(stderr, "%s\n", staged.error().message.c_str()), 1;

        const std::string out = work + "/unzip-" + std::to_string(i);
        std::filesystem::create_directories(out);
        unzip.push_back(run_quiet({"unzip", "-q", "-d", out, package}));
        if (unzip.back() < 0) return std::fprintf(stderr, "unzip failed\n"), 1;
        std::filesystem::remove_all(config);
        std::filesystem::remove_all(out);

        if (vlcall.empty()) continue;
        const std::string meta = R"({"source":{"kind":"path","path":")" + package + R"("}})";
        command.push_back(
            run_quiet({vlcall, "plugin_install_prepare", "--meta", meta, "--config-dir", config}));
        if (command.back() < 0) return std::fprintf(stderr, "vlcall failed\n"), 1;
        std::filesystem::remove_all(config);
    }
    std::sort(unzip.begin(), unzip.end());
    const double ref_min = unzip.front(), ref_median = unzip[unzip.size() / 2];
    std::printf("%-30s min %8.1f ms  median %8.1f ms\n", "unzip -q -d (process)", ref_min,
                ref_median);
    bench::report("stage in process", ours, "unzip", ref_min, ref_median);
    if (!command.empty())
        bench::report("vlcall plugin_install_prepare", command, "unzip", ref_min, ref_median);
    return 0;
}
