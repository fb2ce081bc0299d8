// fennimar-plus: the desktop editor.
#include <cstdio>

int main() {
    std::puts("fennimar-plus " VL_VERSION);
    return 0;
}
