// The loader: names become objects and files become documents.
//
// A box name that is not a built-in class reaches newload (the "anything" method of the "#N"
// registry), which tries a loaded class, the name table, the search path, an external and
// finally a patcher file loaded as an object (an abstraction) with the box's arguments. The same
// core opens patcher files as documents. Main thread only; loads nest through evaluation.
#pragma once

#include <qib/qib_files.h>
#include <qib/qib_message.h>

namespace qib {

// Makes the object a name stands for, as a box of that name would be made (a patcher file is
// loaded as an object with the arguments given), without marking a patcher as an abstraction.
void *newload_object(t_symbol *name, short argc, t_atom *argv);

// Binds the loader into the registry and the file layer. Called once at start-up.
void loader_init();

// The first step of loading an external: an external stored in an open collective. 0 when its
// class now exists; -1 (the default, until collectives fill it) when the collective has none.
extern short (*g_xpcoll_extload)(const char *filename, t_symbol *classname, short path);

} // namespace qib

QIB_EXTERN_C_BEGIN
QIB_API void *newload(t_symbol *name, short argc, t_atom *argv);
QIB_API void loader_setpath(t_fourcc type, short path);
QIB_API void *fileload(const char *name, short path);
QIB_API void *fileload_type(const char *name, short path, t_fourcc type);
QIB_API void *fileload_extended(const char *name, short path, t_fourcc type, short argc, t_atom *argv,
                                short *out);
QIB_API void *stringload(const char *name);
QIB_API void *nameload(const char *name, short argc, t_atom *argv, short front, short *status);
QIB_API void *primload(const char *name, short path);
QIB_API void *lowload(const char *name, short path, short argc, t_atom *argv, short edit);
QIB_API void *lowload_type(const char *name, short path, t_fourcc type, short argc, t_atom *argv, short edit);
QIB_API void *intload(const char *name, short path, t_symbol *classname, short argc, t_atom *argv,
                      short edit);
QIB_API void *extload(const char *name, short path, t_symbol *classname, short argc, t_atom *argv);
QIB_API void *memload(char **h, long size, short argc, t_atom *argv);
/* A patcher from memory of a given type: TEXT through the text reader, anything else as memload. */
QIB_API void *memload_type(char **h, long size, short argc, t_atom *argv, short path, t_fourcc type);
/* primload and intload with the file's type given (0: read from the file). */
QIB_API void *primload_type(const char *name, short path, t_fourcc type);
QIB_API void *intload_type(const char *name, short path, t_fourcc type, t_symbol *classname, short argc,
                           t_atom *argv, short edit);
/* A file handed over from outside (a document event): a collective is mounted, an external's
 * class loaded, a patcher opened as a document and brought to the front, anything else opened as
 * text. The object made (the class name for an external), or null. */
QIB_API void *dropload(const t_fspec *spec);
QIB_API void crosshatch(t_atom *argv);
QIB_API void loadbang_suspend(void);
QIB_API void loadbang_resume(void);
QIB_API void nametab_add(t_symbol *object, t_symbol *file);
QIB_API short nametab_filename(char *file, t_symbol *object);
QIB_API short nametab_objectname(const char *file, char *object);
QIB_EXTERN_C_END
