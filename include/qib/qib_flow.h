/* qib plug-in interface: inlets and outlets, proxies, clocks and the scheduler, the low-priority
 * queue, critical regions, threads, timers, random numbers.
 *
 * Threads, unless a declaration says otherwise:
 * - Sends (outlet_bang ... outlet_anything) run on the sending thread: the main thread, or the
 *   timer thread while overdrive is on. Each returns 1, or 0 when a stack overflow is being
 *   recovered from and nothing was delivered.
 * - Making, connecting and freeing inlets and outlets: main thread (connections take the timer
 *   region while overdrive is on).
 * - Clocks may be set and unset from any thread (clock region). Their functions run from the
 *   scheduler poll: the main thread, or the timer thread with overdrive on.
 * - Queue elements may be set from any thread (queue region); their functions run on the main
 *   thread. defer hands work from another thread to the main thread.
 */
#ifndef QIB_FLOW_H
#define QIB_FLOW_H

#include "qib_kernel.h"

QIB_EXTERN_C_BEGIN

/* ---- Connection nodes ---- */
typedef struct dll {
    struct dll *d_next;
    struct dll *d_prev;
    void *d_x1;
    void *d_x2;
} t_dll;

QIB_API t_dll *dll_new(t_dll *next);
QIB_API void dll_free(t_dll *node); /* unlinks; release the node with dll_release */
QIB_API void dll_release(t_dll *node);
QIB_API t_dll *dll_relink(t_dll *node, t_dll *next);
QIB_API t_class *dll_getclass(void);

/* ---- Inlets and outlets ---- */
typedef struct inlet t_inlet;
typedef struct outlet t_outlet;

QIB_API t_inlet *c_inlet_new(void *owner, void *who, t_symbol *s1, t_symbol *s2);
QIB_API t_inlet *inlet_append(void *owner, void *who, t_symbol *s1, t_symbol *s2);
QIB_API t_inlet *inlet_new(void *owner, const char *s);
QIB_API t_inlet *inlet4(void *owner, void *who, const char *s1, const char *s2);
QIB_API t_inlet *intin(void *owner, short n);
QIB_API t_inlet *floatin(void *owner, short n);
QIB_API void inlet_to(t_inlet *x, void *who);
QIB_API void inlet_chain(t_inlet *x);
QIB_API void inlet_exclusive(t_inlet *x);
QIB_API long inlet_count(void *owner);
QIB_API void *inlet_nth(void *owner, long n);
QIB_API long inlet_ordinal(void *x);
QIB_API t_class *inlet_getclass(void);
QIB_API void inlet_print(t_inlet *x);

QIB_API t_outlet *c_outlet_new(void *owner, t_symbol *type);
QIB_API t_outlet *outlet_append(void *owner, t_symbol *type);
QIB_API t_outlet *outlet_new(void *owner, const char *type);
QIB_API t_outlet *bangout(void *owner);
QIB_API t_outlet *intout(void *owner);
QIB_API t_outlet *floatout(void *owner);
QIB_API t_outlet *listout(void *owner);
QIB_API long outlet_add(t_outlet *o, void *receiver); /* 0 connected, 1 refused */
QIB_API void outlet_rm(t_outlet *o, void *receiver);
QIB_API long outlet_canadd(t_outlet *o, void *receiver);
QIB_API long outlet_connected(t_outlet *o, void *obj);
QIB_API void *outlet_get(t_outlet *o);
QIB_API long outlet_count(void *owner);
QIB_API t_outlet *outlet_nth(void *owner, long n);
QIB_API long outlet_ordinal(t_outlet *o);
QIB_API t_class *outlet_getclass(void);
QIB_API void outlet_enable(t_outlet *o, long flag);
QIB_API void outlet_call(t_outlet *o, method fn, void *arg);
QIB_API void outlet_notify(t_outlet *o);
QIB_API long outlet_s2(t_outlet *o, t_symbol *sel);
QIB_API void outlet_printout(t_outlet *o);
QIB_API void printobject(void *x);
QIB_API long outlet_checkstack(void);

QIB_API void *outlet_bang(t_outlet *o);
QIB_API void *outlet_int(t_outlet *o, t_atom_long n);
QIB_API void *outlet_float(t_outlet *o, double f);
QIB_API void *outlet_fixfix(t_outlet *o, t_atom_long a, t_atom_long b);
QIB_API void *outlet_list(t_outlet *o, t_symbol *s, short argc, t_atom *argv);
QIB_API void *outlet_anything(t_outlet *o, t_symbol *s, short argc, t_atom *argv);
QIB_API void *outlet_disint(t_outlet *o, t_atom_long n);
QIB_API void *outlet_substmess(t_outlet *o, t_outlet *sub, t_symbol *s, short argc, t_atom *argv);
QIB_API void *outlet_fanmess(t_outlet *o, t_outlet *sub, t_symbol *s, short argc, t_atom *argv);
QIB_API void *outlet_msg(t_outlet *o, t_messlist *table, t_symbol *s, short argc, ...);

QIB_API void stdlist(void *x, t_symbol *s, short argc, t_atom *argv);
QIB_API void stdfloat(void *x, double f);
QIB_API void nomess(void *x, t_symbol *s);
QIB_API void *varmess(void *x, t_symbol *s, short argc, ...);

/* ---- Proxies and thread stacks ---- */
/* proxy_getinlet answers for the calling thread: each thread passing a message through a proxy
 * keeps its own entry. A thread stack is shared: push and pop take its lock, top and stack do not. */
typedef struct _threadstack t_threadstack;

QIB_API void *proxy_new(void *owner, long id, long *stuff);
QIB_API long proxy_getinlet(t_object *owner);
QIB_API t_threadstack *threadstack_new(long n);
QIB_API void threadstack_push(t_threadstack *x);
QIB_API void threadstack_pop(t_threadstack *x);
QIB_API long threadstack_top(t_threadstack *x, void **out);
QIB_API long threadstack_stack(t_threadstack *x, void ***out);
QIB_API void threadstack_free(t_threadstack *x);

/* ---- Clocks and schedulers ---- */
typedef struct clock t_clock;
typedef struct _scheduler t_scheduler;

QIB_API t_clock *clock_new(void *arg, method fn);
QIB_API void clock_free(t_clock *x);
QIB_API void clock_set(t_clock *x, long when);
QIB_API void clock_fset(t_clock *x, double when);
QIB_API void clock_insert(t_clock *x, double when);
QIB_API void clock_fset2(t_clock *x, double when, double offset);
QIB_API void clock_delay(t_clock *x, long ms);
QIB_API void clock_fdelay(t_clock *x, double ms);
QIB_API void clock_fdelay2(t_clock *x, double ms, double offset);
QIB_API void clock_unset(t_clock *x);
QIB_API void clock_execute(t_clock *x);
QIB_API void clock_setowner(t_clock *x, void *owner);
QIB_API double qib_clock_gettime(void); /* "clock_gettime" to plug-ins */
QIB_API void clock_getftime(double *t);
QIB_API long gettime(void); /* the scheduler's time in whole ms, toward zero */
QIB_API long getschedtime(void);

QIB_API t_scheduler *scheduler_new(void);
QIB_API void scheduler_free(t_scheduler *x);
QIB_API t_scheduler *scheduler_set(t_scheduler *x);
QIB_API void scheduler_settime(t_scheduler *x, double t);
QIB_API void scheduler_gettime(t_scheduler *x, double *t);
QIB_API void scheduler_run(t_scheduler *x, double until);

/* The record published under "__takeover" for an audio driver that drives the scheduler. */
typedef struct _takeover {
    method poll_method;
    method set_method;
    double time;
    double incr;
    double inverse;
    double conversion;
    double invconversion;
    long *ct;
    char *pisr;
    char *pep;
} t_takeover;

QIB_API void sched_stop(void);
QIB_API void sched_restart(void);
QIB_API long sched_isinpoll(void);
QIB_API long sched_isinqueue(void);
QIB_API long isr(void);
QIB_API void sched_setpollthrottle(long n, long *old);
QIB_API void sched_setqueuethrottle(long n, long *old);
QIB_API void sched_setslop(double ms, double *old);
QIB_API long sched_ignorecancel(long flag);
QIB_API void sched_suspend(void);
QIB_API void sched_resume(void);

/* ---- Low-priority queue, deferred and scheduled calls ---- */
typedef struct qelem t_qelem;
typedef void *t_qelem_handle;

QIB_API t_qelem *qelem_new(void *arg, method fn);
QIB_API void qelem_set(t_qelem *x);
QIB_API void qelem_front(t_qelem *x);
QIB_API void qelem_unset(t_qelem *x);
QIB_API void qelem_free(t_qelem *x);
QIB_API void qelem_setowner(t_qelem *x, void *owner);
QIB_API void qelem_idleset(t_qelem *x);
QIB_API void qelem_idlefront(t_qelem *x);
QIB_API void qelem_idleunset(t_qelem *x);
QIB_API void qelem_idlefree(t_qelem *x);
QIB_API void qelem_critical_enter(void);
QIB_API void qelem_critical_exit(void);

QIB_API void *defer(void *ob, method fun, t_symbol *s, short argc, t_atom *argv);
QIB_API void *defer_low(void *ob, method fun, t_symbol *s, short argc, t_atom *argv);
QIB_API void *defer_medium(void *ob, method fun, t_symbol *s, short argc, t_atom *argv);
QIB_API void *defer_front(void *ob, method fun, t_symbol *s, short argc, t_atom *argv);
QIB_API void *schedule(void *ob, method fun, long when, t_symbol *s, short argc, t_atom *argv);
QIB_API void *schedulef(void *ob, method fun, double when, t_symbol *s, short argc, t_atom *argv);
QIB_API void *schedule_delay(void *ob, method fun, long delay, t_symbol *s, short argc, t_atom *argv);
QIB_API void *schedule_fdelay(void *ob, method fun, double delay, t_symbol *s, short argc, t_atom *argv);
QIB_API void *schedule_defer(void *ob, method fun, long delay, t_symbol *s, short argc, t_atom *argv);
QIB_API void *schedule_fdefer(void *ob, method fun, double delay, t_symbol *s, short argc, t_atom *argv);
QIB_API void *spawn_new(void *ob, method fun, method cleanup, t_symbol *s, short argc, t_atom *argv,
                        long priority);
QIB_API void spawn_kill(void *x);

/* ---- Critical regions ---- */
/* A region handle. (t_critical)0 is the timer region, taken only while overdrive is on;
 * (t_critical)-1 is the timer region taken always. Regions are recursive. */
/* Any thread. Region 0 (a null t_critical) is the timer region; it is taken only while overdrive
 * is on. Regions nest on one thread. */
typedef struct _critical *t_critical;

QIB_API void critical_new(t_critical *c);
QIB_API void critical_enter(t_critical c);
QIB_API void critical_exit(t_critical c);
QIB_API long critical_tryenter(t_critical c); /* 0 when entered */
QIB_API void critical_free(t_critical c);

/* ---- Threads ---- */
/* Any thread. A mutex may be unlocked only by the thread that locked it; systhread_ismainthread
 * and systhread_istimerthread answer for the calling thread. */
typedef void *t_systhread;
typedef struct _systhread_mutex *t_systhread_mutex;
typedef struct _systhread_cond *t_systhread_cond;

QIB_API long systhread_create(method entryproc, void *arg, long stacksize, long priority, long flags,
                              t_systhread *thread);
QIB_API long systhread_join(t_systhread thread, unsigned int *retval);
QIB_API void systhread_exit(long status);
QIB_API long systhread_terminate(t_systhread thread); /* not supported: answers 0 */
QIB_API t_systhread systhread_self(void);
QIB_API long systhread_ismainthread(void);
QIB_API long systhread_istimerthread(void);
QIB_API void systhread_sleep(long ms); /* ms <= 0: -ms microseconds */
QIB_API long systhread_mutex_new(t_systhread_mutex *m, long flags);
QIB_API long systhread_mutex_free(t_systhread_mutex m);
QIB_API long systhread_mutex_lock(t_systhread_mutex m);
QIB_API long systhread_mutex_unlock(t_systhread_mutex m);
QIB_API long systhread_mutex_trylock(t_systhread_mutex m);
QIB_API long systhread_mutex_newlock(t_systhread_mutex *m, long flags);
QIB_API long systhread_cond_new(t_systhread_cond *c, long flags);
QIB_API long systhread_cond_free(t_systhread_cond c);
QIB_API long systhread_cond_wait(t_systhread_cond c, t_systhread_mutex m);
QIB_API long systhread_cond_signal(t_systhread_cond c);
QIB_API long systhread_cond_broadcast(t_systhread_cond c);

/* ---- Timers and time ---- */
typedef struct _datetime {
    unsigned long year, month, day, hour, minute, second, millisecond;
} t_datetime;

QIB_API unsigned long systime_ticks(void);
QIB_API unsigned long systime_ms(void);
QIB_API unsigned long systime_seconds(void);
QIB_API void systime_datetime(t_datetime *d);
QIB_API void systime_secondstodate(unsigned long secs, t_datetime *d);
QIB_API unsigned long systime_datetoseconds(const t_datetime *d);

/* ---- Random numbers ---- */
QIB_API void rand_setseed(long n);
QIB_API long rerand(void);
QIB_API long ran1s(long *seed, long *iv, long *iy); /* caller-owned state: iv has 32 entries */

/* ---- Interrupt level, recovery and the scheduler's owner ---- */
QIB_API long isr_set(long way);   /* answers the previous setting */
QIB_API long inisr_set(long way); /* answers the previous setting */
QIB_API double systimer_gettime(void);
QIB_API void sched_set_takeover(long way);
QIB_API void sysexception_set(short type);
QIB_API void *sysexception_save(short point, method fun);
QIB_API void sysexception_restore(method fun);

QIB_EXTERN_C_END

#endif
