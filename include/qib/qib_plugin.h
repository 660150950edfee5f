/* qib plug-in interface: the entry point of an external, and the calls a plug-in host makes.
 *
 * An external is a bundle NAME.qbo/Contents/MacOS/NAME (a shared object linked only against
 * libqibapi.so). The program calls its "main" once, with 0, while it defines its class:
 *
 *     QIB_EXT_MAIN()
 *     {
 *         setup(&s_class, (method)tadd_new, 0, sizeof(t_tadd), 0, A_DEFLONG, 0);
 *         addint((method)tadd_int);
 *     }
 *
 * Threads: main thread only.
 */
#ifndef QIB_PLUGIN_H
#define QIB_PLUGIN_H

#include "qib_types.h"

QIB_EXTERN_C_BEGIN

/* The version of the calling protocol the program hands to the library's abi_set. */
#define QIB_API_ABI_VERSION 1

/* Defines the external's entry point; the body that follows runs once, when the class is made. */
#define QIB_EXT_MAIN()                                                                                       \
    static void qib_ext_main_body(void);                                                                     \
    __attribute__((visibility("default"))) int main(void)                                                    \
    {                                                                                                        \
        qib_ext_main_body();                                                                                 \
        return 0;                                                                                            \
    }                                                                                                        \
    static void qib_ext_main_body(void)

/* ---- Plug-in host calls ---- */
QIB_API void plug_preevent(short ui);                                      /* a pass of the host's loop */
QIB_API short plug_dokey(short character, short ignored, short modifiers); /* 1 when sent */
QIB_API void plug_setloopfun(method fun); /* called with 0 on each pass of a modal loop; null: none */
QIB_API void plug_setoptions(long audio, long midi, long extra);
QIB_API void plug_getoptions(long *audio, long *midi, long *extra);
QIB_API void plug_init(void);
QIB_API void plug_free(void);
QIB_API void dialog_poll(void *dialog, short wantevents, short mask); /* one event-timer pass */

/* ---- Old loading calls ---- */
QIB_API short force_install(void);                /* no longer supported: reports it and answers 0 */
QIB_API void *resource_install(const char *name); /* code fragments cannot load: always 0 */

QIB_EXTERN_C_END

#endif
