// The calls the message layer makes into the layers above it, in one table: the binary patcher
// format (file layer), the clipboard (application shell), tables (table object), the loadbang
// queue (patcher) and the stop alert (flow). Every entry starts at a default that answers what
// the message layer does without that layer; start-up fills the table (wire_upcalls in
// src/app/startup.cpp). Filled on the main thread before other threads start; read from any
// thread.
#pragma once

#include <string>

#include <qib/qib_message.h>

namespace qib {

struct MessageUpcalls {
    // The binary patcher format. binary_read: fills x from the file (codes as binbuf_read,
    // setting g_binbuf_format); binary_write: 0, or 1 after posting its error; binary_to_handle
    // and binary_from_handle move the binary form through memory (0 on success). The defaults
    // post that the format is not available where a file was asked for, and fail.
    short (*binary_read)(t_binbuf *x, const char *name, short volume);
    short (*binary_write)(t_binbuf *x, const char *name, short volume, long filetype);
    short (*binary_to_handle)(t_binbuf *x, char **h);
    short (*binary_from_handle)(t_binbuf *x, const char *name, char **h, long size);

    // The clipboard under the flavour 'qibB'. By default the binary form is kept in the process.
    void (*scrap_put)(const std::string &bytes);
    bool (*scrap_get)(std::string &bytes);

    // The table window made from a "table" document; it takes the handle when it answers one
    // (on null the caller frees it). The default posts that tables are not available.
    void *(*table_from_handle)(t_atom_long **h, long n);

    // The loadbang queue around a load: forgets the patchers queued so far; sends loadbang to
    // the queued patchers.
    void (*loadbang_clearqueue)();
    void (*loadbang_dequeue)();

    // The stop alert ("Message stack overflow"). The default posts the text as an error.
    void (*alert)(const char *text);
};

extern MessageUpcalls g_message_up;

} // namespace qib
