#pragma once
// Printing the page the front end has laid out for print. The desktop host installs a printer
// bound to its web view; without a window (vlcall, tests) none is installed.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl::platform {

class PagePrinter {
  public:
    virtual ~PagePrinter() = default;
    // Runs on the UI thread. Shows the system's print dialog for the page and prints it.
    // `done` is called exactly once, on the UI thread, maybe later: with nothing when the page
    // was printed or the dialog cancelled, or with the system's message when printing failed.
    virtual void print(std::function<void(std::optional<std::string> error)> done) = 0;
};

void install_page_printer(std::shared_ptr<PagePrinter> printer);
std::shared_ptr<PagePrinter> installed_page_printer();

}  // namespace vl::platform
