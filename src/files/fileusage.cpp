// File usage: an object lists the files and folders it reads and writes as "#CX" lines in a
// binbuf its caller gives, for whoever gathers a patcher's files into a collective. The program
// only writes these lines. Main thread.
#include <initializer_list>

#include <qib/qib_files.h>
#include <qib/qib_message.h>

namespace {

t_atom sym(const char *s)
{
    t_atom a{};
    a.a_type = A_SYM;
    a.a_w.w_sym = gensym(s ? s : "");
    return a;
}

t_atom num(long n)
{
    t_atom a{};
    a.a_type = A_LONG;
    a.a_w.w_long = n;
    return a;
}

void add(void *w, const char *what, std::initializer_list<t_atom> rest)
{
    if (!w)
        return;
    t_atom line[6];
    short n = 0;
    line[n++] = sym("#CX");
    line[n++] = sym(what);
    for (const t_atom &a : rest)
        line[n++] = a;
    binbuf_insert(static_cast<t_binbuf *>(w), nullptr, n, line);
}

} // namespace

extern "C" {

void fileusage_addfile(void *w, long flags, const char *name, short path)
{
    add(w, "addfile", {num(flags), sym(name), num(path)});
}

void fileusage_addfilename(void *w, long flags, const char *name)
{
    add(w, "addfilename", {num(flags), sym(name)});
}

void fileusage_addpathname(void *w, long flags, const char *pathname)
{
    add(w, "addpathname", {num(flags), sym(pathname)});
}

void fileusage_copyfolder(void *w, const char *name, long recursive)
{
    add(w, "copyfolder", {sym(name), num(recursive)});
}

void fileusage_makefolder(void *w, const char *name) { add(w, "makefolder", {sym(name)}); }

// The application builder's hooks: registered, they do nothing.
void appbuilder_register(void *) {}
void appbuilder_keyword(void *) {}

} // extern "C"
