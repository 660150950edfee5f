// The window object under every document window (kernel side). Owners see it through
// include/qib/qib_window.h; kernel code that needs the fields includes this header.
//
// Threads: main thread only.
#pragma once

#include <qib/qib_window.h>

#include <vector>

#include "kernel/console.h"
#include "platform/host/host.h"

struct _idletask {
    t_tinyobject i_ob;
    method i_fun;
    void *i_arg;
    int32_t i_flags; // bit 0 idle task, bit 1 cursor task
};

struct wind {
    t_object w_ob;
    short w_x1, w_x2, w_y1, w_y2; // content in global coordinates: left, right, top, bottom
    short w_xoffset, w_yoffset;
    short w_scrollgrain;
    short w_refcount;
    char w_vis;
    char w_titled;
    char w_grow;
    char w_close;
    char w_scrollx, w_scrolly;
    char w_dirty;
    char w_scratch;
    signed char w_bin;
    unsigned char w_font, w_fsize, w_fontindex;
    short w_vsmax;
    qib::host::Control *w_vscroll;
    short w_hsmax;
    qib::host::Control *w_hscroll;
    t_object *w_assoc;
    method w_idle;
    // The full file name (up to 255 characters) so that saving uses the name it was given; only
    // the title shown is shortened.
    char w_name[256];
    short w_vol;
    short w_proc;
    char w_keeptitle;
    signed char w_canon;
    char w_silentgrow;
    char w_color;
    char w_bits;
    char w_divscrollx;
    char w_zoom;
    short w_realfont;
    short w_hsleft;
    t_rect w_oldsize;
    short w_oldproc;
    char w_select;
    char w_frame;
    int32_t w_flags;
    qib::host::NativeWindow *w_wptr;
    int32_t w_local;
    t_rect w_growbounds;
    char w_helper;
    short w_hviewsize, w_vviewsize;
    void *w_printsession, *w_hpageformat;
    t_point w_idealstate;
    char w_noselect;
    char w_noupdate;
    std::vector<t_idletask *> *w_idletasklist;
    char w_compositing;
    // Set by an owner that put off laying itself out (its scroll ranges and values) while no one
    // reads the window; the toolkit calls it once before it reads or sets those for anyone.
    void (*w_owed)(t_wind *);
};

namespace qib {

constexpr short kWindKindDocument = 0;
constexpr short kWindKindToolbar = 512;
constexpr short kWindKindFloating = 1057;
constexpr short kWindKindPlain = 1104;
constexpr int kTitleMax = 79; // characters of a file name shown as the title

// Program-wide window state.
extern short s_wind_canons[6];
extern short s_wind_structleft, s_wind_structtop;
extern t_wind *g_qib_fw;                           // front window noted at suspend
extern qib::host::NativeWindow *g_qib_wind_behind; // next window made behind this; null = in front
extern qib::host::NativeWindow *g_qib_activewind;  // the active document window
extern char g_qib_activelock;                      // "All Windows Active"
extern char g_qib_advise_nocancel;
extern long g_qib_dirtywindowcount;
extern t_wind *g_cursor_window;
extern uint32_t g_qib_cursorticks;

// The window object of a native window made through the system window list, or null.
t_wind *syswindow_wind(qib::host::NativeWindow *w);

bool wind_is_live(const t_wind *w);
// Lets an owner that put off laying itself out do so now, once (see `w_owed`).
inline void wind_settle(t_wind *w)
{
    if (w && w->w_owed) {
        void (*owed)(t_wind *) = w->w_owed;
        w->w_owed = nullptr;
        owed(w);
    }
}
// Gives up the window's cascade slot (hiding it, or the user moving it).
void wind_release_canon(t_wind *w);
// Used inside the window layer.
void wind_setport_internal(t_wind *w);
void wind_send_idle_tasks(t_wind *w);
void wind_freeidletasks(t_wind *w);
void wind_runidletasks(t_wind *w);
void wind_runcursortasks(t_wind *w, t_point pt);
int wind_eventhandler(qib::host::Event &e, t_wind *w);
void wind_sethandler(t_wind *w);
void wind_stripit(t_wind *w, char *text);
void wind_handleactivate(t_wind *w, short active);
void wind_handleresize(t_wind *w, const t_rect &r);
void wind_zoom(t_wind *w);
void wind_makebars(t_wind *w);
void wind_disposebars(t_wind *w);
void clipit(t_wind *w);
void unclipit(t_wind *w);
void zapgrowicon(t_wind *w);
bool wind_insilentgrow(t_wind *w, t_point pt);
short wind_calchsleft(t_wind *w);
short wind_calcdiv(t_wind *w);
void wind_movescrollx(t_wind *w);
void wind_gethsleftrect(t_wind *w, t_rect *r);
short wind_clickinscroll(t_wind *w, t_point pt, qib::host::Control **control);
void wind_handledeltascroll(t_wind *w, short modifiers, short horizontal, short delta);
void wind_deltascroll(t_wind *w, qib::host::Control *c, short delta, short value, short part);
void wind_checkscrollclip(short on);
void wind_setmenu(t_wind *w);
void wind_cursorout(t_wind *w, t_point pt, short modifiers, short active);

// Owner messages: the method when the owner has it, else null.
method wind_ownerfn(const t_wind *w, const char *selector);

} // namespace qib
