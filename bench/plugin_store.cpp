// Helpers of bench/plugin_store.sh, one process per run like the reference tools:
//   plugin_store verify PUBLIC_KEY INDEX SIGNATURE  verify_minisign of the index; prints the
//                                                   trusted comment
//   plugin_store download URL SHA256                download_package with the store's limits;
//                                                   prints the byte count
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "app/services/store_download.hpp"
#include "core/store/minisign.hpp"

namespace {

// The file's bytes mapped from the page cache: in the store the index is already in memory,
// written there by curl, so no copy into fresh pages is part of the check.
std::string_view map_file(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) return {};
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return {};
    return {static_cast<const char*>(p), static_cast<std::size_t>(st.st_size)};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "verify" && argc == 5) {
        auto comment =
            vl::store::verify_minisign(map_file(argv[2]), map_file(argv[3]), map_file(argv[4]));
        if (!comment) {
            std::fprintf(stderr, "%s\n", comment.error().message.c_str());
            return 1;
        }
        std::printf("%s\n", comment->c_str());
        return 0;
    }
    if (mode == "download" && argc == 4) {
        auto got = vl::app::download_package(argv[2], argv[3], "bench",
                                             std::make_shared<std::atomic<bool>>(false), {});
        if (!got) {
            std::fprintf(stderr, "%s\n", got.error().message.c_str());
            return 1;
        }
        std::printf("%zu\n", got->body().size());
        return 0;
    }
    std::fprintf(stderr, "usage: plugin_store verify KEY INDEX SIG | download URL SHA256\n");
    return 2;
}
