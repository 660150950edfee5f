// The file commands of seq and follow: "read" and "write" run later from the low-priority queue,
// finding the file next to the patcher or asking with a dialog; "dump" shows a file's bytes.
#include <cstdio>
#include <cstring>
#include <string>

#include "midi/seq/seq_file.h"
#include "files/search_paths.h"
#include "midi/seq/seq_file_io.h"
#include "toolkit/editor.h"
#include "toolkit/filedialogs.h"

namespace qib::midi {
namespace {

// Turns the file messages into deferred work. midiseq_read and midiseq_write queue midiseq_file,
// which picks file_read or file_write; each uses the name it is given or falls back to a dialog,
// and the file type then selects the MIDI or the text reader or writer. midiseq_locate is also
// called directly when a box is created with a file name. The suffix mapping is set up before a
// search or dialog runs.
const t_fourcc kReadTypes[3] = {kTypeTrackFile, kTypeMidiFile, kTypeTextFile};
const t_fourcc kSaveTypes[2] = {kTypeMidiFile, kTypeTextFile};

bool midi_type(t_fourcc t) { return t == kTypeMidiFile || t == kTypeTrackFile; }

t_symbol *name_argument(long argc, t_atom *argv)
{
    if (argc > 0 && argv && argv[0].a_type == A_SYM && argv[0].a_w.w_sym && argv[0].a_w.w_sym->s_name[0])
        return argv[0].a_w.w_sym;
    return nullptr;
}

void read_chosen(t_midiseq *x, const char *name, short path, t_fourcc type)
{
    if (midi_type(type))
        midiseq_readfrom(x, name, path);
    else
        midiseq_readascii(x, name, path);
}

void file_read(t_midiseq *x, t_symbol *name)
{
    // midiseq_locate also reads what it finds, so 0 leaves nothing more to do; a name not found,
    // or of another type, goes on to the dialog.
    if (name && midiseq_locate(x, name) == 0)
        return;
    char fn[QIB_MAX_FILENAME_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    if (open_dialog(fn, &path, &type, kReadTypes, 3))
        return;
    read_chosen(x, fn, path, type);
}

void file_write(t_midiseq *x, t_symbol *name)
{
    if (name) {
        // A path name goes to its folder; a plain name to the default folder.
        char leaf[QIB_MAX_FILENAME_CHARS];
        short folder = 0;
        // A name with a slash that can't be resolved, or that yields an empty leaf, is used whole
        // with the default folder.
        if (std::strchr(name->s_name, '/') && path_frompathname(name->s_name, &folder, leaf) == 0 && leaf[0])
            midiseq_writeto(x, leaf, folder);
        else
            midiseq_writeto(x, name->s_name, path_getdefault());
        return;
    }
    char fn[QIB_MAX_FILENAME_CHARS];
    // The dialog proposes the name the box was created with, cut to the buffer if too long.
    std::snprintf(fn, sizeof fn, "%s", x->t_sym ? x->t_sym->s_name : "");
    short path = 0;
    t_fourcc type = kTypeMidiFile;
    if (saveasdialog_extended(fn, &path, &type, kSaveTypes, 2))
        return;
    if (type == kTypeTextFile)
        midiseq_writeascii(x, fn, path);
    else
        midiseq_writeto(x, fn, path);
}

void dump_now(t_midiseq *, t_symbol *, long, t_atom *)
{
    midiseq_fileformats();
    char fn[QIB_MAX_FILENAME_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    // The count 2 passes just the head of kReadTypes, its two MIDI types, so the order of that
    // table matters here.
    if (open_dialog(fn, &path, &type, kReadTypes, 2))
        return;
    std::string bytes;
    if (!seqfile_readall(fn, path, bytes))
        return;
    std::string text;
    // A byte takes at most four characters, three digits and a space, so the text doesn't have to
    // grow in the loop.
    text.reserve(bytes.size() * 4);
    char num[8];
    for (char c : bytes) {
        // The cast keeps bytes above 127 positive where char is signed: 0x90 gives "144 " and not
        // "-112 ".
        const int n = std::snprintf(num, sizeof num, "%d ", static_cast<unsigned char>(c));
        text.append(num, static_cast<size_t>(n));
    }
    t_ed *ed = ed_new(nullptr);
    if (!ed)
        return;
    ed_settitle(ed, fn);
    ed_settext(ed, text.data(), static_cast<long>(text.size()));
    ed_vis(ed);
}

} // namespace

void midiseq_fileformats()
{
    // The initializer of a local static runs once, so later calls add no second mapping.
    static const bool done = [] {
        for (const char *suffix : {".mid", ".midi", ".smf"})
            fileformat_add(gensym(suffix), gensym("Midi"), 0, gensym("MIDI File"));
        return true;
    }();
    (void)done;
}

void midiseq_file(t_midiseq *x, t_symbol *s, long argc, t_atom *argv)
{
    midiseq_fileformats();
    // Each queued command carries its own kind, so a "read" queued just before a "write" still
    // reads.
    if (s == gensym("write"))
        x->t_filecmd = 1;
    else if (s == gensym("read"))
        x->t_filecmd = 0;
    t_symbol *name = name_argument(argc, argv);
    if (x->t_filecmd)
        file_write(x, name);
    else
        file_read(x, name);
}

void midiseq_read(t_midiseq *x, t_symbol *, long argc, t_atom *argv)
{
    x->t_filecmd = 0;
    defer_low(x, reinterpret_cast<method>(midiseq_file), gensym("read"), static_cast<short>(argc), argv);
}

void midiseq_write(t_midiseq *x, t_symbol *, long argc, t_atom *argv)
{
    x->t_filecmd = 1;
    defer_low(x, reinterpret_cast<method>(midiseq_file), gensym("write"), static_cast<short>(argc), argv);
}

void midiseq_dump(t_midiseq *x, t_symbol *s, long argc, t_atom *argv)
{
    defer(x, reinterpret_cast<method>(dump_now), s, static_cast<short>(argc), argv);
}

long midiseq_locate(t_midiseq *x, t_symbol *name)
{
    if (!name || !name->s_name[0])
        return 1;
    midiseq_fileformats();
    char fn[QIB_MAX_FILENAME_CHARS];
    std::snprintf(fn, sizeof fn, "%s", name->s_name);
    // The default folder is shared state: it points to the box's t_vol during the search and is
    // put back before any reader runs. A saved value of 0 is restored by clearing the default.
    const short saved = path_getdefault();
    path_setdefault(x->t_vol, 0);
    short path = 0;
    t_fourcc type = 0;
    const short missing = locatefile_extended(fn, &path, &type, kReadTypes, 3);
    if (saved)
        path_setdefault(saved, 0);
    else
        path_cleardefault();
    if (missing || !(midi_type(type) || type == kTypeTextFile))
        return 1;
    read_chosen(x, fn, path, type);
    return 0;
}

} // namespace qib::midi
