// Timeline files: the "#N timeline" line, the layout lines, the track blocks and event lines,
// written into a timeline file of its own or into the patcher that holds the timeline's box, and
// read back by evaluating the lines with "#TL" bound to the timeline. Templates too.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/critical.h"
#include "kernel/live.h"
#include "kernel/method_table.h"
#include "files/loader.h"
#include "message/binbuf.h"
#include "timeline/timeline.h"

namespace qib::tl {
namespace {

// Turns a timeline into message lines in a binbuf, and turns such lines back into a timeline by
// evaluating them. The same small writers serve patchers, timeline files and templates, which
// differ in whether they carry the header line, the events and the closing line. On the way in,
// lines pass through timeline_lines before evaluation, so that only those starting with "#TL" or
// "#TR" are run. What those two symbols are bound to is shared by the whole program, so the
// readers set the bindings around an evaluation and put them in order afterwards.
constexpr t_fourcc kText = QIB_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kBinary = QIB_FOURCC('q', 'i', 'b', 'b');

t_symbol *sym_TL() { return gensym("#TL"); }
t_symbol *sym_TR() { return gensym("#TR"); }

// Writes nine atoms: "#N", "timeline", the name, the outlet count, the four window edges and the
// save-with-patcher flag. A timeline without a window gets the edges 50 50 500 400, and a null
// name becomes "Untitled".
void first_line(t_timeline *x, t_binbuf *b, t_symbol *name)
{
    const t_wind *w = x->tl_wind;
    binbuf_vinsert(b, "sssllllll", gensym("#N"), gensym("timeline"), name ? name : gensym("Untitled"),
                   static_cast<long>(x->tl_outletCount), static_cast<long>(w ? w->w_x1 : 50),
                   static_cast<long>(w ? w->w_y1 : 50), static_cast<long>(w ? w->w_x2 : 500),
                   static_cast<long>(w ? w->w_y2 : 400), static_cast<long>(x->tl_saveWithPatcher ? 1 : 0));
}

void tracks(t_timeline *x, t_binbuf *b, t_symbol *where)
{
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        track_psave(t, b, where);
}

// The lines of a buffer from atom `from` on that go to the timeline ("#TL") or a track ("#TR"),
// as a new buffer. Any other line of a file would make or reach objects the timeline does not
// hold: those are left out and counted in *dropped.
t_binbuf *timeline_lines(t_binbuf *b, std::size_t from, long *dropped)
{
    std::vector<t_atom> atoms;
    if (!binbuf_decode(b, atoms))
        return nullptr;
    static t_symbol *const ps_TL = gensym("#TL"), *const ps_TR = gensym("#TR");
    std::vector<t_atom> kept;
    *dropped = 0;
    // Each pass takes one line, from i up to its semicolon at end. For "#TL zoomLevel 2 ; #N x ;"
    // the first pass has i = 0 and end = 3 and keeps atoms 0 to 3; the second has i = 4 and end =
    // 6, counts one dropped line, and i = 7 ends the loop.
    for (std::size_t i = from; i < atoms.size();) {
        std::size_t end = i;
        while (end < atoms.size() && atoms[end].a_type != A_SEMI)
            ++end;
        // On an empty line this is the semicolon itself, so the line is neither kept nor counted,
        // because end equals i. The min below covers a last line that has no semicolon.
        const t_atom &first = atoms[i];
        const bool ours = first.a_type == A_SYM && (first.a_w.w_sym == ps_TL || first.a_w.w_sym == ps_TR);
        if (ours)
            kept.insert(kept.end(), atoms.begin() + static_cast<long>(i),
                        atoms.begin() + static_cast<long>(std::min(end + 1, atoms.size())));
        else if (end > i)
            ++*dropped;
        i = end + 1;
    }
    t_binbuf *copy = binbuf_new();
    if (!copy)
        return nullptr;
    // With nothing kept, the result is an empty buffer and not null, so callers can take null to
    // mean failure.
    if (!kept.empty() && binbuf_insq(copy, static_cast<long>(kept.size()), kept.data(), 1, 1)) {
        freeobject(copy);
        return nullptr;
    }
    return copy;
}

// The atoms after the first ";" of a buffer that go to the timeline or a track.
t_binbuf *after_first_line(t_binbuf *b, const char *name)
{
    std::vector<t_atom> atoms;
    if (!binbuf_decode(b, atoms))
        return nullptr;
    // Stops on the semicolon that ends the header, and i + 1 steps past it. If there is no
    // semicolon, i + 1 lies beyond the last atom and timeline_lines returns an empty buffer.
    std::size_t i = 0;
    while (i < atoms.size() && atoms[i].a_type != A_SEMI)
        ++i;
    long dropped = 0;
    t_binbuf *copy = timeline_lines(b, i + 1, &dropped);
    if (copy && dropped)
        qib_error("timeline: %s: %ld lines that are not timeline lines are left out", name, dropped);
    return copy;
}

// Looks at the first two atoms, which must be the symbols "#N" and "timeline" as first_line writes
// them. A buffer with fewer than two atoms fails the test.
bool is_timeline_file(t_binbuf *b)
{
    long i = 0, o = 0;
    t_atom a0, a1;
    if (binbuf_getatom(b, &i, &o, &a0) || binbuf_getatom(b, &i, &o, &a1))
        return false;
    return a0.a_type == A_SYM && a0.a_w.w_sym == gensym("#N") && a1.a_type == A_SYM &&
           a1.a_w.w_sym == gensym("timeline");
}

} // namespace

void timeline_saveLayout(t_timeline *x, t_binbuf *b)
{
    binbuf_vinsert(b, "ssl", sym_TL(), gensym("divider"), static_cast<long>(x->tl_divider));
    binbuf_vinsert(b, "ssl", sym_TL(), gensym("zoomLevel"), static_cast<long>(x->tl_zoomLevel));
    binbuf_vinsert(b, "ssll", sym_TL(), gensym("timeFormat"), static_cast<long>(x->tl_timeFormat),
                   static_cast<long>(x->tl_unitsPerSec));
    binbuf_vinsert(b, "ssl", sym_TL(), gensym("display"), static_cast<long>(x->tl_displayTime));
    // The size is written in thousands with the fraction cut off: 60500 is saved as 60.
    binbuf_vinsert(b, "ssl", sym_TL(), gensym("displaysize"), static_cast<long>(x->tl_displaysize / 1000));
}

// These lines are addressed to "#TR", so they take effect on whichever track that symbol is bound
// to when they are evaluated. Nothing in them names the track.
void track_saveLayout(t_tltrack *t, t_binbuf *b)
{
    binbuf_vinsert(b, "sss", sym_TR(), gensym("name"), t->tr_name ? t->tr_name : ps_);
    binbuf_vinsert(b, "ssl", sym_TR(), gensym("height"), static_cast<long>(t->tr_height));
    binbuf_vinsert(b, "ssl", sym_TR(), gensym("mute"), static_cast<long>(t->tr_mute ? 1 : 0));
    binbuf_vinsert(b, "ssl", sym_TR(), gensym("preview"), static_cast<long>(t->tr_preview ? 1 : 0));
}

void track_saveEvents(t_tltrack *t, t_binbuf *b)
{
    static t_symbol *ps_psave = gensym("psave");
    for (t_event *e = t->tr_event; e; e = e->e_next) {
        if (method m = zgetfn(&e->e_obj, ps_psave))
            call_method<void *(t_event *, t_binbuf *)>(m, e, b);
        // The line carries the ID alone, so its place right after the event's own line is what
        // ties the two together. An ID of zero is not written.
        if (e->e_eventID)
            binbuf_vinsert(b, "ssl", sym_TR(), gensym("eventID"), static_cast<long>(e->e_eventID));
    }
}

// Writes a whole track as a block: newTrack comes first, then the "#TR" lines for layout and
// events, then TREnd. The order matters, since the inner lines don't say which track they belong
// to.
void track_psave(t_tltrack *t, t_binbuf *b, t_symbol *where)
{
    binbuf_vinsert(b, "sssssll", sym_TL(), gensym("newTrack"), where,
                   t->tr_actionName ? t->tr_actionName : ps_, t->tr_name ? t->tr_name : ps_,
                   static_cast<long>(t->tr_vol), static_cast<long>(t->tr_actionType));
    track_saveLayout(t, b);
    track_saveEvents(t, b);
    binbuf_vinsert(b, "ss", sym_TR(), gensym("TREnd"));
}

// The same block as track_psave writes, but without events and with the position fixed to
// "append". A field added to the newTrack line must be added in both places.
void track_saveTemplate(t_tltrack *t, t_binbuf *b)
{
    binbuf_vinsert(b, "sssssll", sym_TL(), gensym("newTrack"), gensym("append"),
                   t->tr_actionName ? t->tr_actionName : ps_, t->tr_name ? t->tr_name : ps_,
                   static_cast<long>(t->tr_vol), static_cast<long>(t->tr_actionType));
    track_saveLayout(t, b);
    binbuf_vinsert(b, "ss", sym_TR(), gensym("TREnd"));
}

void track_save(t_tltrack *t, t_binbuf *b)
{
    // The track's menu mode decides what is saved: the target event alone, or layout and events
    // for modes 0 to 3 and for playing. In other modes nothing is written. There is no newTrack or
    // TREnd here, so the result is not a track block that can stand by itself.
    short mode = track_menumode(t);
    if (mode == kTrModeEvent) {
        // Nothing is written when there is no target event or when it has no "save" method.
        if (t->tr_targetEvent)
            if (method m = zgetfn(&t->tr_targetEvent->e_obj, gensym("save")))
                call_method<void *(t_event *, t_binbuf *)>(m, t->tr_targetEvent, b);
        return;
    }
    if ((mode >= 0 && mode <= 3) || mode == kTrModePlaying) {
        track_saveLayout(t, b);
        track_saveEvents(t, b);
    }
}

void timeline_saveSelection(t_timeline *x, t_binbuf *b)
{
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        if (t->tr_mode == kTrModeSelected)
            track_save(t, b);
}

void timeline_psave(t_timeline *x, t_binbuf *b)
{
    if (!b)
        return;
    first_line(x, b, x->tl_instanceName);
    // When the timeline is not saved with its patcher, the header is the whole output, and its
    // last number is 0.
    if (!x->tl_saveWithPatcher)
        return;
    timeline_saveLayout(x, b);
    tracks(x, b, gensym("append"));
    // Closes the timeline's lines inside the patcher. timeline_filelines leaves this line out, as
    // a file of its own holds nothing after the tracks.
    binbuf_vinsert(b, "ss", sym_TL(), gensym("TLEnd"));
}

// Unlike timeline_psave, this writes layout and tracks whatever tl_saveWithPatcher says. The name
// comes from the caller and not from tl_instanceName.
void timeline_filelines(t_timeline *x, t_binbuf *b, t_symbol *name)
{
    first_line(x, b, name);
    timeline_saveLayout(x, b);
    tracks(x, b, gensym("append"));
}

// Returns 1 if no buffer could be made, otherwise the result of binbuf_write.
long timeline_saveto(t_timeline *x, const char *name, short vol)
{
    // A document is always saved whole; one track's template has a writer of its own.
    t_binbuf *b = binbuf_new();
    if (!b)
        return 1;
    timeline_filelines(x, b, gensym(name ? name : "Untitled"));
    // The format is taken from the window: binary if w_bin is exactly 1, text for other values or
    // when there is no window.
    const short binary = x->tl_wind && x->tl_wind->w_bin == 1 ? 1 : 0;
    short err = binbuf_write(b, name, vol, binary);
    freeobject(b);
    return err;
}

// Saves under the given name in the default folder, or asks with a dialog when the name is null or
// empty. Needs tl_wind to be set, because the format is read from it and passed on through it.
void timeline_dowrite(t_timeline *x, t_symbol *name)
{
    const t_fourcc types[] = {kBinary, kText};
    char filename[QIB_MAX_FILENAME_CHARS];
    short path = path_getdefault();
    t_fourcc type = x->tl_wind->w_bin == 1 ? kBinary : kText;
    if (name && name != ps_ && name->s_name[0]) {
        std::snprintf(filename, sizeof filename, "%s", name->s_name);
    } else {
        std::snprintf(filename, sizeof filename, "%s",
                      x->tl_instanceName ? x->tl_instanceName->s_name : "Untitled");
        // A nonzero result ends the save before anything is written. Otherwise the dialog may have
        // changed the name, folder and type.
        if (saveasdialog_extended(filename, &path, &type, types, 2))
            return;
    }
    // timeline_saveto has no format argument and reads w_bin, so the chosen type is put there for
    // the length of the call. If w_bin was 0 and the dialog gave kBinary, it is 1 during the save
    // and 0 again afterwards.
    const signed char was = x->tl_wind->w_bin;
    x->tl_wind->w_bin = type == kBinary ? 1 : 0;
    timeline_saveto(x, filename, path);
    x->tl_wind->w_bin = was;
}

void timeline_evalLines(t_timeline *x, t_binbuf *b)
{
    t_atom hatch[10];
    crosshatch(hatch);
    // The earlier binding is kept so that evaluating lines for one timeline doesn't take "#TL"
    // away from another that was using it.
    t_object *was = symbol_thing(sym_TL());
    symbol_setthing(sym_TL(), &x->tl_p.p_ob);
    {
        LockoutGuard lockout;
        binbuf_make(b, 10, hatch, nullptr);
    }
    // The evaluated lines can run code that frees the earlier object, so it is bound again only if
    // it is still live. Otherwise the symbol is left unbound.
    symbol_setthing(sym_TL(), was && is_live_object(was) ? was : nullptr);
}

// Replaces the timeline's contents with those of a file. Finding, reading, checking and filtering
// are all done before timeline_clear, so a failure in one of them leaves the current contents as
// they were.
void timeline_doread(t_timeline *x, t_symbol *name, long quiet)
{
    const t_fourcc types[] = {kBinary, kText};
    char filename[QIB_MAX_FILENAME_CHARS] = {0};
    short path = 0;
    t_fourcc type = 0;
    bool found = false;
    if (name && name != ps_ && name->s_name[0]) {
        std::snprintf(filename, sizeof filename, "%s", name->s_name);
        found = locatefile_extended(filename, &path, &type, types, 2) == 0;
    }
    if (!found) {
        // A quiet call never opens a dialog: a missing or empty name ends here with an error.
        // Without quiet, a name that can't be found falls through to the dialog.
        if (quiet) {
            qib_error("timeline: no file %s", name ? name->s_name : "");
            return;
        }
        filename[0] = 0;
        if (open_dialog(filename, &path, &type, types, 2))
            return;
    }
    t_binbuf *b = binbuf_new();
    if (!b)
        return;
    if (binbuf_read(b, filename, path, type == kBinary ? 1 : 0)) {
        freeobject(b);
        return;
    }
    if (!is_timeline_file(b)) {
        qib_error("timeline: %s: not a (good) timeline file", filename);
        freeobject(b);
        return;
    }
    // The filtered copy is separate from b, so b can be freed at once and only the copy is
    // evaluated.
    t_binbuf *copy = after_first_line(b, filename);
    freeobject(b);
    if (!copy) {
        qib_error("timeline: not enough memory to read %s", filename);
        return;
    }
    timeline_clear(x);
    timeline_recalcTrackBoxes(x);
    timeline_setSymbol(x);
    t_object *tr_was = symbol_thing(sym_TR());
    {
        LockoutGuard lockout;
        binbuf_eval(copy, 0, nullptr, nullptr);
    }
    freeobject(copy);
    // Evaluating lines may have freed the timeline, so x must be checked before it is used again.
    // The copy is freed first because it has to go in either case.
    if (!is_timeline(x))
        return;
    // A block left open by a damaged file must not keep reaching a track.
    if (symbol_thing(sym_TR()) != tr_was)
        symbol_setthing(sym_TR(), nullptr);
    timeline_setSymbol(x);
    wind_clean(x->tl_wind);
    x->tl_wind->w_vol = path;
    x->tl_wind->w_titled = 1;
    timeline_redrawall(x, kRedrawAll);
}

// Looks for a text file of that name first, then for a binary one. A text file that is found but
// can't be read or converted ends the search with null; the binary one is not tried. The caller
// owns the returned buffer, and *vol is set only on success.
t_binbuf *timeline_getScript(t_timeline *, t_symbol *name, short *vol)
{
    short path = 0;
    if (locatefiletype(name->s_name, &path, kText, 0) == 0) {
        char **h = nullptr;
        long size = 0;
        if (readtohandle(name->s_name, path, &h, &size)) {
            qib_error("timeline: can't open template %s", name->s_name);
            return nullptr;
        }
        t_binbuf *b = binbuf_new();
        // Both failures share one exit, so b may be null there and is tested before it is freed.
        // The handle is freed on this path as well as on success.
        if (!b || binbuf_text(b, h, size)) {
            qib_error("timeline: can't convert template %s", name->s_name);
            if (b)
                freeobject(b);
            sysmem_freehandle(h);
            return nullptr;
        }
        sysmem_freehandle(h);
        if (vol)
            *vol = path;
        return b;
    }
    if (locatefiletype(name->s_name, &path, kBinary, 0) == 0) {
        t_binbuf *b = binbuf_new();
        if (!b || binbuf_read(b, name->s_name, path, 1)) {
            qib_error("timeline: can't convert template %s", name->s_name);
            if (b)
                freeobject(b);
            return nullptr;
        }
        if (vol)
            *vol = path;
        return b;
    }
    qib_error("timeline: can't open template %s", name->s_name);
    return nullptr;
}

// Adds a template's lines to the timeline as it stands, without the timeline_clear that
// timeline_doread does.
void timeline_runScript(t_timeline *x, t_symbol *name)
{
    short vol = 0;
    t_binbuf *b = timeline_getScript(x, name, &vol);
    if (!b)
        return;
    x->tl_vol = vol;
    long dropped = 0;
    // Starts at atom 0, since the templates written below have no header line. If a full timeline
    // file is run this way, its "#N" line is counted as one dropped line.
    t_binbuf *lines = timeline_lines(b, 0, &dropped);
    freeobject(b);
    if (!lines)
        return;
    if (dropped)
        qib_error("timeline: %s: %ld lines that are not timeline lines are left out", name->s_name, dropped);
    timeline_evalLines(x, lines);
    freeobject(lines);
}

long track_writeTemplate(t_tltrack *t, const char *name, short vol)
{
    t_binbuf *b = binbuf_new();
    if (!b)
        return 1;
    track_saveTemplate(t, b);
    short err = binbuf_write(b, name, vol, 0);
    freeobject(b);
    return err;
}

// Writes layout and empty tracks as text. There is no header line, so is_timeline_file turns the
// result down and it has to be read through timeline_runScript.
long timeline_saveTemplate(t_timeline *x, const char *name, short vol)
{
    t_binbuf *b = binbuf_new();
    if (!b)
        return 1;
    timeline_saveLayout(x, b);
    // In kTlModeTracksSelected only selected tracks are written; in other modes all are. With
    // three tracks and the second selected, that gives one block or three.
    for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
        if (x->tl_mode != kTlModeTracksSelected || t->tr_mode == kTrModeSelected)
            track_saveTemplate(t, b);
    short err = binbuf_write(b, name, vol, 0);
    freeobject(b);
    return err;
}

} // namespace qib::tl
