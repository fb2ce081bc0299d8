// fennimar-plus: the desktop editor.
#include "app/process/process_table.hpp"
#include "app/run.hpp"

int main(int argc, char** argv) {
    vl::process::limit_allocator_arenas();
    return vl::app::run(argc, argv);
}
