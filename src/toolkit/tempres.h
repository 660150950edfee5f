// The temporary resource file: a scratch resource map held in memory for the run, above the
// program's own resources in the search order once start-up has put it there. The picture
// byte-order fix and plug-ins copy resources into it by type and id or name. Nothing is written
// to disk, so no two copies of the program ever share a file. Main thread only.
#pragma once

#include <cstdint>
#include <string>

extern "C" {

extern short g_qib_temp_resfile;            // its reference number; -1 when there is none
extern short g_qib_running_on_locked_media; // 1 when no temporary resource file could be made

void tempfile_init(void);
void tempfile_manipulate(void);
void tempfile_close(void);
short residcopy(uint32_t type, short srcID, short dstID, short noPurge);
short rescopy(uint32_t type, short id);
short resnamecopy(uint32_t type, const char *name);

} // extern "C"

namespace qib {

// The temporary file's reference number, or -1 (what tempfile() answers).
short tempres_refnum();
// Whether the temporary file is in the search chain (after tempfile_manipulate).
bool tempres_in_chain();

// Resources of the temporary file. add answers 0, -194 when one of that type and id (or name,
// for a named one) is there already, or -1 when there is no file.
short tempres_add(uint32_t type, short id, const std::string &name, std::string bytes, bool purgeable);
bool tempres_get(uint32_t type, short id, std::string *bytes, std::string *name = nullptr);
bool tempres_get_named(uint32_t type, const std::string &name, std::string *bytes, short *id = nullptr);
bool tempres_remove(uint32_t type, short id);
short tempres_unique_id(uint32_t type);
// The index-th (from 1) id of a type in the file, for lookups by index; false past the end.
bool tempres_id_at(uint32_t type, int index, short *id);
int tempres_count(uint32_t type);

// A resource of the current search chain as bytes: the temporary file first (when in the
// chain), then the program's table (pictures and cursors in their classic layouts).
bool resource_bytes(uint32_t type, short id, std::string *bytes, std::string *name = nullptr);

} // namespace qib
