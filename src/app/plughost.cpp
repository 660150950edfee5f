#include "app/plughost.h"

#include "app/eventloop.h"
#include "flow/qelem.h"
#include "flow/sched.h"
#include "objects/patcher_events.h"

extern "C" {
long g_plug_audiooptions = 1;
long g_plug_midioptions = 1;
long g_plug_extraoptions = 0;
}

namespace qib {

namespace {
method s_loopfun = nullptr;
} // namespace

method plug_loopfun() { return s_loopfun; }

void plug_runloopfun()
{
    if (s_loopfun)
        reinterpret_cast<void (*)(long)>(s_loopfun)(0);
}

} // namespace qib

using namespace qib;

extern "C" {

void plug_preevent(short ui)
{
    ++g_qib_serialno;
    sched_settime();
    sched_dequeue();
    utils_poll();
    // A drag in progress is stepped by the event timer's own pass; the host's loop adds none.
    (void)ui;
}

short plug_dokey(short character, short, short modifiers)
{
    if (!objects::key_outlets_exist())
        return 0;
    objects::key_event(true, modifiers, 255, static_cast<unsigned char>(character));
    return 1;
}

void plug_setloopfun(method fun) { s_loopfun = fun; }

void plug_setoptions(long audio, long midi, long extra)
{
    g_plug_audiooptions = audio;
    g_plug_midioptions = midi;
    g_plug_extraoptions = extra;
}

void plug_getoptions(long *audio, long *midi, long *extra)
{
    if (audio)
        *audio = g_plug_audiooptions;
    if (midi)
        *midi = g_plug_midioptions;
    if (extra)
        *extra = g_plug_extraoptions;
}

void plug_init(void) {}
void plug_free(void) {}

// The host has no classic event records to wait for: one timer pass, whatever the mask.
void dialog_poll(void *, short, short) { qib_doeventtimerproc(); }

} // extern "C"
