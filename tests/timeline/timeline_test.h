// The timeline through the program's own start-up on the headless host and the manual clock:
// the fixtures folder (tests/fixtures/timeline) on the search path, a test box class "tlnote"
// that registers the message "note" with its track and logs what it is played, and helpers to
// open timelines as documents or inside patchers.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "headless_program.h"

#include "files/search_paths.h"
#include "flow/qelem.h"
#include "flow/sched.h"
#include "kernel/registry.h"
#include "platform/timer/timesource.h"
#include "timeline/timeline.h"
#include "toolkit/window.h"

namespace qib::test {

// What the tlnote objects were played: "<ms> start note", "<ms> note 60", "<ms> end note", the
// time in ms since the test's time origin.
inline std::vector<std::string> &tlnote_log()
{
    static std::vector<std::string> v;
    return v;
}
inline long &tlnote_origin()
{
    static long t = 0;
    return t;
}

struct TlNote {
    t_object ob;
    t_patcher *patcher;
};

inline std::string tlnote_now() { return std::to_string(gettime() - tlnote_origin()); }
inline void *tlnote_start(TlNote *, t_symbol *m)
{
    tlnote_log().push_back(tlnote_now() + " start " + m->s_name);
    return nullptr;
}
inline void *tlnote_end(TlNote *, t_symbol *m)
{
    tlnote_log().push_back(tlnote_now() + " end " + m->s_name);
    return nullptr;
}
inline void *tlnote_note(TlNote *, long v)
{
    tlnote_log().push_back(tlnote_now() + " note " + std::to_string(v));
    return nullptr;
}
inline void *tlnote_free(TlNote *x)
{
    message_patcherUnregister(gensym("note"), gensym("int"), &x->ob, nullptr, x->patcher);
    return nullptr;
}
inline t_messlist *&tlnote_class()
{
    static t_messlist *c = nullptr;
    return c;
}
inline void tlnote_setup(long)
{
    c_new(gensym("tlnote"), reinterpret_cast<method>(tlnote_free), sizeof(TlNote), 0, 0);
    addmess(reinterpret_cast<method>(tlnote_start), "eventStart", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(tlnote_end), "eventEnd", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(tlnote_note), "note", ARG_LONG, 0);
}
inline void *tlnote_new()
{
    auto *x = static_cast<TlNote *>(obj_new(&tlnote_class(), reinterpret_cast<method>(tlnote_setup)));
    if (!x)
        return nullptr;
    x->patcher = reinterpret_cast<t_patcher *>(symbol_thing(gensym("#P")));
    message_patcherRegister(gensym("note"), gensym("int"), &x->ob, nullptr, x->patcher);
    return x;
}

class TimelineTest : public HeadlessProgram {
protected:
    void SetUp() override
    {
        HeadlessProgram::SetUp();
        static bool registered = [] {
            registry_add<&tlnote_new>("tlnote");
            return true;
        }();
        (void)registered;
        fixtures_ = path_register(std::string(QIB_FIXTURES) + "/timeline");
        path_addsearchpath(fixtures_, 0);
        path_setdefault(folder_, 0); // where "read" and "write" with a bare name look
        // From where the program's timers stand: an earlier test in this process moved them on.
        manual_clock_enable(std::max(time_now_ms(), last_time() + 1));
        sched_settime();
        tlnote_log().clear();
    }
    void TearDown() override
    {
        for (t_timeline *x : std::vector<t_timeline *>(tl::timeline_all()))
            if (tl::is_timeline(x)) {
                tl::timeline_stop(x);
                if (x->tl_wind)
                    x->tl_wind->w_dirty = 0;
            }
        last_time() = time_now_ms();
        manual_clock_disable();
        HeadlessProgram::TearDown();
    }
    static double &last_time()
    {
        static double t = 0;
        return t;
    }
    // The manual clock moved a millisecond at a time: the host's timers, then the scheduler.
    void advance(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            host_->advance(1);
            sched_poll();
            sched_dequeue();
        }
        host_->advance(0);
    }
    // The scheduler's time from now on is 0 in the log.
    static void time_origin() { tlnote_origin() = gettime(); }
    // The console's lines without the blank [print] leaves after its last word.
    static std::vector<std::string> printed()
    {
        std::vector<std::string> v = lines();
        for (std::string &l : v)
            while (!l.empty() && l.back() == ' ')
                l.pop_back();
        return v;
    }
    static std::vector<std::string> take_log()
    {
        auto v = tlnote_log();
        tlnote_log().clear();
        return v;
    }
    std::string fixture(const std::string &name) const
    {
        std::ifstream in(std::string(QIB_FIXTURES) + "/timeline/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A timeline file opened as a document, from the scratch folder.
    t_timeline *open_document(const std::string &name, const std::string &bytes)
    {
        write_file(name, bytes);
        void *r = app_opendocument(dir_ + "/" + name);
        for (t_timeline *x : tl::timeline_all())
            if (x == r || (tl::is_timeline(x) && x->tl_wind && std::string(x->tl_wind->w_name) == name))
                return x;
        return nullptr;
    }
    // A fresh, empty timeline made as a box name is made.
    static t_timeline *make_timeline(std::initializer_list<const char *> words = {})
    {
        std::vector<t_atom> v;
        for (const char *w : words) {
            t_atom a;
            char *end = nullptr;
            long n = std::strtol(w, &end, 10);
            if (end && *end == 0 && end != w) {
                a.a_type = A_LONG;
                a.a_w.w_long = n;
            } else {
                a.a_type = A_SYM;
                a.a_w.w_sym = gensym(w);
            }
            v.push_back(a);
        }
        t_object *o = make_through_registry(gensym("timeline"), static_cast<short>(v.size()), v.data());
        return tl::is_timeline(o) ? reinterpret_cast<t_timeline *>(o) : nullptr;
    }
    static void send(t_timeline *x, const char *sel, std::initializer_list<long> ints = {})
    {
        std::vector<t_atom> v;
        for (long n : ints) {
            t_atom a;
            a.a_type = A_LONG;
            a.a_w.w_long = n;
            v.push_back(a);
        }
        typedmess(&x->tl_p.p_ob, gensym(sel), static_cast<short>(v.size()), v.data());
    }
    static void send_sym(t_timeline *x, const char *sel, const char *s)
    {
        t_atom a;
        a.a_type = A_SYM;
        a.a_w.w_sym = gensym(s);
        typedmess(&x->tl_p.p_ob, gensym(sel), 1, &a);
    }
    // The events of a track as "start:value" (numbers) or "start:label".
    static std::vector<std::string> events(t_tltrack *t)
    {
        std::vector<std::string> v;
        for (t_event *e = t ? t->tr_event : nullptr; e; e = e->e_next)
            v.push_back(std::to_string(e->e_start) + ":" + (e->e_label ? e->e_label->s_name : ""));
        return v;
    }
    // The lines a timeline file would hold for x.
    static std::string file_text(t_timeline *x)
    {
        t_binbuf *b = binbuf_new();
        tl::timeline_filelines(x, b, gensym("t"));
        char **h = sysmem_newhandle(0);
        long size = 0;
        binbuf_totext(b, h, &size);
        std::string s(*h, static_cast<std::size_t>(size));
        sysmem_freehandle(h);
        freeobject(b);
        return s;
    }
    short fixtures_ = 0;
};

} // namespace qib::test
