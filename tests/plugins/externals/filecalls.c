/* filecalls: finds "res.dat" along the search path, opens the resource fork of its sidecar, reads
 * its dates, turns its spec into a folder and walks that folder's subfolders, posting what each
 * call answered. */
#include <qib/qib.h>

static short count_folder(short path, void *arg, short ancestor, short parent)
{
    (void)path;
    (void)ancestor;
    (void)parent;
    ++*(long *)arg;
    return 1;
}

QIB_EXT_MAIN()
{
    char name[QIB_MAX_FILENAME_CHARS];
    short path = 0, ref = 0;
    short found = locateanyfile("res.dat", name, &path);
    short opened = path_openresfile(name, path, &ref, 1);
    short has = sysres_check1(ref, QIB_FOURCC('S', 'T', 'R', ' '), 128);
    t_fspec spec;
    uint32_t created = 0, modified = 0;
    path_tospec(path, name, &spec);
    short dates = path_getfiledate(&spec, &created, &modified);
    short folder = genpath(&spec);
    long subfolders = 0;
    path_eachdo(folder, count_folder, &subfolders, folder);
    post("filecalls: found %d opened %d has %d dates %d %d genpath %d eachdo %ld closed %d", found, opened,
         has, dates, modified > 0, folder == path, subfolders, path_closeresfile(ref));
}
