// File-usage lines: an object lists what it reads and writes as "#CX" messages in a binbuf, for
// whoever gathers a patcher's files into a collective.
#include <qib/qib_files.h>
#include <qib/qib_message.h>

namespace {

t_symbol *name_of(const char *s) { return gensym(s ? s : ""); }

t_symbol *cx() { return gensym("#CX"); }

} // namespace

extern "C" {

void fileusage_addfile(t_binbuf *b, long flags, const char *filename, short path)
{
    if (b)
        binbuf_vinsert(b, "sslsl", cx(), gensym("addfile"), flags, name_of(filename),
                       static_cast<long>(path));
}

void fileusage_addfilename(t_binbuf *b, long flags, const char *filename)
{
    if (b)
        binbuf_vinsert(b, "ssls", cx(), gensym("addfilename"), flags, name_of(filename));
}

void fileusage_addpathname(t_binbuf *b, long flags, const char *pathname)
{
    if (b)
        binbuf_vinsert(b, "ssls", cx(), gensym("addpathname"), flags, name_of(pathname));
}

void fileusage_copyfolder(t_binbuf *b, const char *foldername, long flags)
{
    if (b)
        binbuf_vinsert(b, "sssl", cx(), gensym("copyfolder"), name_of(foldername), flags);
}

void fileusage_makefolder(t_binbuf *b, const char *foldername)
{
    if (b)
        binbuf_vinsert(b, "sss", cx(), gensym("makefolder"), name_of(foldername));
}

} // extern "C"
