#pragma once
// A system library opened when a feature first needs it rather than linked: a short-lived
// process that never uses the feature skips the loader's work for it (and for everything the
// library itself links). The name is always a fixed soname, never taken from outside input.

#include <string>

#include "core/error.hpp"

namespace vl {

class SystemLibrary {
  public:
    // Opens with every symbol bound now; the library stays loaded for the process's life.
    explicit SystemLibrary(const char* soname);

    // Looks up `symbol` as a function of the pointer type of `out`; a missing one is
    // remembered and reported by status().
    template <class Fn>
    void bind(const char* symbol, Fn& out) {
        out = reinterpret_cast<Fn>(lookup(symbol));
    }

    // The first failure: the library missing, or a symbol it lacks.
    Status status() const;

  private:
    void* lookup(const char* symbol);

    std::string soname_;
    void* handle_ = nullptr;
    std::string error_;
};

// A table of a library's functions, loaded by the first call from any thread and kept. `Table`
// names its library as `static constexpr const char* kSoname` and fills itself in
// `void bind(SystemLibrary&)`.
template <class Table>
Result<const Table*> load_table() {
    static const Result<Table> loaded = []() -> Result<Table> {
        SystemLibrary lib(Table::kSoname);
        Table table{};
        table.bind(lib);
        if (auto s = lib.status(); !s) return fail(s.error());
        return table;
    }();
    if (!loaded) return fail(loaded.error());
    return &*loaded;
}

}  // namespace vl
