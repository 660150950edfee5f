// What the scheduler's packet parser asks of the MIDI system: a port's parser state and channel
// offset, and the deliveries to the lists of MIDI input objects. Each input class names where its
// objects keep the next object of their list; an object of a class that did not is the last.
// A call may free objects of the list being walked (its own or any other): objects leaving a
// list tell the walks first.
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "midi/sysmidi.h"

namespace qib::midi {

namespace {

std::mutex s_classes_mutex; // guards the offsets and the walks in progress
std::map<t_symbol *, size_t> s_next_offsets;

// A walk in progress: the object it visits next. An object leaving its list while walks are under
// way hands them what follows it (midi_list_unlink), so a call that frees the next object, or
// any other, never leaves a walk holding a freed pointer.
struct Walk {
    void *next = nullptr;
};
std::vector<Walk *> s_walks;

void *next_locked(void *obj)
{
    t_symbol *cls = ob_name(obj);
    auto it = s_next_offsets.find(cls);
    if (it == s_next_offsets.end())
        return nullptr;
    void *next = nullptr;
    std::memcpy(&next, static_cast<char *>(obj) + it->second, sizeof next);
    return next;
}

template <class Call> void each(void *list, t_symbol *sel, Call call)
{
    Walk walk;
    void *o = list;
    {
        std::lock_guard<std::mutex> lock(s_classes_mutex);
        s_walks.push_back(&walk);
        walk.next = o ? next_locked(o) : nullptr;
    }
    while (o) {
        if (method m = zgetfn(o, sel))
            call(m, o);
        std::lock_guard<std::mutex> lock(s_classes_mutex);
        o = walk.next;
        walk.next = o ? next_locked(o) : nullptr;
    }
    std::lock_guard<std::mutex> lock(s_classes_mutex);
    std::erase(s_walks, &walk);
}

} // namespace

void midi_list_unlink(void *obj)
{
    std::lock_guard<std::mutex> lock(s_classes_mutex);
    if (s_walks.empty())
        return;
    void *next = next_locked(obj);
    for (Walk *w : s_walks)
        if (w->next == obj)
            w->next = next;
}

void midi_list_register(t_symbol *classname, size_t next_offset)
{
    std::lock_guard<std::mutex> lock(s_classes_mutex);
    s_next_offsets[classname] = next_offset;
}

MidiPortState *port_state(void *port) { return port ? &reinterpret_cast<Port *>(port)->parse : nullptr; }

long port_chanoffset(void *port) { return port ? static_cast<t_midiportinfo *>(port)->p_chanoffset : 0; }

void midiin_iterate(void *list, void *port, const unsigned char *bytes, long len)
{
    static t_symbol *sel = gensym("input1");
    each(list, sel, [&](method m, void *o) {
        reinterpret_cast<void (*)(void *, void *, const unsigned char *, long)>(m)(o, port, bytes, len);
    });
}

void stdin_iterate1(void *list, void *port, long a, long chan)
{
    static t_symbol *sel = gensym("input1");
    each(list, sel, [&](method m, void *o) {
        reinterpret_cast<void (*)(void *, void *, long, long)>(m)(o, port, a, chan);
    });
}

void stdin_iterate2(void *list, void *port, long a, long b, long chan)
{
    static t_symbol *sel = gensym("input2");
    each(list, sel, [&](method m, void *o) {
        reinterpret_cast<void (*)(void *, void *, long, long, long)>(m)(o, port, a, b, chan);
    });
}

} // namespace qib::midi
