#include "platform/page_printer.hpp"

#include <mutex>

namespace vl::platform {

namespace {
std::mutex g_printer_mu;
std::shared_ptr<PagePrinter> g_printer;
}  // namespace

void install_page_printer(std::shared_ptr<PagePrinter> printer) {
    std::lock_guard lock(g_printer_mu);
    g_printer = std::move(printer);
}

std::shared_ptr<PagePrinter> installed_page_printer() {
    std::lock_guard lock(g_printer_mu);
    return g_printer;
}

}  // namespace vl::platform
