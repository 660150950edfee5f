/* The ALSA library's table, filled from libasound.so.2 on first use (all or nothing). */
#define AQ_LIB_DEFINING
#include "alsaseq_lib.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>

t_aq_lib aq_lib;

static pthread_once_t s_once = PTHREAD_ONCE_INIT;
static int s_result = -1;
static char s_why[512];

static void load(void)
{
    void *lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    t_aq_lib t;
    const char *missing = NULL;
    if (!lib) {
        const char *e = dlerror();
        snprintf(s_why, sizeof s_why, "%s", e ? e : "libasound.so.2: cannot be loaded");
        return;
    }
#define AQ_LIB_FILL(f)                                                                                       \
    if (!missing && !(*(void **)&t.f = dlsym(lib, #f)))                                                      \
        missing = #f;
    AQ_LIB_FUNCTIONS(AQ_LIB_FILL)
#undef AQ_LIB_FILL
    if (missing) {
        snprintf(s_why, sizeof s_why, "libasound.so.2: undefined symbol: %s", missing);
        dlclose(lib);
        return;
    }
    aq_lib = t;
    s_result = 0; /* the library stays loaded for the life of the process */
}

int aq_lib_open(const char **why)
{
    pthread_once(&s_once, load);
    if (s_result != 0 && why)
        *why = s_why;
    return s_result;
}
