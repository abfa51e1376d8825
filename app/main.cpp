// Until start-up is wired, the program only says what it is.
#include <cstdio>

#include "app/product.h"

int main() {
    std::printf("%s %s\n", bv::kProductName, bv::kProductVersion);
    return 0;
}
