/* loopmidi: a test driver. Inputs "Loop 1" and "Loop 2", outputs "Loop 1" and "Loop 2"; what is
 * sent to output n comes back on input n, one whole message per packet, stamped with the
 * scheduler time on the sending thread. Raw bytes (from midiout) are assembled into whole
 * messages first. "createinport"/"createoutport" NAME make dynamic ports looped to nothing, which
 * may be deleted again. "send" N BYTE ... sends raw bytes out of output N (for tests). */
#include <string.h>

#include <qib/qib.h>

#define LOOPS 2
#define MSGMAX 256

typedef struct assembler {
    unsigned char msg[MSGMAX];
    long n;               /* bytes in hand */
    long need;            /* bytes of the message in hand, 0 for sysex (ends with 0xF7) */
    int sysex;            /* inside a system-exclusive message */
    int sent;             /* pieces of the current sysex already sent */
    unsigned char status; /* running status */
} t_assembler;

typedef struct loopmidi {
    t_sysmididriver d;
    t_midiportinfo *in[LOOPS];
    t_midiportinfo *out[LOOPS];
    t_assembler as[LOOPS];
    t_systhread_mutex lock;
    long dynamic_refnum;
} t_loopmidi;

static t_messlist *loopmidi_class;

/* The bytes of a message that begins with this status, 0 for sysex. */
static long message_length(unsigned char s)
{
    if (s < 0xF0) {
        switch (s & 0xF0) {
        case 0xC0:
        case 0xD0:
            return 2;
        default:
            return 3;
        }
    }
    switch (s) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF0:
        return 0;
    default:
        return 1;
    }
}

static double now(void)
{
    double t = 0;
    clock_getftime(&t);
    return t;
}

static void deliver(t_midiportinfo *to, const unsigned char *b, long n, long cont)
{
    if (to && to->p_enabled)
        sysmidi_enqbigpacket(to, b, now(), n, cont);
}

/* One raw byte through the assembler of loop i. */
static void assemble(t_loopmidi *x, int i, unsigned char b)
{
    t_assembler *a = &x->as[i];
    t_midiportinfo *to = x->in[i];
    if (b >= 0xF8) { /* real time: passes at once, the message in hand stays */
        deliver(to, &b, 1, 0);
        return;
    }
    if (a->sysex) {
        if (b & 0x80 && b != 0xF7) { /* a status byte ends the sysex unfinished */
            if (a->n)
                deliver(to, a->msg, a->n, a->sent);
            a->sysex = 0;
            a->n = 0;
        } else {
            a->msg[a->n++] = b;
            if (b == 0xF7 || a->n == MSGMAX) {
                deliver(to, a->msg, a->n, a->sent);
                a->sent = 1;
                a->n = 0;
                if (b == 0xF7)
                    a->sysex = 0;
            }
            return;
        }
    }
    if (b & 0x80) {
        a->n = 0;
        if (b == 0xF0) {
            a->sysex = 1;
            a->sent = 0;
            a->msg[a->n++] = b;
            a->status = 0;
            return;
        }
        a->need = message_length(b);
        a->status = b < 0xF0 ? b : 0;
        a->msg[a->n++] = b;
    } else {
        if (a->n == 0) {
            if (!a->status)
                return; /* a data byte without a status */
            a->msg[a->n++] = a->status;
            a->need = message_length(a->status);
        }
        a->msg[a->n++] = b;
    }
    if (a->n >= a->need) {
        deliver(to, a->msg, a->n, 0);
        a->n = 0;
    }
}

static void loopmidi_send(t_sysmididriver *d, t_midiportinfo *port, long count, long b1, long b2, long b3)
{
    t_loopmidi *x = (t_loopmidi *)d;
    int i;
    for (i = 0; i < LOOPS; ++i)
        if (x->out[i] == port)
            break;
    if (i == LOOPS || !port->p_enabled)
        return; /* a dynamic port is looped to nothing */
    systhread_mutex_lock(x->lock);
    if (count == 1) {
        assemble(x, i, (unsigned char)b1);
    } else if (count == 2 || count == 3) {
        unsigned char m[3];
        m[0] = (unsigned char)b1;
        m[1] = (unsigned char)(b2 & 0x7F);
        m[2] = (unsigned char)(b3 & 0x7F);
        deliver(x->in[i], m, count, 0);
    }
    systhread_mutex_unlock(x->lock);
}

static void loopmidi_info(t_loopmidi *x)
{
    x->d.d_name = gensym("loopmidi");
    x->d.d_available = 1;
    x->d.d_hastimer = 0;
    x->d.d_sendmethod = loopmidi_send;
}

static void loopmidi_setup(t_loopmidi *x, t_object *sys)
{
    const long flags = SYSMIDI_ENABLED | SYSMIDI_PERMANENT;
    (void)sys;
    x->in[0] = sysmidi_createport(sysmidi_uniqueid(), 0, gensym("Loop 1"), &x->d, 1, flags);
    x->in[1] = sysmidi_createport(sysmidi_uniqueid(), 1, gensym("Loop 2"), &x->d, 1, flags);
    x->out[0] = sysmidi_createport(sysmidi_uniqueid(), 0, gensym("Loop 1"), &x->d, 0, flags);
    x->out[1] = sysmidi_createport(sysmidi_uniqueid(), 1, gensym("Loop 2"), &x->d, 0, flags);
}

static void create(t_loopmidi *x, long argc, t_atom *argv, long io)
{
    if (argc < 1 || argv[0].a_type != A_SYM)
        return;
    sysmidi_createport(sysmidi_uniqueid(), x->dynamic_refnum++, argv[0].a_w.w_sym, &x->d, io,
                       SYSMIDI_ENABLED | SYSMIDI_DYNAMIC | SYSMIDI_PERMANENT);
}

static void loopmidi_createinport(t_loopmidi *x, t_symbol *s, long argc, t_atom *argv)
{
    (void)s;
    create(x, argc, argv, 1);
}

static void loopmidi_createoutport(t_loopmidi *x, t_symbol *s, long argc, t_atom *argv)
{
    (void)s;
    create(x, argc, argv, 0);
}

static void loopmidi_deleteport(t_loopmidi *x, t_midiportinfo *port, long io, short *result)
{
    (void)x;
    (void)io;
    if (result)
        *result = port && port->p_dynamic ? 1 : 0;
}

static void loopmidi_portenable(t_loopmidi *x, t_midiportinfo *port, long previous)
{
    (void)x;
    (void)port;
    (void)previous;
}

/* "send" N BYTE ... (relayed by "#SM driver send ..."): the bytes go out of output N, one raw byte
 * at a time, as midiout would send them. */
static void loopmidi_sendbytes(t_loopmidi *x, t_symbol *s, long argc, t_atom *argv)
{
    long n, i;
    (void)s;
    if (argc < 1)
        return;
    n = (long)atom_getlong(argv) - 1;
    if (n < 0 || n >= LOOPS)
        return;
    for (i = 1; i < argc; ++i)
        loopmidi_send(&x->d, x->out[n], 1, (long)atom_getlong(argv + i) & 0xFF, 0, 0);
}

static void loopmidi_nothing(t_loopmidi *x) { (void)x; }

static void *loopmidi_new(void)
{
    t_loopmidi *x = (t_loopmidi *)newobject(loopmidi_class);
    if (!x)
        return NULL;
    memset((char *)x + sizeof(t_object), 0, sizeof(t_loopmidi) - sizeof(t_object));
    x->dynamic_refnum = LOOPS;
    systhread_mutex_new(&x->lock, 0);
    return x;
}

static void loopmidi_free(t_loopmidi *x)
{
    if (x->lock)
        systhread_mutex_free(x->lock);
}

QIB_EXT_MAIN()
{
    setup(&loopmidi_class, (method)loopmidi_new, (method)loopmidi_free, (long)sizeof(t_loopmidi), 0L, 0);
    addmess((method)loopmidi_info, "mididriverinfo", A_CANT, 0);
    addmess((method)loopmidi_setup, "setup", A_CANT, 0);
    addmess((method)loopmidi_nothing, "openports", A_CANT, 0);
    addmess((method)loopmidi_portenable, "portenable", A_CANT, 0);
    addmess((method)loopmidi_createinport, "createinport", A_GIMME, 0);
    addmess((method)loopmidi_createoutport, "createoutport", A_GIMME, 0);
    addmess((method)loopmidi_deleteport, "deleteinport", A_CANT, 0);
    addmess((method)loopmidi_deleteport, "deleteoutport", A_CANT, 0);
    addmess((method)loopmidi_sendbytes, "send", A_GIMME, 0);
    addmess((method)loopmidi_nothing, "stop", 0);
}
