/* The ALSA library, loaded by the alsaseq driver only when there is a sequencer to open. Every
 * ALSA function the driver and its codec call goes through one table filled from
 * libasound.so.2 at the first aq_lib_open; the names below stand for its slots, so the code reads
 * as plain ALSA calls. ALSA's macros (snd_seq_ev_set_*, the *_alloca) expand to these names too. */
#ifndef ALSASEQ_LIB_H
#define ALSASEQ_LIB_H

#include <alsa/asoundlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The one list behind the table: the struct below and the dlsym pass in load() both apply their
   own macro to it, so a name added here gets a slot and a lookup together. Each entry is also a
   demand on the installed library, since a single symbol that cannot be found makes the whole load
   fail and leaves the table empty. The redirect defines further down are written by hand and have
   to be kept in step. */
#define AQ_LIB_FUNCTIONS(X)                                                                                  \
    X(snd_strerror)                                                                                          \
    X(snd_lib_error_set_handler)                                                                             \
    X(snd_seq_open)                                                                                          \
    X(snd_seq_close)                                                                                         \
    X(snd_seq_set_client_name)                                                                               \
    X(snd_seq_client_id)                                                                                     \
    X(snd_seq_create_simple_port)                                                                            \
    X(snd_seq_connect_from)                                                                                  \
    X(snd_seq_client_info_sizeof)                                                                            \
    X(snd_seq_client_info_set_client)                                                                        \
    X(snd_seq_client_info_get_client)                                                                        \
    X(snd_seq_query_next_client)                                                                             \
    X(snd_seq_port_info_sizeof)                                                                              \
    X(snd_seq_port_info_set_client)                                                                          \
    X(snd_seq_port_info_set_port)                                                                            \
    X(snd_seq_port_info_get_client)                                                                          \
    X(snd_seq_port_info_get_port)                                                                            \
    X(snd_seq_port_info_get_capability)                                                                      \
    X(snd_seq_port_info_get_name)                                                                            \
    X(snd_seq_query_next_port)                                                                               \
    X(snd_seq_get_any_port_info)                                                                             \
    X(snd_seq_poll_descriptors_count)                                                                        \
    X(snd_seq_poll_descriptors)                                                                              \
    X(snd_seq_event_input)                                                                                   \
    X(snd_seq_event_input_pending)                                                                           \
    X(snd_seq_event_output_direct)                                                                           \
    X(snd_midi_event_new)                                                                                    \
    X(snd_midi_event_free)                                                                                   \
    X(snd_midi_event_no_status)                                                                              \
    X(snd_midi_event_encode_byte)                                                                            \
    X(snd_midi_event_decode)

/* The slot's type is taken from the ALSA header's own prototype, so arguments stay checked by the
   compiler. For snd_strerror, which takes an int and returns const char *, the slot is const char
   *(*snd_strerror)(int). __typeof__ does not evaluate the function, so it creates no link-time
   need for the library. */
#define AQ_LIB_SLOT(f) __typeof__(f) *f;
/* load() fills a local copy and assigns it to aq_lib only when every lookup succeeded, so the
   shared table is either all null or complete. */
typedef struct aq_lib {
    /* This expansion has to come before the redirects: there the plain names still mean the
       header's functions, which __typeof__ needs. */
    AQ_LIB_FUNCTIONS(AQ_LIB_SLOT)
} t_aq_lib;
#undef AQ_LIB_SLOT

/* Zero until aq_lib_open has returned 0; an ALSA call made before that goes through a null
   pointer. It is written once, under pthread_once, so a thread that has come through aq_lib_open
   can read it without a lock. */
extern t_aq_lib aq_lib;

/* Loads the library and fills the table once (thread-safe). 0, or -1 with the loader's text in
 * *why (static storage). */
int aq_lib_open(const char **why);

#ifndef AQ_LIB_DEFINING
/* The redirects are left out where AQ_LIB_DEFINING is set, because the fill step writes t.f, which
   would turn into t.(aq_lib.snd_strerror) and not compile. Elsewhere snd_strerror(e) becomes
   (aq_lib.snd_strerror)(e); the preprocessor does not expand a name again inside its own
   expansion, so the inner one remains the member name. */
#define snd_strerror (aq_lib.snd_strerror)
#define snd_lib_error_set_handler (aq_lib.snd_lib_error_set_handler)
#define snd_seq_open (aq_lib.snd_seq_open)
#define snd_seq_close (aq_lib.snd_seq_close)
#define snd_seq_set_client_name (aq_lib.snd_seq_set_client_name)
#define snd_seq_client_id (aq_lib.snd_seq_client_id)
#define snd_seq_create_simple_port (aq_lib.snd_seq_create_simple_port)
#define snd_seq_connect_from (aq_lib.snd_seq_connect_from)
/* Reached through ALSA's snd_seq_client_info_alloca, which asks for this size to reserve the block
   on the stack. The structure is opaque, so the size has to come from the loaded library. */
#define snd_seq_client_info_sizeof (aq_lib.snd_seq_client_info_sizeof)
#define snd_seq_client_info_set_client (aq_lib.snd_seq_client_info_set_client)
#define snd_seq_client_info_get_client (aq_lib.snd_seq_client_info_get_client)
#define snd_seq_query_next_client (aq_lib.snd_seq_query_next_client)
/* Serves snd_seq_port_info_alloca in the same way. */
#define snd_seq_port_info_sizeof (aq_lib.snd_seq_port_info_sizeof)
#define snd_seq_port_info_set_client (aq_lib.snd_seq_port_info_set_client)
#define snd_seq_port_info_set_port (aq_lib.snd_seq_port_info_set_port)
#define snd_seq_port_info_get_client (aq_lib.snd_seq_port_info_get_client)
#define snd_seq_port_info_get_port (aq_lib.snd_seq_port_info_get_port)
#define snd_seq_port_info_get_capability (aq_lib.snd_seq_port_info_get_capability)
#define snd_seq_port_info_get_name (aq_lib.snd_seq_port_info_get_name)
#define snd_seq_query_next_port (aq_lib.snd_seq_query_next_port)
#define snd_seq_get_any_port_info (aq_lib.snd_seq_get_any_port_info)
#define snd_seq_poll_descriptors_count (aq_lib.snd_seq_poll_descriptors_count)
#define snd_seq_poll_descriptors (aq_lib.snd_seq_poll_descriptors)
#define snd_seq_event_input (aq_lib.snd_seq_event_input)
#define snd_seq_event_input_pending (aq_lib.snd_seq_event_input_pending)
/* Sends without going through the output buffer, so a caller needs no drain call; the table has no
   slot for one. */
#define snd_seq_event_output_direct (aq_lib.snd_seq_event_output_direct)
#define snd_midi_event_new (aq_lib.snd_midi_event_new)
#define snd_midi_event_free (aq_lib.snd_midi_event_free)
#define snd_midi_event_no_status (aq_lib.snd_midi_event_no_status)
#define snd_midi_event_encode_byte (aq_lib.snd_midi_event_encode_byte)
/* A listed function without a define here would still compile, but its calls would bind to the
   library directly and bypass the table. */
#define snd_midi_event_decode (aq_lib.snd_midi_event_decode)
#endif

#ifdef __cplusplus
}
#endif

#endif
