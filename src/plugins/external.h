// Loading external object classes. A box name the loader finds on the search path as an external
// file comes here: a bundle NAME.qbo/Contents/MacOS/NAME (a shared object exporting "main") is
// loaded and its main called once while the class is defined under the name the loader asked
// for. Old code fragments cannot load on this system: they are refused with a reason. Every
// failure says why on the console. Main thread only; loaded code is never unloaded.
#pragma once

#include <qib/qib.h>

namespace qib {

// 1 at start-up: code-fragment externals are refused ("disablecfmobjects" sets it).
extern char g_qib_nocfmload;

// The error number a refused code fragment reports (fragments cannot load here).
constexpr short kFragmentUnsupported = -2811;

// Posts the external classes of the "box" name space with their origin ("externs").
void external_list();

// The "filevolume" extra a class made from a file carries (the kernel's class upcall).
void external_store_filevolume(t_class *c, short vol);

} // namespace qib

extern "C" {
short external_load(const char *filename, short path, t_symbol *classname);
short external_bundleload(void *memory, const char *filename, const char *classname, short path);
t_symbol *external_fragload(void *memory, const char *filename, const char *classname, short path,
                            short lookup);
short GetFragmentOffsetAndSize(const t_fspec *spec, const char *name, int32_t *offset, int32_t *length);
short external_close(short refnum);
void *auxtable_search(short *found, t_symbol *name, short argc, t_atom *argv);
void *auxtable_checkname(const char *name, short argc, t_atom *argv);
t_symbol *auxtable_checksym(t_symbol *name);
short IsExternal(t_symbol *name);
short external_vol(t_symbol *name);
void newobject_reset(void);
void Install(void);
void external_installicon(t_symbol *name, method fn, short id);
short vstplug_load(long show, const char *name, long ignored, const t_fspec *spec);
}
