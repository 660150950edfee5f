// Box images. A record per box: the picture read from the file, the resampled copy at the box's
// size, and the resampling job. The thread never outlives the record: freeing it or changing its
// file cancels and joins a running job before a picture is released.
#include "patcher/boximage.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include <qib/qib_media.h>

#include "kernel/classes.h"
#include "kernel/live.h"
#include "kernel/method_table.h"
#include "patcher/box.h"
#include "patcher/deps.h"
#include "patcher/patcher.h"
#include "patcher/screen.h"
#include "patcher/vnewobj.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"

namespace qib {

// Holds a box's picture through load, wait, resample and draw, with boximage_update as the centre
// that every redraw passes through. A missing picture is loaded there, and a load or a change of
// size clears ready and starts the clock. When the clock finds no job running it sets the queue
// element, whose function sets ready and has the box drawn again; that redraw starts the
// resampling thread. The clock then polls calculating until the thread stores -1, and the same
// queue function joins it, so the next redraw can use ipic. While calculating is 1 the thread owns
// ipic's pixels, and nothing on the main thread may draw or release that copy.
struct BoxImage {
    t_box *parent = nullptr;
    t_symbol *name = nullptr;
    long flags = 0;
    short width = 0, height = 0;
    gfx::GWorldPtr pic = nullptr;  // as read from the file
    gfx::GWorldPtr ipic = nullptr; // resampled at the box's size
    // The rectangle of the last draw. It starts empty, so the first draw of a box with any size
    // counts as a resize and starts the wait.
    t_boxrect lastrect{};
    // Set when finding or opening the file fails, so that redraws neither try again nor repeat the
    // error; a new file name clears it.
    bool picnotfound = false;
    bool ready = true;
    std::atomic<int> calculating{0}; // 1 running, -1 finished and waiting for the main thread
    std::atomic<bool> cancel{false};
    long thread_err = 0;
    std::thread thread;
    t_clock *clock = nullptr;
    t_qelem *readyq = nullptr;
    // What boximage_totext puts back. A record that replaces another takes these over from it,
    // because by then the box has the old picture's size.
    short savewidth = 0, saveheight = 0; // the box's own size, shown again with its text
    bool savegrow = false;
    bool freeing = false, nofreesize = false; // how the box is going away
};

namespace {

// Both the quiet time after a load or resize and the interval at which clock_fn polls a running
// job.
constexpr double kWaitMs = 250;
std::atomic<long> s_threads_started{0};

void release(gfx::GWorldPtr &w)
{
    if (w)
        gfx::DisposeGWorld(w);
    w = nullptr;
}

// Waits for a running job; afterwards no thread touches the pictures.
void stop_thread(BoxImage *im)
{
    // The join returns only when interp has returned, so the caller blocks for what is left of the
    // job.
    if (im->thread.joinable()) {
        im->cancel = true;
        im->thread.join();
    }
    im->cancel = false;
    // Stands outside the test above because boximage_join may already have joined the thread and
    // left -1 behind. Back at 0, a new job can start without waiting for readyq_fn.
    if (im->calculating == -1)
        im->calculating = 0;
}

void freepictures(BoxImage *im)
{
    // Must come first: the job reads pic and writes ipic until it is joined.
    stop_thread(im);
    release(im->pic);
    release(im->ipic);
    // An error left from the old picture would keep boximage_update from ever resampling the next
    // one.
    im->thread_err = 0;
}

bool load(BoxImage *im)
{
    if (im->picnotfound || !im->name || !*im->name->s_name)
        return false;
    char name[QIB_MAX_PATH_CHARS];
    std::strncpy(name, im->name->s_name, sizeof name - 1);
    // strncpy writes no terminator when the name fills the buffer, so a longer name is cut here.
    name[sizeof name - 1] = 0;
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0)) {
        qib_error("%s: object image file not found", im->name->s_name);
        im->picnotfound = true;
        return false;
    }
    t_gworld gw = nullptr;
    short err = qtimage_open(name, path, &gw, nullptr);
    if (err || !gw) {
        qib_error("%s: error %d opening object image file", im->name->s_name, err);
        im->picnotfound = true;
        return false;
    }
    // Done only after the open succeeded, so a failed load leaves the record's pictures as they
    // were.
    freepictures(im);
    im->pic = static_cast<gfx::GWorldPtr>(gw);
    return true;
}

void restart_wait(BoxImage *im)
{
    im->ready = false;
    if (im->clock)
        clock_fdelay(im->clock, kWaitMs);
}

// Serves two waits: the pause after a resize, when calculating is 0, and the polling of a job,
// when it is 1. Joining, releasing and redrawing are left to readyq_fn on the queue.
void clock_fn(BoxImage *im)
{
    if (im->calculating == 1)
        clock_fdelay(im->clock, kWaitMs);
    else
        qelem_set(im->readyq);
}

void readyq_fn(BoxImage *im)
{
    // interp stores -1 as its last act, so this join hardly waits. The thread object has to be
    // joined before another std::thread can be assigned to it.
    if (im->calculating == -1 && im->thread.joinable())
        im->thread.join();
    if (im->calculating == -1)
        im->calculating = 0;
    im->ready = true;
    // A failed copy is dropped, but thread_err stays set: the stretched picture is drawn from then
    // on and no new job starts until freepictures clears the error.
    if (im->thread_err && im->ipic) {
        qib_error("boximage: could not interpolate picture: %ld", im->thread_err);
        release(im->ipic);
    }
    if (im->parent && im->parent->b_patcher)
        box_spool(im->parent);
}

void interp(BoxImage *im, t_bitwrap src, t_bitwrap dst)
{
    // Works on its own copies of the two wraps, which still point at the pixels of pic and ipic,
    // so both worlds must outlive the call.
    long r = bitwrap_interp(&src, &dst, bitwrap_filter_default(&src, &dst), 2.0);
    im->thread_err = r;
    // Stored last: the atomic write publishes thread_err, so a main thread that sees -1 also sees
    // the job's result.
    im->calculating = -1;
}

// Callers must have calculating at 0, which also means that no joinable thread is left; assigning
// over a joinable std::thread would end the program. Each failure puts calculating back to 0, so a
// later redraw may try again.
void start_resampling(BoxImage *im, const t_boxrect &box)
{
    int w = box.right - box.left, h = box.bottom - box.top;
    if (w < 2 || h < 2)
        return;
    // Set before the thread exists. Set afterwards, it could overwrite the -1 of a job that had
    // already finished, and clock_fn would poll for ever.
    im->calculating = 1;
    // The order is top, left, bottom, right: a box from (10, 20) to (110, 70) gives w = 100, h =
    // 50 and the rectangle {0, 0, 50, 100}.
    gfx::Rect r{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    gfx::GWorldPtr dst = nullptr;
    if (gfx::NewGWorld(&dst, 32, &r) != gfx::noErr || !dst) {
        qib_error("boximage: could not create gworld");
        im->calculating = 0;
        return;
    }
    t_bitwrap sb{}, db{};
    t_rect tr{0, 0, static_cast<short>(h), static_cast<short>(w)};
    if (bitwrap_wrap_gworld(&db, dst, &tr)) {
        qib_error("boximage: could not wrap destination gworld");
        gfx::DisposeGWorld(dst);
        im->calculating = 0;
        return;
    }
    if (bitwrap_wrap_gworld(&sb, im->pic, nullptr)) {
        qib_error("boximage: could not wrap source gworld");
        gfx::DisposeGWorld(dst);
        im->calculating = 0;
        return;
    }
    // Stored before the job has filled it; boximage_update leaves it alone until calculating is 0
    // again.
    im->ipic = dst;
    im->thread_err = 0;
    ++s_threads_started;
    try {
        im->thread = std::thread(interp, im, sb, db);
        // The clock looks for the result, on the main thread, until the job has ended.
        clock_fdelay(im->clock, 0);
    } catch (const std::exception &) {
        // std::thread throws when the system cannot start one; the unfilled copy must go, or it
        // would be drawn as if it were finished.
        release(im->ipic);
        im->calculating = 0;
    }
}

// CopyBits scales when the two rectangles differ in size, so the whole picture fills the box and
// its proportions are not kept.
void copy_whole(gfx::GWorldPtr from, const t_boxrect &to)
{
    gfx::GrafPtr port = nullptr;
    gfx::GetPort(&port);
    if (!port || !from)
        return;
    gfx::Rect src;
    gfx::GetPortBounds(from, &src);
    gfx::Rect dst{to.top, to.left, to.bottom, to.right};
    gfx::CopyBits(from, port, &src, &dst, gfx::srcCopy, nullptr);
}

void switch_to_picture(t_box *b, short w, short h)
{
    // The top left corner stays put: a box at left 30 given a width of 200 gets right = 230.
    b->b_growboth = 1;
    b->b_rect.right = static_cast<short>(b->b_rect.left + w);
    b->b_rect.bottom = static_cast<short>(b->b_rect.top + h);
}

} // namespace

namespace {

t_symbol *ps_setimage() { return gensym("setimage"); }

// Gives the object box a picture record; the box takes the picture's size.
BoxImage *boximage_new(t_box *b, t_symbol *name, long w, long h, long flags)
{
    auto *im = new (std::nothrow) BoxImage;
    if (!im) {
        qib_error("patcher: objectimage: out of memory");
        return nullptr;
    }
    im->parent = b;
    im->name = name;
    im->flags = flags;
    // Sizes come from a file line or a caller: 5000 is held to 4096 and -5 becomes 0.
    im->width = static_cast<short>(std::clamp(w, 0L, kBoxImageMaxSide));
    im->height = static_cast<short>(std::clamp(h, 0L, kBoxImageMaxSide));
    im->clock = clock_new(im, reinterpret_cast<method>(clock_fn));
    im->readyq = qelem_new(im, reinterpret_cast<method>(readyq_fn));
    // Has to be read before switch_to_picture changes the rectangle.
    im->savewidth = static_cast<short>(b->b_rect.right - b->b_rect.left);
    im->saveheight = static_cast<short>(b->b_rect.bottom - b->b_rect.top);
    im->savegrow = b->b_growboth;
    // The box already shows a picture, so its rectangle is that picture's. The text size is copied
    // from the old record before that is freed.
    if (auto *old = static_cast<BoxImage *>(newobj_image(reinterpret_cast<NewObj *>(b)))) {
        im->savewidth = old->savewidth;
        im->saveheight = old->saveheight;
        im->savegrow = old->savegrow;
        boximage_free(old);
    }
    switch_to_picture(b, im->width, im->height);
    // Hands the new record to the box, replacing the pointer to any old one freed above.
    call_method<void *(void *, void *)>(zgetfn(&b->b_ob, ps_setimage()), &b->b_ob, im);
    return im;
}

// The isnewex test also guards the casts to NewObj made elsewhere in this file.
bool can_show_image(t_box *b) { return b && isnewex(b) && zgetfn(&b->b_ob, ps_setimage()); }

} // namespace

void *patcher_objectimage(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    t_box *b = p->p_box;
    // Only an object box shows a picture.
    if (!can_show_image(b))
        return nullptr;
    // A missing or non-numeric argument counts as 0 and a float loses its fraction, so 64.9 gives
    // 64.
    auto num = [&](long i) -> long {
        if (i >= argc)
            return 0;
        if (argv[i].a_type == A_LONG)
            return static_cast<long>(argv[i].a_w.w_long);
        if (argv[i].a_type == A_FLOAT)
            return static_cast<long>(argv[i].a_w.w_float);
        return 0;
    };
    t_symbol *name = argc >= 1 && argv[0].a_type == A_SYM ? argv[0].a_w.w_sym : gensym("");
    boximage_new(b, name, num(1), num(2), num(3));
    return nullptr;
}

void boximage_update(BoxImage *im)
{
    t_box *b = im->parent;
    const t_boxrect &r = b->b_rect;
    // Kept in step with the rectangle at each draw, so boximage_save writes the size last drawn.
    im->width = static_cast<short>(r.right - r.left);
    im->height = static_cast<short>(r.bottom - r.top);
    if (!im->pic) {
        if (!load(im))
            return;
        restart_wait(im);
    }
    // Only sizes are compared. Moving a 100 by 50 box from left 10 to left 30 keeps the resampled
    // copy.
    bool resized = r.right - r.left != im->lastrect.right - im->lastrect.left ||
                   r.bottom - r.top != im->lastrect.bottom - im->lastrect.top;
    if (resized) {
        // With a job running or not yet collected the copy cannot be released here, since the
        // thread may still be writing to it.
        if (im->calculating == 0)
            release(im->ipic);
        restart_wait(im);
    }
    im->lastrect = r;
    if (im->ready && im->ipic && im->calculating == 0) {
        copy_whole(im->ipic, r);
    } else {
        // The job starts from a redraw, not from the clock, and the stretched picture is drawn
        // below while it runs.
        if (im->ready && !im->ipic && im->calculating == 0 && !im->thread_err)
            start_resampling(im, r);
        copy_whole(im->pic, r);
    }
    if (im->flags & 1) {
        gfx::Rect fr{r.top, r.left, r.bottom, r.right};
        gfx::ForeColor(33);
        gfx::FrameRect(&fr);
    }
}

void boximage_free(BoxImage *im)
{
    if (!im)
        return;
    // Joins the thread before anything else goes: interp writes to the record, and destroying a
    // joinable std::thread ends the program. The clock is freed before the queue element because
    // clock_fn sets that element.
    freepictures(im);
    if (im->clock)
        clock_free(im->clock);
    if (im->readyq)
        qelem_free(im->readyq);
    delete im;
}

// Writes the line that patcher_objectimage reads back, for example "#P objectimage cat 200 120 1".
// A null name is saved as an empty symbol so that the numbers keep their places.
void boximage_save(BoxImage *im, t_binbuf *x)
{
    t_atom a[6];
    a[0].a_type = A_SYM;
    a[0].a_w.w_sym = gensym("#P");
    a[1].a_type = A_SYM;
    a[1].a_w.w_sym = gensym("objectimage");
    a[2].a_type = A_SYM;
    a[2].a_w.w_sym = im->name ? im->name : gensym("");
    long v[3] = {im->width, im->height, im->flags};
    for (int i = 0; i < 3; ++i) {
        a[3 + i].a_type = A_LONG;
        a[3 + i].a_w.w_long = v[i];
    }
    binbuf_insert(x, nullptr, 6, a);
}

void boximage_setfilename(BoxImage *im, t_symbol *name)
{
    // Symbols are unique per text, so equal pointers mean the same name, and the file is not read
    // again.
    if (name == im->name)
        return;
    if (!name || !name->s_name[0]) {
        // No file: the box shows its text again, at its own size.
        t_box *b = im->parent;
        // Needs the record's saved size, so it runs before the record is freed; the box is also
        // told to forget the record first. After this branch the caller's im is no longer valid.
        boximage_totext(im);
        call_method<void *(void *, void *)>(zgetfn(&b->b_ob, ps_setimage()), &b->b_ob, nullptr);
        boximage_free(im);
        return;
    }
    im->name = name;
    im->picnotfound = false;
    // With pic gone, the next redraw loads the new file.
    freepictures(im);
}

void boximage_fixwidth(BoxImage *im)
{
    if (!im || !im->pic)
        return;
    t_rect pb;
    boximage_portbounds(im, &pb);
    t_box *b = im->parent;
    // Erases while b_rect still holds the old size; the calls after the change work from the new
    // one.
    box_erase(b);
    b->b_rect.right = static_cast<short>(b->b_rect.left + (pb.right - pb.left));
    b->b_rect.bottom = static_cast<short>(b->b_rect.top + (pb.bottom - pb.top));
    box_newends(b);
    box_spool(b);
    im->ready = false;
    restart_wait(im);
}

void boximage_portbounds(BoxImage *im, t_rect *r)
{
    if (!r)
        return;
    *r = t_rect{0, 0, 0, 0};
    if (im && im->pic) {
        gfx::Rect b{};
        gfx::GetPortBounds(im->pic, &b);
        *r = t_rect{b.top, b.left, b.bottom, b.right};
    }
}

void boximage_freeing(BoxImage *im, short freeing, short nofreesize)
{
    if (!im)
        return;
    im->freeing = freeing != 0;
    im->nofreesize = nofreesize != 0;
}

// Skipped when the box was told to keep its size. While the box itself is being freed the size is
// restored but nothing is erased or redrawn.
void boximage_totext(BoxImage *im)
{
    t_box *b = im->parent;
    if (!im->nofreesize && b && im->savewidth > 0) {
        if (!im->freeing)
            box_erase(b);
        b->b_growboth = im->savegrow;
        b->b_rect.right = static_cast<short>(b->b_rect.left + im->savewidth);
        b->b_rect.bottom = static_cast<short>(b->b_rect.top + im->saveheight);
        box_newends(b);
        if (!im->freeing)
            box_spool(b);
    }
}

long boximage_threads_started() { return s_threads_started; }

// Leaves calculating at -1, so readyq_fn still has to collect the result before the copy is drawn.
void boximage_join(BoxImage *im)
{
    if (im && im->thread.joinable())
        im->thread.join();
}

} // namespace qib

using namespace qib;

extern "C" {

// Returns 1 when the box holds a picture record, and only then writes *name; a null name just asks
// the question.
short box_imagefilename(t_box *b, t_symbol **name)
{
    static t_symbol *ps_getimage = gensym("getimage");
    if (!b || !live_contains(b))
        return 0;
    method m = zgetfn(&b->b_ob, ps_getimage);
    if (!m) {
        qib_error("%s: doesn't understand \"getimage\"", class_of(&b->b_ob)->c_sym->s_name);
        return 0;
    }
    auto *im = static_cast<BoxImage *>(call_method<void *(void *)>(m, &b->b_ob));
    if (!im)
        return 0;
    if (name)
        *name = im->name;
    return 1;
}

// A box with a record changes its file, and an empty name there takes the picture away. A box
// without one gets a framed record at its present size, or nothing happens if the name is empty.
void box_setimagefilename(t_box *b, t_symbol *name)
{
    if (!b || !live_contains(b) || !can_show_image(b))
        return;
    auto *im = static_cast<BoxImage *>(newobj_image(reinterpret_cast<NewObj *>(b)));
    if (im) {
        boximage_setfilename(im, name);
    } else if (name && name->s_name[0]) {
        boximage_new(b, name, b->b_rect.right - b->b_rect.left, b->b_rect.bottom - b->b_rect.top, 1);
        box_spool(b);
    }
}

// The image settings: none are kept.
long box_getimagesetting(t_box *, t_symbol *) { return 0; }
void box_changeimagesetting(t_box *, t_symbol *, long) {}
long boximage_getsetting(void *, t_symbol *) { return 0; }
void boximage_changesetting(void *, t_symbol *, long) {}
void patcher_imagesetting(t_patcher *, t_symbol *, long, t_atom *) {}

} // extern "C"
