// Helpers of bench/plugin_store.sh, one process per run like the reference tools:
//   plugin_store verify PUBLIC_KEY INDEX SIGNATURE  verify_minisign of the index; prints the
//                                                   trusted comment
//   plugin_store download URL SHA256                download_package with the store's limits;
//                                                   prints the byte count
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "app/store_download.hpp"
#include "core/store_minisign.hpp"

namespace {

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "verify" && argc == 5) {
        auto comment =
            vl::store::verify_minisign(read_all(argv[2]), read_all(argv[3]), read_all(argv[4]));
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
