// Objects that turn events of the system into messages: loadbang, closebang, freebang, active,
// opened, key, keyup and error, with the error subscriptions.
#include "objects/patcher_events.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <mutex>

#include <qib/qib_window.h>

#include <cstdio>

#include <qib/qib_files.h>
#include <qib/qib_message.h>

#include "files/loader.h"
#include "objects/class_util.h"
#include "kernel/console.h"
#include "kernel/thread.h"
#include "objects/registry_names.h"
#include "kernel/classes.h"
#include "patcher/lines.h"
#include "platform/host/host.h"

namespace qib {
// When nonzero, loadbang fires even with the two keys held.
char qib_noLBDisable = 0;
}

namespace qib::objects {

namespace {

// ---- loadbang, closebang, freebang, active ----

struct t_eventobj {
    t_object ob;
    t_outlet *out;
};
// These class pointers are null until a first box of the class has been made, and code that reads
// them directly has to check.
t_messlist *s_loadbang_class;
t_messlist *s_closebang_class;
t_messlist *s_freebang_class;
t_messlist *s_active_class;

void eventobj_bang(t_eventobj *x) { outlet_bang(x->out); }
void loadbang_loadbang(t_eventobj *x)
{
    // Command and shift held down while loading suppress loadbang, unless "noloadbangdisable".
    constexpr uint16_t both = QIB_MOD_CMD | QIB_MOD_SHIFT;
    // Comparing with the whole mask asks for both keys; one alone does not hold loadbang back.
    bool held = (host::host().current_modifiers() & both) == both;
    if (held && !qib::qib_noLBDisable)
        return;
    outlet_bang(x->out);
}
void active_int(t_eventobj *x, t_atom_long n) { outlet_int(x->out, n != 0); }

void c_loadbang(long)
{
    c_new(gensym("loadbang"), nullptr, sizeof(t_eventobj), 0, 0);
    add_method<&loadbang_loadbang>(gensym("loadbang"));
    // A double-click goes straight to eventobj_bang, so held keys do not stop it, and neither do
    // they stop a bang message.
    add_direct<&eventobj_bang>(ps_dblclick);
    add_direct<&noassist>(ps_assist);
    add_method<&eventobj_bang>(ps_bang);
}
void c_closebang(long)
{
    c_new(gensym("closebang"), nullptr, sizeof(t_eventobj), 0, 1);
    add_method<&eventobj_bang>(ps_bang);
    add_direct<&noassist>(ps_assist);
}
void c_freebang(long)
{
    c_new(gensym("freebang"), nullptr, sizeof(t_eventobj), 0, 1);
    add_method<&eventobj_bang>(gensym("freebang"));
    add_direct<&noassist>(ps_assist);
}
void c_active(long)
{
    c_new(gensym("active"), nullptr, sizeof(t_eventobj), 0, 1);
    add_method<&active_int>(ps_int);
    add_direct<&noassist>(ps_assist);
}

// Shared by the four constructors below. The class pointer goes in by address so that the first
// box made can fill it in.
void *eventobj_make(t_messlist **cls, method setup, const char *type)
{
    auto *x = static_cast<t_eventobj *>(obj_new(cls, setup));
    if (x)
        x->out = outlet_new(x, type);
    return x;
}
void *loadbang_new() { return eventobj_make(&s_loadbang_class, to_method(c_loadbang), "bang"); }
void *closebang_new() { return eventobj_make(&s_closebang_class, to_method(c_closebang), "bang"); }
void *freebang_new() { return eventobj_make(&s_freebang_class, to_method(c_freebang), "bang"); }
void *active_new() { return eventobj_make(&s_active_class, to_method(c_active), "int"); }

// ---- opened ----

struct t_opened {
    t_object o_ob;
    t_qelem *o_qelem;
    t_symbol *o_path;
    t_symbol *o_name;
    t_symbol *o_type;
    t_outlet *o_typeout;
    t_outlet *o_nameout;
    t_outlet *o_pathout;
    // The file type this box waits for, or kAnyType. opened_load passes over boxes whose type
    // differs.
    long o_match;
    // Name of a file to load when a matching file is opened; an empty name loads nothing.
    t_symbol *o_load;
    t_opened *o_next;
};
t_messlist *s_opened_class;
t_opened *s_opened_head = nullptr;
constexpr long kAnyType = 0x2D2D2D2D; // "----"

// Packs the first four characters with the first in the highest byte: "AB" becomes 0x41422020.
// Once the end is seen the flag stays set, so later positions are filled without touching the
// string.
long fourcc_of(const char *s)
{
    // A shorter name is padded with spaces; nothing past its end is read.
    long v = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        ended = ended || s[i] == 0;
        v = (v << 8) | static_cast<unsigned char>(ended ? ' ' : s[i]);
    }
    return v;
}

// Reads the fields when it runs, so a queued call sends what the latest matching file left there.
// The path goes out first and the type last.
void opened_output(t_opened *x)
{
    t_atom a;
    set_sym(a, x->o_path);
    outlet_anything(x->o_pathout, ps_symbol, 1, &a);
    set_sym(a, x->o_name);
    outlet_anything(x->o_nameout, ps_symbol, 1, &a);
    set_sym(a, x->o_type);
    outlet_anything(x->o_typeout, ps_symbol, 1, &a);
}
void opened_bang(t_opened *x) { opened_output(x); }
// Leaves the list so that opened_load can no longer reach the box, and frees the queue element,
// whose callback takes the box as its argument.
void opened_free(t_opened *x)
{
    for (t_opened **p = &s_opened_head; *p; p = &(*p)->o_next)
        if (*p == x) {
            *p = x->o_next;
            break;
        }
    if (x->o_qelem)
        qelem_free(x->o_qelem);
}

void c_opened(long)
{
    c_new(gensym("opened"), to_method(opened_free), sizeof(t_opened), 0, 0);
    add_method<&opened_bang>(ps_bang);
    add_direct<&noassist>(ps_assist);
}

void *opened_new(opt<t_symbol *> type_arg, opt<t_symbol *> load_arg)
{
    t_symbol *type = type_arg;
    t_symbol *load = load_arg;
    auto *x = static_cast<t_opened *>(obj_new(&s_opened_class, to_method(c_opened)));
    if (!x)
        return nullptr;
    // An argument of "----" packs to the same value as kAnyType, so it also matches every type.
    x->o_match = (type && type->s_name[0]) ? fourcc_of(type->s_name) : kAnyType;
    x->o_load = load ? load : ps_;
    // Gives a bang something to send before any file has been opened.
    x->o_path = x->o_name = x->o_type = ps_;
    x->o_pathout = outlet_new(x, nullptr);
    x->o_nameout = outlet_new(x, nullptr);
    x->o_typeout = outlet_new(x, nullptr);
    x->o_qelem = qelem_new(x, to_method(opened_output));
    x->o_next = s_opened_head;
    s_opened_head = x;
    return x;
}

// ---- key and keyup ----

struct t_key {
    t_object k_ob;
    t_outlet *k_outlet;
    t_outlet *k_codeoutlet;
    t_outlet *k_modoutlet;
    bool k_down;
};
t_messlist *s_key_class;
t_messlist *s_keyup_class;
std::vector<t_key *> s_key_objects; // newest first, like connections of a shared outlet
// Set once and not cleared when the last such box is freed; keyup boxes leave it alone.
bool s_key_made = false;            // a key (down) object has been made

// Serves both key and keyup, whose boxes share one list and differ by k_down.
void key_free(t_key *x) { std::erase(s_key_objects, x); }

void c_key(long)
{
    c_new(gensym("key"), to_method(key_free), sizeof(t_key), 0, 1);
    add_direct<&noassist>(ps_assist);
}
void c_keyup(long)
{
    c_new(gensym("keyup"), to_method(key_free), sizeof(t_key), 0, 1);
    add_direct<&noassist>(ps_assist);
}

void *key_make(bool down)
{
    auto *x = static_cast<t_key *>(down ? obj_new(&s_key_class, to_method(c_key))
                                        : obj_new(&s_keyup_class, to_method(c_keyup)));
    if (!x)
        return nullptr;
    x->k_down = down;
    if (down)
        s_key_made = true;
    x->k_modoutlet = outlet_new(x, "int");
    x->k_codeoutlet = outlet_new(x, "int");
    x->k_outlet = outlet_new(x, "int");
    s_key_objects.insert(s_key_objects.begin(), x);
    return x;
}
void *key_new() { return key_make(true); }
void *keyup_new() { return key_make(false); }

// ---- error ----

struct t_error {
    t_object e_ob;
    long e_on;
    t_outlet *e_out;
};
t_messlist *s_error_class;
std::vector<t_object *> s_error_subscribers; // newest first
thread_local int s_error_depth = 0;

// Returning when nothing changes keeps the box from being subscribed twice. That matters because
// error_unsubscribe takes out a single entry, and a second would outlive the box.
void error_int(t_error *x, t_atom_long n)
{
    long on = n != 0;
    if (on == x->e_on)
        return;
    x->e_on = on;
    if (on)
        error_subscribe(&x->e_ob);
    else
        error_unsubscribe(&x->e_ob);
}
void error_float(t_error *x, double f) { error_int(x, trunc_long(f)); }
void error_error(t_error *x, t_symbol *s, long argc, t_atom *argv)
{
    outlet_anything(x->e_out, s, static_cast<short>(argc), argv);
}
// The subscriber list holds plain pointers, so a box that is on must leave it before its memory
// goes.
void error_free(t_error *x)
{
    if (x->e_on)
        error_unsubscribe(&x->e_ob);
}

void c_error(long)
{
    c_new(gensym("error"), to_method(error_free), sizeof(t_error), 0, 0);
    add_method<&error_int>(ps_int);
    add_method<&error_float>(ps_float);
    add_method<&error_error>(gensym("error"));
}

void *error_new(opt<t_atom_long> on_arg)
{
    t_atom_long on = on_arg;
    auto *x = static_cast<t_error *>(obj_new(&s_error_class, to_method(c_error)));
    if (!x)
        return nullptr;
    x->e_out = outlet_new(x, nullptr);
    // Subscribing comes after the outlet is made, because from then on an error can arrive and
    // error_error sends through it.
    error_int(x, on);
    return x;
}

// An error line as atoms, read as message text reads: numbers become numbers.
std::vector<t_atom> error_words(const char *text)
{
    long length = static_cast<long>(std::strlen(text));
    // The first pass has no buffer and serves to size the vector; the second fills it. The ceiling
    // of 32767 keeps the count within the short that error_dispatch passes on.
    long n = strtoatoms_sized(text, length, nullptr, 32767);
    std::vector<t_atom> out(static_cast<size_t>(std::clamp(n, 0L, 32767L)));
    if (!out.empty())
        strtoatoms_sized(text, length, out.data(), static_cast<long>(out.size()));
    return out;
}

// Errors posted on other threads wait here for the main thread.
std::mutex s_pending_mutex;
std::vector<std::string> s_pending_errors;
t_qelem *s_pending_qelem = nullptr;

// Takes the whole batch under the lock and dispatches after releasing it, so other threads can go
// on posting while the boxes respond.
void drain_pending_errors(void *)
{
    std::vector<std::string> texts;
    {
        std::lock_guard lock(s_pending_mutex);
        texts.swap(s_pending_errors);
    }
    for (const std::string &t : texts)
        error_dispatch(t.c_str());
}

// On the main thread the boxes hear of the error at once. Elsewhere the text is copied and the
// queue element set, so that drain_pending_errors delivers it later.
void console_error_to_objects(void *, const char *text)
{
    if (qib::on_main_thread()) {
        error_dispatch(text);
        return;
    }
    {
        std::lock_guard lock(s_pending_mutex);
        // Limits the backlog if the queue is slow to run: with 1000 texts waiting, further ones
        // are dropped until the next drain.
        if (s_pending_errors.size() < 1000)
            s_pending_errors.emplace_back(text);
    }
    qelem_set(s_pending_qelem);
}

// Visitor for patcher_actobj, where arg points to the long state. A box is known as active by its
// message list, which starts one entry past the head of the class table.
void each_active(t_object *obj, void *arg)
{
    if (is_live_object(obj) && s_active_class && obj->o_messlist == s_active_class + 1)
        active_int(reinterpret_cast<t_eventobj *>(obj), *static_cast<long *>(arg));
}

} // namespace

// Runs in three rounds, so every matching box has had the modifiers and then the key code before
// any box sends the character. Sending can make or free boxes, so the rounds use a copy of the
// list and test each box again before touching it.
void key_event(bool down, long modifiers, long keycode, long character)
{
    std::vector<t_key *> targets;
    for (t_key *k : s_key_objects)
        if (k->k_down == down)
            targets.push_back(k);
    for (t_key *k : targets)
        if (is_live_object(k))
            outlet_int(k->k_modoutlet, static_cast<t_atom_long>(modifiers));
    for (t_key *k : targets)
        if (is_live_object(k))
            outlet_int(k->k_codeoutlet, static_cast<t_atom_long>(keycode));
    for (t_key *k : targets)
        if (is_live_object(k))
            outlet_int(k->k_outlet, static_cast<t_atom_long>(character));
}

bool key_outlets_exist() { return s_key_made; }

void register_patcher_event_objects()
{
    registry_add_box<&loadbang_new>("loadbang");
    registry_add_box<&closebang_new>("closebang");
    registry_add_box<&freebang_new>("freebang");
    registry_add_box<&active_new>("active");
    registry_add_box<&key_new>("key");
    registry_add_box<&keyup_new>("keyup");
    registry_add_box<&opened_new>("opened");
    registry_add_box<&error_new>("error");
    // Must exist before the subscription below, since console_error_to_objects sets it.
    s_pending_qelem = qelem_new(nullptr, to_method(drain_pending_errors));
    console_error_subscribe(console_error_to_objects, nullptr);
}

} // namespace qib::objects

using namespace qib::objects;

extern "C" {

// The visitor gets the address of this parameter, which is good only until the function returns.
void patcher_actobj(void *patcher, long state) { qib::patcher_eachobject(patcher, each_active, &state); }

// The class comes into being with its first box, so if there is none yet, one is made and freed at
// once to set it up. The result is null if that fails. freebang_getclass works the same way.
t_class *closebang_getclass(void)
{
    if (!s_closebang_class) {
        void *x = closebang_new();
        if (x)
            freeobject(x);
    }
    return s_closebang_class ? qib::class_of_table(s_closebang_class + 1) : nullptr;
}

t_class *freebang_getclass(void)
{
    if (!s_freebang_class) {
        void *x = freebang_new();
        if (x)
            freeobject(x);
    }
    return s_freebang_class ? qib::class_of_table(s_freebang_class + 1) : nullptr;
}

// Tells each opened box whose type matches about the file, and returns 1 if there was at least
// one, otherwise 0.
long opened_load(const char *path, long type)
{
    long took = 0;
    const char *slash = std::strrchr(path, '/');
    // Undoes the packing of fourcc_of, highest byte first: 0x54455854 becomes "TEXT".
    char tbuf[5] = {static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                    static_cast<char>(type >> 8), static_cast<char>(type), 0};
    for (t_opened *x = s_opened_head; x; x = x->o_next) {
        if (x->o_match != kAnyType && x->o_match != type)
            continue;
        x->o_path = gensym(path);
        // "/a/b.txt" gives "b.txt"; a path without a slash is used whole.
        x->o_name = gensym(slash ? slash + 1 : path);
        x->o_type = gensym(tbuf);
        if (x->o_load && x->o_load->s_name[0]) {
            // The file to load first, found as a patcher by name.
            char name[QIB_MAX_FILENAME_CHARS];
            std::snprintf(name, sizeof name, "%s", x->o_load->s_name);
            short where = 0;
            t_fourcc found = 0;
            const t_fourcc types[2] = {QIB_FOURCC('q', 'i', 'b', 'b'), QIB_FOURCC('T', 'E', 'X', 'T')};
            // A nonzero result means the file was not found. That is posted, and the box still
            // reports the opened file.
            if (locatefile_extended(name, &where, &found, types, 2))
                post("opened: can't open %s", x->o_load->s_name);
            else if (void *r = fileload(name, where))
                if (method m = zgetfn(r, gensym("front")))
                    qib::call_method<void *(void *)>(m, r);
        }
        // Output waits for the queue, so it does not run inside this loop over the list.
        qelem_set(x->o_qelem);
        took = 1;
    }
    return took;
}

// Does not look for duplicates: an object added twice gets each error twice and must be removed
// twice.
void *error_subscribe(t_object *x)
{
    s_error_subscribers.insert(s_error_subscribers.begin(), x);
    return x;
}

// Removes the first entry for x and ignores an object that is not subscribed.
void error_unsubscribe(t_object *x)
{
    auto it = std::find(s_error_subscribers.begin(), s_error_subscribers.end(), x);
    if (it != s_error_subscribers.end())
        s_error_subscribers.erase(it);
}

void error_dispatch(const char *text)
{
    // An error raised while the subscribers run goes no deeper than this.
    if (s_error_subscribers.empty() || s_error_depth > 0)
        return;
    // The counter belongs to the thread, so it stops only errors raised from within this very
    // dispatch.
    ++s_error_depth;
    std::vector<t_atom> atoms = error_words(text);
    // A subscriber may turn itself off, or free another box, while handling the message. The loop
    // therefore runs over a copy and skips objects that are no longer live.
    std::vector<t_object *> subs = s_error_subscribers;
    for (t_object *o : subs)
        if (is_live_object(o))
            typedmess(o, gensym("error"), static_cast<short>(atoms.size()), atoms.data());
    --s_error_depth;
}

} // extern "C"
