/* qib plug-in interface: collectives, one file that carries many (patchers, support files,
 * pictures, externals). An open collective is mounted as a volume: its path id (10, 11, ...)
 * names it in every path call, and lookups ask the open collectives before any folder.
 *
 * Threads: main thread only.
 */
#ifndef QIB_COLLECTIVE_H
#define QIB_COLLECTIVE_H

#include "qib_files.h"

QIB_EXTERN_C_BEGIN

typedef struct _xpcoll t_xpcoll;
typedef struct _xpcentry t_xpcentry;
/* Receives each patcher a load makes (the result may be null) in place of bringing it forward. */
typedef void (*xpcoll_clientfun)(t_object *client, t_xpcoll *x, void *result);

/* Entry flags. */
enum { XPCOLL_ENTRY_OPEN = 1, XPCOLL_ENTRY_RESOURCE = 2, XPCOLL_ENTRY_FROMFORK = 4 };

QIB_API void xpcoll_init(void);
QIB_API void xpcoll_close(void);
QIB_API t_xpcoll *xpcoll_open(const char *name, short path, t_fourcc type, short load, short argc,
                              t_atom *argv);
QIB_API t_xpcoll *xpcoll_opensysfile(const char *name, t_fourcc type, char **h, short load, short argc,
                                     t_atom *argv);
QIB_API t_xpcoll *xpcoll_new(t_symbol *name, short path, t_filehandle fh, short vol);
QIB_API t_xpcoll *xpcoll_newfile(t_symbol *name, short path, short perm);
QIB_API t_xpcoll *xpcoll_fromvolid(short vol);
QIB_API t_xpcoll *xpcoll_fromname(t_symbol *lcname);
QIB_API short xpcoll_voltoname(short vol, char *name);
QIB_API t_xpcentry *xpcoll_getnamedentry(t_xpcoll *x, t_symbol *lcname);
QIB_API t_xpcentry *xpcoll_gettypenamedentry(t_xpcoll *x, t_symbol *lcname, t_fourcc type);
QIB_API short xpcoll_hasname(t_xpcoll *x, t_symbol *lcname, t_fourcc type);
QIB_API short xpcoll_filesearch(char *name, short vol, short *outpath, t_fourcc *outtype,
                                const t_fourcc *types, short n);
QIB_API short xpcoll_gettype(const char *name, short vol, const t_fourcc *types, short n, t_fourcc *outtype);
QIB_API short xpcoll_openfile(const char *name, short vol, t_filehandle *fh, short perm);
QIB_API short xpcoll_openentry(t_xpcoll *x, t_xpcentry *e, t_filehandle *fh);
QIB_API void xpcoll_load(t_xpcoll *x, short argc, t_atom *argv);
QIB_API void xpcoll_setclientcallback(t_xpcoll *x, t_object *client, xpcoll_clientfun fun);
QIB_API void xpcoll_reference(t_xpcoll *x);
QIB_API void xpcoll_dereference(t_xpcoll *x);
QIB_API short xpcoll_sourcetype(const char *name, short vol);
QIB_API t_xpcoll *xpcoll_resfile(short refnum);
QIB_API void xpcoll_setdebug(long flag);
QIB_API short xpcoll_loaddirectory(t_xpcoll *x);

/* Writing a collective file: begin, add entries, end. The file is replaced only when the whole
 * new file is written (xpcoll_endwrite answers 0); a failed write leaves the old one. */
QIB_API short xpcoll_beginwrite(const char *name, short path, t_xpcoll **out);
QIB_API t_xpcentry *xpcoll_addhandle(t_xpcoll *x, char **data, const char *name, t_fourcc type,
                                     t_fourcc restype, long resid, short open);
QIB_API t_xpcentry *xpcoll_addfilehandle(t_xpcoll *x, const char *name, t_filehandle src, t_fourcc type);
QIB_API t_xpcentry *xpcoll_addfile(t_xpcoll *x, const char *filename, const char *entryname, short path,
                                   t_fourcc type);
QIB_API short xpcoll_duplicate(t_xpcoll *src, t_xpcoll *dst);
QIB_API short xpcoll_endwrite(t_xpcoll *x);

/* Externals stored in a collective, the temporary folder and encryptors. */
QIB_API short xpcoll_extload(const char *filename, t_symbol *classname, short path);
QIB_API short xpcoll_istemppath(short path);
QIB_API void xpcoll_setencrypt(t_fourcc type, t_symbol *classname);
/* Kept for plug-ins; they do nothing. */
QIB_API void xpcoll_inittemppath(void);
QIB_API void xpcoll_addtemppathtosearchpath(void);
QIB_API void xpcoll_copylibraries(t_xpcoll *x);

/* The standalone start and the older entry points. */
QIB_API void single_open(void);
QIB_API void single_checkappforfiles(void);
QIB_API short collective_load(const char *name, short path, short argc, t_atom *argv);
QIB_API void *resource_load(short refnum, t_fourcc type, t_symbol *name, short argc, t_atom *argv);
QIB_API void *collective_new(void);
QIB_API void collective_reference(void);
QIB_API void collective_dereference(void);

QIB_EXTERN_C_END

#endif
