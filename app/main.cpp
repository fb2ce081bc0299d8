// fennimar-plus: the desktop editor.
#include "app/host/run.hpp"
#include "app/services/process/process_table.hpp"

// Limits the allocator's arenas before the editor runs, then returns run's result.
int main(int argc, char** argv) {
    vl::process::limit_allocator_arenas();
    return vl::app::run(argc, argv);
}
