// fennimar-plus: the desktop editor.
#include "app/run.hpp"

int main(int argc, char** argv) {
    return vl::app::run(argc, argv);
}
