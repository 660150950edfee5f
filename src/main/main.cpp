// qib: parse the arguments, bring the kernel up headless and run it.
#include <cstdio>
#include <cstring>

#include <qib/qib.h>

#include "runtime/console.h"
#include "runtime/kernel.h"

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("qib %s\n", qib::version_string());
            return 0;
        }
    }
    qib::console_set_mirror(true);
    qib::kernel_init();
    post("qib %s (headless)", qib::version_string());
    return 0;
}
