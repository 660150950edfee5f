/* qib plug-in interface: path ids, path names, the file layer, file types, search paths and lookup.
 *
 * Files are named by a path id (a short: 0 the default folder, negative a registered folder,
 * positive an open collective) and a file name of at most 255 Mac Roman characters held in a
 * 256-byte buffer. File operations answer 0 or a negative code: -39 end of file, -43 not found,
 * -48 name exists, -5000 access denied, -1 the system's own failures.
 *
 * Threads: main thread only, except the handle calls (sysfile_*), which any one thread may use
 * on a handle it owns, and path_returnname, which keeps one buffer per thread.
 */
#ifndef QIB_FILES_H
#define QIB_FILES_H

#include "qib_kernel.h"

QIB_EXTERN_C_BEGIN

#define QIB_MAX_FILENAME_CHARS 256 /* buffer size: 255 characters and the zero */
#define QIB_MAX_PATH_CHARS 4096

typedef uint32_t t_fourcc; /* first character in the most significant byte */
#define QIB_FOURCC(a, b, c, d)                                                                               \
    ((t_fourcc)(((uint32_t)(unsigned char)(a) << 24) | ((uint32_t)(unsigned char)(b) << 16) |                \
                ((uint32_t)(unsigned char)(c) << 8) | (uint32_t)(unsigned char)(d)))

enum { QIB_FILEINFO_ALIAS = 1, QIB_FILEINFO_FOLDER = 2 };

typedef struct _fileinfo {
    t_fourcc type;
    t_fourcc creator;
    uint32_t date; /* modification time, seconds since 1970 */
    int32_t flags; /* QIB_FILEINFO_ALIAS, QIB_FILEINFO_FOLDER, or 0 for a plain file */
} t_fileinfo;

/* A file named by its folder's path id and its own name; an empty name names the folder. */
typedef struct _fspec {
    short path;
    char name[QIB_MAX_FILENAME_CHARS];
} t_fspec;

/* Path name styles and types for path_nameconform. */
enum {
    PATH_STYLE_MAX = 0,
    PATH_STYLE_NATIVE = 1,
    PATH_STYLE_COLON = 2,
    PATH_STYLE_SLASH = 3,
    PATH_STYLE_NATIVE_WIN = 4
};
enum {
    PATH_TYPE_IGNORE = 0,
    PATH_TYPE_ABSOLUTE = 1,
    PATH_TYPE_RELATIVE = 2,
    PATH_TYPE_BOOT = 3,
    PATH_TYPE_C74 = 4
};

/* Text line-end flags for sysfile_readtextfile / sysfile_writetextfile. */
enum { TEXT_LB_NATIVE = 1, TEXT_LB_MAC = 2, TEXT_LB_PC = 4, TEXT_LB_UNIX = 8 };

/* sysfile_setpos modes */
enum { SYSFILE_ATMARK = 0, SYSFILE_FROMSTART = 1, SYSFILE_FROMLEOF = 2, SYSFILE_FROMMARK = 3 };

/* Handle kinds (the flags of a handle). */
enum {
    SYSFILE_SUBFILE = 1,
    SYSFILE_RESOURCE = 4,
    SYSFILE_RESFILE = 8,
    SYSFILE_COLLECTIVE = 16,
    SYSFILE_CALLERDATA = 32,
    SYSFILE_CALLERPTR = 64
};

typedef struct _filestruct *t_filehandle;
typedef struct _folderstate t_folderstate;

/* ---- Path name strings ---- */
QIB_API short path_nameconform(const char *src, char *dst, long style,
                               long type); /* dst: QIB_MAX_PATH_CHARS */
QIB_API short path_getstyle(const char *name);
QIB_API char path_getseparator(const char *name);
QIB_API short path_nameisrelative(const char *name, short *kind);
QIB_API short path_namehasseparators(const char *name, short *mustparse);
QIB_API short path_lastname(const char *pathname, char *name); /* name: QIB_MAX_FILENAME_CHARS */
QIB_API short path_namefrompathname(const char *pathname, char *name);

/* ---- Path ids ---- */
QIB_API short path_getdefault(void);
QIB_API short path_getapppath(void);
QIB_API short path_getsupportpath(void);
QIB_API short path_tospec(short path, const char *name, t_fspec *spec);
QIB_API short path_frompathname(const char *pathname, short *path, char *filename);
QIB_API short path_topathname(short path, const char *file, char *pathname); /* QIB_MAX_PATH_CHARS */
QIB_API short path_topotentialname(short path, const char *file, char *pathname, short check);
QIB_API short path_translate(const t_fspec *fs, short *path, char *filename, short resolve);
QIB_API short path_getpath(short path, const char *subfolder, short *newpath);
QIB_API short path_getname(short path, char *name, short *parent);
QIB_API short path_resolvefile(char *name, short path, short *outpath);
QIB_API short path_isroot(short path);
QIB_API short path_specisfolder(const t_fspec *fs);
QIB_API const char *path_returnname(const char *name);
QIB_API short path_compatibility(void);
QIB_API short path_verbose(void);

/* ---- Folders ---- */
QIB_API t_folderstate *path_openfolder(short path);
QIB_API short path_foldernextfile(t_folderstate *x, t_fourcc *filetype, char *name, short flags);
QIB_API short path_foldergetspec(t_folderstate *x, t_fspec *spec, short resolve);
QIB_API void path_closefolder(t_folderstate *x);

/* ---- File information ---- */
QIB_API short path_fileinfo(const char *name, short path, t_fileinfo *info);
QIB_API short path_extendedfileinfo(char *name, short path, t_fileinfo *info, const t_fourcc *typelist,
                                    short numtypes, short sniff);
QIB_API short path_setfileinfo(const char *name, short path, const t_fileinfo *info);
QIB_API t_fourcc path_getqibfiletype(const char *name, short path);
QIB_API short path_getfilecreationdate(const char *name, short path, uint32_t *date);
QIB_API short path_getfilemoddate(const char *name, short path, uint32_t *date);
QIB_API short path_setfilemoddate(const char *name, short path, uint32_t date);
QIB_API short path_getmoddate(short path, uint32_t *date);

/* ---- Temporary files (one private folder per process, removed at quit) ---- */
QIB_API short path_tempfilename(const char *suffix, short *path, char *name);
QIB_API void path_appendtempfile(short path, const char *name);
QIB_API void path_deletetempfiles(void);
QIB_API short path_copytotempfile(short srcpath, const char *srcname, short *path, char *name);

/* ---- Handles ---- */
QIB_API short sysfile_read(t_filehandle f, long *count, void *buf);
QIB_API short sysfile_readnocache(t_filehandle f, long *count, void *buf);
QIB_API short sysfile_write(t_filehandle f, long *count, const void *buf);
QIB_API short sysfile_writenocache(t_filehandle f, long *count, const void *buf);
QIB_API short sysfile_getpos(t_filehandle f, long long *pos);
QIB_API short sysfile_setpos(t_filehandle f, short mode, long long offset);
QIB_API short sysfile_geteof(t_filehandle f, long long *length);
QIB_API short sysfile_seteof(t_filehandle f, long long length);
QIB_API short sysfile_getrawpos(t_filehandle f, long long *pos);
QIB_API short sysfile_setrawpos(t_filehandle f, long long pos);
QIB_API short sysfile_subfile(t_filehandle f, long long offset, long long length);
QIB_API short sysfile_readtoptr(t_filehandle f, char **p);
QIB_API short sysfile_readtohandle(t_filehandle f, char ***h);
QIB_API short sysfile_spoolcopy(t_filehandle src, t_filehandle dst, long long count);
QIB_API short sysfile_readtextfile(t_filehandle f, t_handle text, long long maxlen, long flags);
QIB_API short sysfile_writetextfile(t_filehandle f, t_handle text, long flags);
QIB_API short sysfile_openhandle(char **h, long flags, t_filehandle *fh);
QIB_API short sysfile_openptrsize(char *p, long long size, long flags, t_filehandle *fh);
QIB_API void sysfile_setobject(t_filehandle f, t_object *owner);
QIB_API short sysfile_close(t_filehandle f);

/* ---- Safe save: write a whole file, then replace the old one only when every byte is down ---- */
QIB_API short sysfile_savebegin(const char *name, short path, t_fourcc type, t_fourcc creator,
                                t_filehandle *fh);
QIB_API short sysfile_savecommit(t_filehandle fh); /* closes fh; the old file stays on failure */
QIB_API void sysfile_saveabort(t_filehandle fh);   /* closes fh; the old file stays */

/* ---- Files and folders by name ---- */
QIB_API short path_opensysfile(const char *name, short path, t_filehandle *fh, short perm);
QIB_API short path_createsysfile(const char *name, short path, t_fourcc type, t_filehandle *fh);
QIB_API short path_deletefile(const char *name, short path);
QIB_API short path_renamefile(const char *name, short path, const char *newname);
QIB_API short path_overwritefile(const char *srcname, short path, const char *dstname, t_fourcc type);
QIB_API short path_copyfile(short srcpath, const char *srcname, short dstpath, const char *dstname);
QIB_API short path_createfolder(short path, const char *name, short *newpath);
QIB_API short path_createnewfolder(short path, const char *name, short *newpath);
QIB_API short path_copyfolder(short srcpath, short dstpath, const char *name, long recurse, short *newpath);
QIB_API short path_deletefolder(short path, const char *name);
QIB_API short path_setpermissions(short path, const char *name, long mode);
QIB_API short path_setexistingfile(const char *name, short path);

/* ---- File types and sniffers ---- */
/* A header test: the first bytes (at most the wanted count), the file's length, the pattern. */
typedef long (*t_sniff_fn)(const unsigned char *bytes, long n, long filelength, const unsigned short *data);
QIB_API void fileformat_init(void);
QIB_API void fileformat_add(t_symbol *suffix, t_symbol *type, long nosub, t_symbol *description);
QIB_API void fileformat_installsniffer(t_fourcc type, t_sniff_fn fun, long wantbytes,
                                       const unsigned short *data);
QIB_API short fileformat_definesniffer(short argc, const t_atom *argv);
QIB_API short fileformat_filetype(const char *name, short path, t_fourcc *type, const t_fourcc *types,
                                  short n, short sniff);
QIB_API short fileformat_sniff(const char *name, short path, t_fourcc *type, const t_fourcc *types, short n);
QIB_API short fileformat_type(const char *name, t_fourcc *type);
QIB_API void fileformat_suffix(const char *name, char *suffix);
QIB_API t_fourcc fileformat_suffixtotype(t_symbol *suffix);
QIB_API t_symbol *fileformat_suffixtodesc(t_symbol *suffix);
QIB_API void fileformat_typetosuffix(t_fourcc type, t_symbol **suffixes, long *count); /* up to 64 */
QIB_API void fileformat_typesuffix(const char *name, char *suffix, const t_fourcc *types, short n);
QIB_API short fileformat_stripsuffix(char *name, const t_fourcc *types, short n);
QIB_API long fileformat_strcmp(const char *a, const char *b, const t_fourcc *types, short n);
QIB_API short fileformat_suffixcouldmap(const char *name, t_fourcc type);
QIB_API short fileformat_subok(t_symbol *suffix);
QIB_API short fileformat_match(const char *name, const t_fourcc *types, short n, char *base, t_fourcc *type);
QIB_API short path_extension(const char *name, t_fourcc *type, const t_fourcc *types, short n);
QIB_API void fileformat_typetostring(t_fourcc type, char *text); /* text: 5 bytes */
QIB_API short fileformat_typeisfolder(t_fourcc type);
QIB_API void fileformat_printlist(void);

/* ---- Search paths ---- */
typedef struct _pathlink {
    short l_path;
    short l_ancestor;
    short l_permanent;
    struct _pathlink *l_next;
    short l_parent;
} t_pathlink;

enum { PATH_KIND_STARTUP = 0, PATH_KIND_SEARCH = 1, PATH_KIND_ACTION = 2, PATH_KIND_HELP = 3 };

#ifdef QIB_BUILDING_KERNEL /* changing state: the kernel's own (variables cannot be forwarded) */
extern QIB_API t_pathlink *g_path_pathlist_search, *g_path_pathlist_default, *g_path_pathlist_startup,
    *g_path_pathlist_action, *g_path_pathlist_help;
extern QIB_API short g_qib_pref_resfile; /* bound to "__pref_resfile__"; -1: none */
#endif

QIB_API void path_init(void);
QIB_API void path_build(t_pathlink **list, short path, short recursive);
QIB_API void path_addsearchpath(short path, short parent);
QIB_API void path_addnamed(long kind, const char *pathname, short recursive, short permanent);
QIB_API void path_setsearchpath(long index, t_symbol *name);
QIB_API void path_sethelppath(t_symbol *name);
QIB_API void path_setactionpath(t_symbol *name);
QIB_API void path_setprefstring(long kind, long index, t_symbol *s);
QIB_API short path_getprefstring(long kind, long index, t_symbol **s);
QIB_API short path_saveprefpaths(void);
QIB_API void path_setdefault(short path, short recursive);
QIB_API void path_restoredefault(short path);
QIB_API short path_getnext(t_pathlink *list, short *path);
QIB_API short path_inlist(t_pathlink *list, short path);
QIB_API long path_listcount(t_pathlink *list);
QIB_API t_pathlink *path_copylist(t_pathlink *list);
QIB_API void path_freelist(t_pathlink **list);
QIB_API void path_remove(t_pathlink **list, short path, short children);
QIB_API void path_removefromlist(t_pathlink **list, short ancestor);
QIB_API void path_printlist(t_pathlink *list);
QIB_API short path_nameinpath(const char *name, short top);
QIB_API short path_sysnameinpath(const char *name);
QIB_API void path_buildcache(void);
QIB_API void path_freecache(void);
QIB_API void path_enablecache(short on);

/* ---- Lookup ---- */
QIB_API short locatefile_extended(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *types,
                                  short n);
QIB_API short locatefile(const char *name, short *outpath, short *binary);
QIB_API short locatefiletype(const char *name, short *outpath, t_fourcc type, t_fourcc creator);
QIB_API short locatefilelist(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *types, short n);
QIB_API short locatefile_pathlist(t_pathlink *list, char *name, short *outpath, t_fourcc *outtype,
                                  const t_fourcc *types, short n);
QIB_API short path_extendedsearch(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *types,
                                  short n);
QIB_API void typelist_make(t_fourcc *types, long flags, short *count); /* types: room for 7 */
QIB_API short typelist_included(t_fourcc type, const t_fourcc *types, short n);
QIB_API short getfiletype(const char *name, short path, t_fourcc *type);
QIB_API short isqibfile(const char *name, short path, short *binary);
QIB_API short isanyfile(const char *name, short path);

/* ---- Path ids, further calls ----
 * A folder is named by a file record whose name is empty (or by a record naming the folder inside its
 * parent). Dates are seconds since 1970. */
QIB_API short path_new(const t_fspec *folder);    /* registers the folder: its id, 0 when not one */
QIB_API short path_lookup(const t_fspec *folder); /* the id of a registered folder, else 0 */
QIB_API short genpath_dir(const t_fspec *folder); /* path_lookup, else path_new */
QIB_API short genpath(const t_fspec *fs);         /* the folder it names, or the one holding it */
QIB_API short genpath_pack(const t_fspec *fs, short packagesarefolders);
QIB_API void *path_indexlookup(short path); /* non-null for a path id of the table (0: default) */
QIB_API void path_namefromspec(const t_fspec *fs, char *name);
QIB_API short getparref(const t_fspec *fs, t_fspec *parent);  /* the record of its folder */
QIB_API short getpathref(const t_fspec *fs, t_fspec *folder); /* the folder it names */
QIB_API short path_specnamesfolder(const t_fspec *fs, short packagesarefolders);
QIB_API short path_getindvolume(short index, char *name, short *path); /* index from 1; -1 past the end */
QIB_API short path_volumename(const char *name);                       /* its root's path id, or -1 */
QIB_API short path_getfiledate(const t_fspec *fs, uint32_t *created, uint32_t *modified);
QIB_API short path_setfiledate(const t_fspec *fs, uint32_t created, uint32_t modified);
QIB_API short path_setcustomiconbit(const char *name, short path, short on); /* no icons: does nothing */
QIB_API short path_setfilealias(const char *name, short path, short on);     /* the alias flag */
QIB_API short path_fileisresource(const char *name, short path);
QIB_API short path_infoforopenfile(short ref, char *name, short *path);
QIB_API short path_infoforopensysfile(t_filehandle f, char *name, short *path);
QIB_API void *path_wdlookup(short path); /* null */
QIB_API void path_checkcompatibility(void);
QIB_API void path_getapp(void);

/* ---- Search paths, further calls ---- */
/* Called for each subfolder of a tree walked by path_eachdo with the folder, the argument, the
 * tree's top folder and the folder it lies in; a nonzero answer walks its own subfolders too. */
typedef short (*t_patheachfn)(short path, void *arg, short ancestor, short parent);
QIB_API void path_eachdo(short path, t_patheachfn fn, void *arg, short ancestor);
QIB_API void path_makefromsymbol(long kind, t_symbol *name, short recursive);
QIB_API void path_setdefaultlist(t_pathlink *list);
QIB_API short path_getnextlink(t_pathlink *list, t_pathlink **link); /* *link null: the first */
QIB_API void path_removechildren(t_pathlink **list, short path, short recursive);
QIB_API void path_setpermanent(t_pathlink *list, short ancestor);
QIB_API short path_getnextperm(t_pathlink *list, t_pathlink **link, short *ancestor);
QIB_API long path_countpermpaths(t_pathlink *list);
QIB_API void path_printnamed(const char *name);
QIB_API short nameinpath(const char *name);
QIB_API short path_getappresourcespath(void);
QIB_API short path_getbundleexecutable(const char *bundle, short path, char *name, short *outpath);
QIB_API short path_getbundleplist(const char *bundle, short path, char *name, short *outpath);
QIB_API short path_getbundleresfile(const char *bundle, short path, char *name, short *outpath);
QIB_API void path_getprefpaths(void);

/* ---- Lookup, further calls ---- */
typedef short (*t_pathapplyfn)(const char *name, short path);
QIB_API short path_apply(t_pathapplyfn fn, const char *name, short path, const t_fourcc *types, short n);
QIB_API short locateanyfile(const char *name, char *outname, short *outpath); /* 0 found, 1 not */
QIB_API short iskindoffile(const char *name, short path, t_fourcc type, t_fourcc creator);
QIB_API short isfileinlist(const char *name, short path, const t_fourcc *types, short n, t_fourcc *outtype);

/* ---- Forks and resource files ----
 * A fork reference is the file's descriptor (close it with close()); a resource file reference
 * names an open resource map, read by the resource calls and closed with path_closeresfile. */
QIB_API short path_openfile(const char *name, short path, short *ref, short perm);
QIB_API short path_createfile(const char *name, short path, t_fourcc type, short *ref);
QIB_API short path_openresfile(const char *name, short path, short *ref, short perm);
QIB_API short path_openressysfile(const char *name, short path, t_filehandle *fh, short perm);
QIB_API short path_createresfile(const char *name, short path, t_fourcc type, short *ref);
QIB_API short path_createressysfile(const char *name, short path, t_fourcc type, t_filehandle *fh);
QIB_API short path_createdataforkresfile(short path, const char *name, short *ref);
QIB_API short path_opendataforkresfile(short path, const char *name, short *ref);
QIB_API short path_closeresfile(short ref);
QIB_API short path_tofsref(short path, const char *name, char *pathname); /* pathname: QIB_MAX_PATH_CHARS */
QIB_API short createfile(const char *name, short path, t_fourcc type, short *ref);
QIB_API short opentoread(const char *name, short path, short *ref);
QIB_API short setfiletype(const char *name, short path, t_fourcc type);
QIB_API short getfilelength(short ref, long *length);
QIB_API short setfilelength(short ref, long length);

/* ---- File watcher: the owner's "filechanged" (name, path id) when the file's date moves on.
 * Looks every 1.5 s while started; watchers of collective entries never start. */
QIB_API void *filewatcher_new(t_object *owner, short path, const char *filename);
QIB_API void filewatcher_start(void *w);
QIB_API void filewatcher_stop(void *w);
QIB_API void filewatcher_free(void *w);
QIB_API void filewatcher_init(void);

/* ---- File usage: "#CX" lines appended to the caller's binbuf ---- */
QIB_API void fileusage_addfile(void *w, long flags, const char *name, short path);
QIB_API void fileusage_addfilename(void *w, long flags, const char *name);
QIB_API void fileusage_addpathname(void *w, long flags, const char *pathname);
QIB_API void fileusage_copyfolder(void *w, const char *name, long recursive);
QIB_API void fileusage_makefolder(void *w, const char *name);
/* The application builder's hooks: they do nothing. */
QIB_API void appbuilder_register(void *x);
QIB_API void appbuilder_keyword(void *x);

/* ---- Path cache ---- */
typedef struct _pathcache t_pathcache;
QIB_API t_pathcache *pathcache_new(void);
QIB_API void pathcache_free(t_pathcache *x);
QIB_API short pathcache_clear(t_pathcache *x);
QIB_API short pathcache_addfolder(t_pathcache *x, short path);
QIB_API short pathcache_addfile(t_pathcache *x, const char *name, short path, t_fourcc type);
QIB_API void pathcache_removefolder(t_pathcache *x, short path);
QIB_API short pathcache_locatefile(t_pathcache *x, char *name, short *path, t_fourcc *type,
                                   const t_fourcc *types, short n);

/* ---- Loading ---- */
QIB_API void *fileload(const char *name, short path);
QIB_API void *intload(const char *name, short path, t_symbol *classname, short argc, t_atom *argv,
                      short edit);
QIB_API void *stringload(const char *name);
QIB_API void loader_setpath(t_fourcc type, short path);
QIB_API void loadbang_suspend(void);
QIB_API void loadbang_resume(void);
QIB_API void loadbang_dequeue(void);
QIB_API void noloadbangdisable_set(long flag);
QIB_API long noloadbangdisable_get(void);

/* Packages: a folder whose suffix is ".qbo" is one file of type iLaX. True for a package, with
 * its suffix ("." and the extension, at most 255 bytes) and type; either may be null. */
QIB_API short fileformat_ispkg(const char *name, short path, char *suffix, t_fourcc *type);
QIB_API short fileformat_ispackage(const t_fspec *fs, char *suffix, t_fourcc *type);

/* ---- Tool files: buffered byte streams over a file ---- */
struct toolfile;
typedef struct toolfile t_toolfile;
QIB_API t_toolfile *toolfile_new(const char *name, short vol, t_fourcc type);
QIB_API long toolfile_fread(t_toolfile *x, void *buf, long n);
QIB_API long toolfile_fwrite(t_toolfile *x, const void *buf, long n);
QIB_API int toolfile_getc(t_toolfile *x);

/* ---- Asynchronous file I/O ----
 * One worker thread performs the requests of every file, strictly in the order they were
 * submitted, from a ring of 4,096 queued requests. Any thread may submit. A request whose flags
 * have ASYNCFILE_WAIT set returns once it is done (its callback, if any, has run by then); any
 * other request belongs to the module until its callback has run on the worker thread. A
 * callback must not wait for a request of its own. */
typedef struct _asyncfile {
    t_filehandle fh; /* null when the open failed, or after a successful close */
    int32_t flags;   /* as given to asyncfile_create */
    int32_t perm;    /* 1 read, 2 write, 3 read and write */
} t_asyncfile;

struct _asyncfile_params;
typedef void (*t_asyncfile_cb)(struct _asyncfile_params *p);

enum { ASYNCFILE_WAIT = 1 };
enum {
    ASYNCFILE_OP_READ = 1,
    ASYNCFILE_OP_WRITE = 2,
    ASYNCFILE_OP_CLOSE = 3,
    ASYNCFILE_OP_GETEOF = 4,
    ASYNCFILE_OP_SETEOF = 5
};

typedef struct _asyncfile_params {
    t_asyncfile *file;
    int32_t operation;    /* set by asyncfile_read and asyncfile_write */
    int32_t flags;        /* ASYNCFILE_WAIT */
    int32_t requestcount; /* bytes to move; replaced by the bytes moved */
    int32_t actualcount;  /* the bytes moved */
    void *buf;
    int64_t position;    /* offset from the start; the length for the end-of-file requests */
    int64_t positionrfu; /* not used */
    t_asyncfile_cb callback;
    void *arg;      /* the caller's */
    int32_t result; /* 0, the file layer's error, or -1 (no file or handle, unknown operation) */
} t_asyncfile_params;

/* 0 or the open's error (the record is handed back and released with asyncfile_close), -1 when
 * no record could be made (f is then null). perm 2 or 3 creates the file (or reuses it). */
QIB_API short asyncfile_create(const char *name, short path, short perm, t_fourcc type, t_asyncfile **f,
                               long flags);
/* Closes the file once its queued requests are done, and frees the record; answers the close's
 * result. On a failed close the record keeps its handle and may be closed again. */
QIB_API short asyncfile_close(t_asyncfile *f);
/* 0 when queued (and, waiting, performed), -1 when refused: a full ring, the module ending, or
 * no worker. */
QIB_API long asyncfile_read(t_asyncfile_params *p);
QIB_API long asyncfile_write(t_asyncfile_params *p);
QIB_API long asyncfile_seteof(t_asyncfile *f, int64_t logeof);
QIB_API long asyncfile_geteof(t_asyncfile *f, int64_t *logeof);
QIB_API t_asyncfile_params *asyncfile_params_new(void);
QIB_API void asyncfile_params_default(t_asyncfile_params *p);
QIB_API void asyncfile_params_free(t_asyncfile_params *p);
QIB_API t_asyncfile_cb asyncfile_callback_new(t_asyncfile_cb fn);
QIB_API void asyncfile_callback_free(t_asyncfile_cb cb);

/* ---- Code fragment resources ('cfrg' 0) ----
 * The resource's bytes in a handle: a 32-byte header (version 1, the member count at offset 28)
 * and the members. Members are read only within the handle's size. Names are length-prefixed
 * strings; ParseCfrg's name needs room for 256 bytes. */
QIB_API short ParseCfrg(t_handle cfrg, long *index, long *offset, long *length, unsigned char *name);
QIB_API short FragExists(t_handle cfrg, const unsigned char *name);
/* Adds a member for the fragment at offset and length of the data fork (kind 1: an
 * application's) unless one of that name exists; *cfrg null makes the resource. 0, or -1 when
 * the handle is malformed or cannot grow (nothing changed). The caller writes the resource. */
QIB_API short AddToCfrg(t_handle *cfrg, long offset, long length, const unsigned char *name, long kind);

QIB_EXTERN_C_END

#endif
