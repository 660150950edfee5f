/*
 * Prints a window page by page and supplies the editor's page drawing. wind_doprint shows the
 * host's print dialog, then for each page makes the page's port current and calls the owner's
 * "print" method, which answers through the page number whether more pages follow. ed_doprint has
 * the signature of such a method and keeps its place in the text between calls in e_print. The
 * rectangle accepted in page setup is the one the next job starts from.
 */
#include "toolkit/printing.h"

#include <qib/qib_kernel.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"
#include "platform/host/host.h"
#include "platform/text/text.h"
#include "toolkit/cursors.h"
#include "toolkit/editor.h"
#include "toolkit/window.h"
#include "toolkit/window_owner.h"

namespace qib {

namespace {
host::Rect s_page{0, 0, 720, 540};
constexpr long kMaxPrintedPages = 1000;
} // namespace

// Lives from the first ed_doprint call to the page that reaches the end of the text. printed and
// last count lines over all pages so far, not within one page.
struct EdPrintState {
    std::string text;
    size_t pos = 0;
    long printed = 0, last = 0;
    int line = 1, per_page = 1;
    short tab = 1;
};

short wind_setprintdefaults(t_wind *) { return 0; }

short wind_dopagesetup(t_wind *w)
{
    host::PrintJob job;
    job.title = w ? w->w_name : "";
    job.page = s_page;
    arrowcursor();
    if (host::host().page_setup_dialog(job))
        s_page = job.page;
    return 0;
}

long wind_doprint(t_wind *w, short showdialog)
{
    if (!wind_is_live(w))
        return 0;
    t_object *owner = wind_owner(w);
    host::PrintJob job;
    job.title = w->w_name;
    job.page = s_page;
    job.show_dialog = showdialog != 0;
    arrowcursor();
    if (!host::host().print_dialog(job))
        return 0;
    // The range is made to hold at least one page: 0 to 0 becomes page 1, and 5 to 2 becomes page
    // 5 alone.
    long first = std::max(1, job.first_page);
    long last = std::max<long>(first, job.last_page);
    method fn = owner ? zgetfn(owner, gensym("print")) : nullptr;
    if (!fn && owner)
        qib_error("%s: doesn't understand \"print\"", ob_name(owner)->s_name);
    // A job ends after the page its owner reports as the last, at the first page that cannot be
    // begun or ended, or after the most pages a job may have.
    long drawn = 0;
    for (long page = first; fn && page <= last; ++page) {
        if (drawn == kMaxPrintedPages) {
            qib_error("print: more than %ld pages, the rest is not printed", kMaxPrintedPages);
            break;
        }
        gfx::GrafPort *port = host::host().begin_page(job, static_cast<int>(page));
        if (!port)
            break;
        gfx::GrafPtr saved = nullptr;
        gfx::GetPort(&saved);
        gfx::SetPort(port);
        t_rect r = job.page;
        long index = page;
        call_method<void *(t_object *, t_rect *, long *, void *)>(fn, owner, &r, &index, port);
        gfx::SetPort(saved);
        ++drawn;
        // end_page stands first in the test so that a page begun is also ended. The print method
        // may have closed the window, so it must still be live before another page is asked for.
        if (!host::host().end_page(job) || index == -1 || !wind_is_live(w))
            break;
        // The owner may move the number on: left at 3, page 4 is next; set to 6, page 7 is next.
        page = index;
    }
    // Pages drawn but never delivered (a page file that could not be written) were not printed.
    if (!host::host().end_document(job))
        return 0;
    return drawn;
}

void ed_drawtextline(const char *p, long count, short tabwidth, short margin)
{
    gfx::GrafPtr port = nullptr;
    gfx::GetPort(&port);
    if (!port || !p)
        return;
    tabwidth = std::max<short>(1, tabwidth);
    long run = 0;
    // The loop runs one step past the text so that the run after the last tab is drawn too;
    // p[count] itself is not read.
    for (long i = 0; i <= count; ++i) {
        if (i < count && p[i] != '\t')
            continue;
        if (i > run)
            gfx::DrawText(p, static_cast<int16_t>(run), static_cast<int16_t>(std::min<long>(i - run, 32767)));
        if (i < count) { // a tab: to the next stop from the margin
            // Stops are measured from the margin. With margin 20, tab width 28 and the pen at 55,
            // from is 35, next is 56 and the pen goes to 76. A pen already on a stop moves on to
            // the following one.
            gfx::Point pen = port->pen.pnLoc;
            int from = pen.h - margin;
            int next = (from / tabwidth + 1) * tabwidth;
            gfx::MoveTo(static_cast<int16_t>(margin + next), pen.v);
        }
        run = i + 1;
    }
}

void ed_print_free(t_ed *x)
{
    if (x) {
        delete x->e_print;
        x->e_print = nullptr;
    }
}

void *ed_doprint(t_ed *x, t_rect *page, long *index, void *)
{
    if (!x || !page || !index)
        return nullptr;
    gfx::FontInfo fi{};
    gfx::GetFontInfo(&fi);
    if (!x->e_print) { // prepared on the first call, whatever its page number
        auto *st = new EdPrintState;
        st->text = x->e_txn->text();
        const char mmmm[] = "mmmm";
        st->tab = static_cast<short>(std::max<int>(1, gfx::TextWidth(mmmm, 0, 4)));
        st->line = std::max(1, fi.ascent + fi.descent + fi.leading);
        // 40 units of the height stay free: a page 720 high with lines of 12 holds 680 / 12 = 56
        // lines.
        st->per_page = std::max(1, (page->bottom - page->top - 40) / st->line);
        x->e_print = st;
    }
    EdPrintState &st = *x->e_print;
    short margin = static_cast<short>(page->left + 20);
    int baseline = page->top + st.line;
    st.last += st.per_page;
    while (st.printed < st.last && st.pos < st.text.size()) {
        size_t end = st.text.find('\r', st.pos);
        if (end == std::string::npos)
            end = st.text.size();
        gfx::MoveTo(margin, static_cast<int16_t>(baseline));
        ed_drawtextline(st.text.data() + st.pos, static_cast<long>(end - st.pos), st.tab, margin);
        baseline += st.line;
        ++st.printed;
        st.pos = end < st.text.size() ? end + 1 : end;
    }
    // An empty text comes straight here and gives one blank page. The -1 ends the loop in
    // wind_doprint, and st must not be used once the state is freed.
    if (st.pos >= st.text.size()) {
        *index = -1;
        ed_print_free(x);
    }
    return nullptr;
}

} // namespace qib
