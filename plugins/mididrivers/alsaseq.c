/* alsaseq: MIDI through the ALSA sequencer. One sequencer client "qib" with a receiving port
 * "qib in" and a sending port "qib out". Every other client's port that can be read from becomes
 * an input port (subscribed to "qib in"), every port that can be written to an output port; "qib
 * in" and "qib out" themselves are ports too, for whatever connects to them (aconnect). Input is
 * read on a thread of its own, one complete message per packet; ports that come and go after
 * start-up are handed to the main thread with defer. Without a sequencer device the driver says
 * so in one line and reports itself unavailable; the ALSA library is loaded only when there is a
 * device to open, so a machine without one never maps it nor reads ALSA's configuration. */
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <qib/qib.h>

#include "alsaseq_codec.h"
#include "alsaseq_lib.h"

#define MAXPORTS 256

typedef struct aqport {
    t_midiportinfo *port;
    int client, portno; /* the ALSA address; -1 for our own ports */
    int io;
    t_aq_codec codec;
} t_aqport;

typedef struct alsaseq {
    t_sysmididriver d;
    snd_seq_t *seq;
    int client, inport, outport;
    t_aqport ports[MAXPORTS];
    int nports;
    pthread_mutex_t lock; /* the port table: the input thread reads it, the main thread changes it */
    pthread_t thread;
    int running;
    volatile int stop;
} t_alsaseq;

static t_messlist *alsaseq_class;

static void quiet(const char *file, int line, const char *fn, int err, const char *fmt, ...)
{
    (void)file;
    (void)line;
    (void)fn;
    (void)err;
    (void)fmt;
}

static double now(void)
{
    double t = 0;
    clock_getftime(&t);
    return t;
}

/* Under the lock. */
static t_aqport *find_addr(t_alsaseq *x, int client, int portno, int io)
{
    int i;
    for (i = 0; i < x->nports; ++i)
        if (x->ports[i].client == client && x->ports[i].portno == portno && x->ports[i].io == io)
            return &x->ports[i];
    return NULL;
}

static t_aqport *find_port(t_alsaseq *x, t_midiportinfo *p)
{
    int i;
    for (i = 0; i < x->nports; ++i)
        if (x->ports[i].port == p)
            return &x->ports[i];
    return NULL;
}

static void add_port(t_alsaseq *x, const char *utf8, int client, int portno, int io, long flags)
{
    char name[256];
    t_aqport *a;
    if (x->nports >= MAXPORTS)
        return;
    aq_utf8_to_macroman(utf8, name, sizeof name);
    pthread_mutex_lock(&x->lock);
    a = &x->ports[x->nports];
    memset(a, 0, sizeof *a);
    a->client = client;
    a->portno = portno;
    a->io = io;
    if (aq_codec_init(&a->codec) == 0) {
        a->port = sysmidi_createport(sysmidi_uniqueid(), (client << 8) | (portno & 0xFF), gensym(name), &x->d,
                                     io, flags);
        ++x->nports;
    }
    pthread_mutex_unlock(&x->lock);
    if (io && client >= 0)
        snd_seq_connect_from(x->seq, x->inport, client, portno);
}

/* The ports of one client's port that others may use. */
static void consider(t_alsaseq *x, snd_seq_port_info_t *pi)
{
    unsigned caps = snd_seq_port_info_get_capability(pi);
    int client = snd_seq_port_info_get_client(pi), portno = snd_seq_port_info_get_port(pi);
    if (client == x->client || client == SND_SEQ_CLIENT_SYSTEM || (caps & SND_SEQ_PORT_CAP_NO_EXPORT))
        return;
    if ((caps & (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)) ==
        (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ))
        add_port(x, snd_seq_port_info_get_name(pi), client, portno, 1, SYSMIDI_ENABLED);
    if ((caps & (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE)) ==
        (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE))
        add_port(x, snd_seq_port_info_get_name(pi), client, portno, 0, SYSMIDI_ENABLED);
}

/* Main thread, through defer: a port appeared (argv: client, port, 1) or went (0). */
static void hotplug(t_alsaseq *x, t_symbol *s, short argc, t_atom *argv)
{
    int client, portno, io;
    (void)s;
    if (argc < 3)
        return;
    client = (int)atom_getlong(argv);
    portno = (int)atom_getlong(argv + 1);
    if (atom_getlong(argv + 2)) {
        snd_seq_port_info_t *pi;
        snd_seq_port_info_alloca(&pi);
        if (snd_seq_get_any_port_info(x->seq, client, portno, pi) == 0) {
            int known;
            pthread_mutex_lock(&x->lock);
            known = find_addr(x, client, portno, 1) || find_addr(x, client, portno, 0);
            pthread_mutex_unlock(&x->lock);
            if (!known)
                consider(x, pi);
        }
        return;
    }
    for (io = 0; io < 2; ++io) {
        t_aqport *a;
        t_midiportinfo *p = NULL;
        pthread_mutex_lock(&x->lock);
        a = find_addr(x, client, portno, io);
        if (a) {
            p = a->port;
            aq_codec_free(&a->codec);
            *a = x->ports[--x->nports]; /* the input thread no longer finds it */
        }
        pthread_mutex_unlock(&x->lock);
        if (p) {
            p->p_delete = 1;
            sysmidi_deletemarked(io);
        }
    }
}

static void announce(t_alsaseq *x, int client, int portno, long appeared)
{
    t_atom av[3];
    atom_setlong(av, client);
    atom_setlong(av + 1, portno);
    atom_setlong(av + 2, appeared);
    defer(x, (method)hotplug, gensym("hotplug"), 3, av);
}

static void receive(t_alsaseq *x, snd_seq_event_t *ev)
{
    unsigned char buf[64];
    const unsigned char *bytes = NULL;
    int cont = 0;
    long n;
    t_aqport *a;
    if (ev->type == SND_SEQ_EVENT_PORT_START || ev->type == SND_SEQ_EVENT_PORT_EXIT) {
        if (ev->data.addr.client != x->client)
            announce(x, ev->data.addr.client, ev->data.addr.port, ev->type == SND_SEQ_EVENT_PORT_START);
        return;
    }
    pthread_mutex_lock(&x->lock);
    a = find_addr(x, ev->source.client, ev->source.port, 1);
    if (!a)
        a = find_addr(x, -1, x->inport, 1); /* whatever is connected to "qib in" */
    if (a && a->port && a->port->p_enabled) {
        n = aq_decode(&a->codec, ev, buf, sizeof buf, &bytes, &cont);
        if (n > 0)
            sysmidi_enqbigpacket(a->port, bytes, now(), n, cont);
    }
    pthread_mutex_unlock(&x->lock);
}

static void *input_thread(void *arg)
{
    t_alsaseq *x = (t_alsaseq *)arg;
    int nfds = snd_seq_poll_descriptors_count(x->seq, POLLIN);
    struct pollfd fds[8];
    if (nfds > 8)
        nfds = 8;
    snd_seq_poll_descriptors(x->seq, fds, (unsigned)nfds, POLLIN);
    while (!x->stop) {
        if (poll(fds, (nfds_t)nfds, 50) <= 0)
            continue;
        for (;;) {
            snd_seq_event_t *ev = NULL;
            int r = snd_seq_event_input(x->seq, &ev);
            if (r < 0 || !ev)
                break;
            receive(x, ev);
            if (snd_seq_event_input_pending(x->seq, 0) <= 0)
                break;
        }
    }
    return NULL;
}

typedef struct sendarg {
    t_alsaseq *x;
    t_aqport *a;
} t_sendarg;

static void emit(const snd_seq_event_t *ev0, void *arg)
{
    t_sendarg *s = (t_sendarg *)arg;
    snd_seq_event_t ev = *ev0;
    snd_seq_ev_set_source(&ev, s->x->outport);
    if (s->a->client >= 0)
        snd_seq_ev_set_dest(&ev, s->a->client, s->a->portno);
    else
        snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    snd_seq_event_output_direct(s->x->seq, &ev);
}

static void alsaseq_send(t_sysmididriver *d, t_midiportinfo *port, long count, long b1, long b2, long b3)
{
    t_alsaseq *x = (t_alsaseq *)d;
    unsigned char m[3];
    t_sendarg s;
    if (!port || !port->p_enabled || count < 1 || count > 3)
        return;
    m[0] = (unsigned char)b1;
    m[1] = (unsigned char)(b2 & 0x7F);
    m[2] = (unsigned char)(b3 & 0x7F);
    pthread_mutex_lock(&x->lock);
    s.x = x;
    s.a = find_port(x, port);
    if (s.a)
        aq_encode(&s.a->codec, m, count, emit, &s);
    pthread_mutex_unlock(&x->lock);
}

/* Whether a sequencer device may be there to open: the device node, or the node that has the
 * kernel load the sequencer's module on first open. When neither exists, opening the sequencer
 * can only fail with ENOENT, whatever ALSA's configuration says. */
static int device_may_exist(void)
{
    static const char *const nodes[] = {"/dev/snd/seq", "/dev/aloadSEQ"};
    size_t i;
    for (i = 0; i < sizeof nodes / sizeof nodes[0]; ++i)
        if (access(nodes[i], F_OK) == 0 || errno != ENOENT)
            return 1;
    return 0;
}

static void unavailable(t_alsaseq *x, const char *why)
{
    x->seq = NULL;
    x->d.d_available = 0;
    post("alsaseq: no ALSA sequencer (%s): MIDI through ALSA is not available", why);
}

static void alsaseq_info(t_alsaseq *x)
{
    int err;
    const char *why = NULL;
    x->d.d_name = gensym("alsaseq");
    x->d.d_sendmethod = alsaseq_send;
    if (!device_may_exist()) {
        unavailable(x, strerror(ENOENT));
        return;
    }
    if (aq_lib_open(&why) != 0) {
        /* What the loader said when the driver itself was linked to the library. */
        x->seq = NULL;
        x->d.d_available = 0;
        error("alsaseq: unable to load object bundle executable");
        post(" %s", why);
        return;
    }
    snd_lib_error_set_handler(quiet);
    err = snd_seq_open(&x->seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (err < 0) {
        unavailable(x, snd_strerror(err));
        return;
    }
    x->d.d_available = 1;
}

static void alsaseq_setup(t_alsaseq *x, t_object *sys)
{
    snd_seq_client_info_t *ci;
    snd_seq_port_info_t *pi;
    (void)sys;
    snd_seq_set_client_name(x->seq, "qib");
    x->client = snd_seq_client_id(x->seq);
    x->inport =
        snd_seq_create_simple_port(x->seq, "qib in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    x->outport =
        snd_seq_create_simple_port(x->seq, "qib out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_connect_from(x->seq, x->inport, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    add_port(x, "qib in", -1, x->inport, 1, SYSMIDI_ENABLED | SYSMIDI_PERMANENT);
    add_port(x, "qib out", -1, x->outport, 0, SYSMIDI_ENABLED | SYSMIDI_PERMANENT);
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    snd_seq_client_info_set_client(ci, -1);
    while (snd_seq_query_next_client(x->seq, ci) >= 0) {
        snd_seq_port_info_set_client(pi, snd_seq_client_info_get_client(ci));
        snd_seq_port_info_set_port(pi, -1);
        while (snd_seq_query_next_port(x->seq, pi) >= 0)
            consider(x, pi);
    }
    x->stop = 0;
    x->running = pthread_create(&x->thread, NULL, input_thread, x) == 0;
}

static void alsaseq_stop(t_alsaseq *x)
{
    if (x->running) {
        x->stop = 1;
        pthread_join(x->thread, NULL);
        x->running = 0;
    }
}

static void alsaseq_portenable(t_alsaseq *x, t_midiportinfo *port, long previous)
{
    (void)x;
    (void)port;
    (void)previous;
}

static void alsaseq_nothing(t_alsaseq *x) { (void)x; }

static void *alsaseq_new(void)
{
    t_alsaseq *x = (t_alsaseq *)newobject(alsaseq_class);
    if (!x)
        return NULL;
    memset((char *)x + sizeof(t_object), 0, sizeof(t_alsaseq) - sizeof(t_object));
    pthread_mutex_init(&x->lock, NULL);
    return x;
}

static void alsaseq_free(t_alsaseq *x)
{
    int i;
    alsaseq_stop(x);
    for (i = 0; i < x->nports; ++i)
        aq_codec_free(&x->ports[i].codec);
    if (x->seq)
        snd_seq_close(x->seq);
    pthread_mutex_destroy(&x->lock);
}

QIB_EXT_MAIN()
{
    setup(&alsaseq_class, (method)alsaseq_new, (method)alsaseq_free, (long)sizeof(t_alsaseq), 0L, 0);
    addmess((method)alsaseq_info, "mididriverinfo", A_CANT, 0);
    addmess((method)alsaseq_setup, "setup", A_CANT, 0);
    addmess((method)alsaseq_nothing, "openports", A_CANT, 0);
    addmess((method)alsaseq_portenable, "portenable", A_CANT, 0);
    addmess((method)alsaseq_stop, "stop", 0);
}
