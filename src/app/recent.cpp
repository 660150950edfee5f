// The dormant recent-files service.
#include "app/recent.h"

#include <ctime>

namespace qib {
namespace {

short recent_addinternal(const char *, short, uint32_t, uint32_t) { return 0; }

} // namespace

// The current time goes in as the touch date, but recent_addinternal ignores its arguments, so
// even a null name just answers 0.
short recent_add(const char *name, short path, uint32_t type)
{
    return recent_addinternal(name, path, type, static_cast<uint32_t>(std::time(nullptr)));
}

void recent_init() {}
void recent_build() {}
void recent_exec() {}
void recent_save() {}

long recent_find(const t_recent *a, const t_recent *b)
{
    // Names are compared as symbol pointers, not as text; alias and touch date don't count, and a
    // null entry matches nothing.
    return a && b && a->r_filename == b->r_filename && a->r_path == b->r_path && a->r_type == b->r_type ? 1
                                                                                                        : 0;
}

void recent_findoldest(const t_recent *entry, const t_recent **oldest)
{
    if (!entry || !oldest)
        return;
    // Start with *oldest null and pass entries one by one: dates 30, 10, 10 leave the second.
    if (!*oldest || entry->r_touchdate < (*oldest)->r_touchdate)
        *oldest = entry;
}

} // namespace qib
