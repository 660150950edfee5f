// Recent files: present but dormant. Recording a file does nothing and no list is read while
// the program runs; the entry type and the comparisons are kept for callers. Main thread only.
#pragma once

#include <cstdint>

#include <qib/qib_kernel.h>

namespace qib {

struct t_recent {
    t_symbol *r_filename;
    t_symbol *r_aliasname;
    short r_path;
    uint32_t r_type;
    void *r_ah;
    uint32_t r_touchdate; // seconds
};

// Called after Save As, a drop and File Open: records nothing and answers 0.
short recent_add(const char *name, short path, uint32_t type);
void recent_init();
void recent_build();
void recent_exec();
void recent_save();
// 1 when two entries name the same file, folder and type.
long recent_find(const t_recent *a, const t_recent *b);
// Keeps in *oldest the entry with the smaller touch date (the first one on a tie).
void recent_findoldest(const t_recent *entry, const t_recent **oldest);

} // namespace qib
