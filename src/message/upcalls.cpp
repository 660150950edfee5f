/*
 * Gives the message layer a complete table of outward calls from the start. The defaults report an
 * error, fail quietly, do nothing or, for the clipboard, keep the bytes in one string that put and
 * get share under a mutex. A registered function lists each entry beside its default, so the two
 * can be compared after start-up has filled the table.
 */
#include "message/upcalls.h"

#include <mutex>

#include "kernel/upcall.h"

namespace qib {

namespace {

short no_binary_read(t_binbuf *, const char *name, short)
{
    qib_error("%s: can't load, binary format not available", name ? name : "");
    return 1;
}
short no_binary_write(t_binbuf *, const char *name, short, long)
{
    qib_error("%s: error %d creating file", name ? name : "", -1);
    return 1;
}
short no_binary_to_handle(t_binbuf *, char **) { return -1; }
short no_binary_from_handle(t_binbuf *, const char *, char **, long) { return 1; }

// Without the application's clipboard the binary form stays in the process.
std::mutex s_scrap_mutex;
std::string s_scrap;
// Tells a scrap that was put with no bytes, which is still answered with true, from none put at
// all.
bool s_scrap_full = false;

void local_scrap_put(const std::string &bytes)
{
    std::lock_guard lock(s_scrap_mutex);
    s_scrap = bytes;
    s_scrap_full = true;
}
bool local_scrap_get(std::string &bytes)
{
    std::lock_guard lock(s_scrap_mutex);
    if (!s_scrap_full)
        return false;
    bytes = s_scrap;
    return true;
}

void *no_table_from_handle(t_atom_long **, long)
{
    qib_error("table: tables are not available");
    return nullptr;
}

void no_loadbang_clearqueue() {}
void no_loadbang_dequeue() {}
void post_alert(const char *text) { qib_error("%s", text ? text : ""); }

// A new entry in MessageUpcalls needs a line here as well, or it is missing from the listing.
void list(std::vector<UpcallState> &out)
{
    const MessageUpcalls &u = g_message_up;
    upcall_state(out, "message.binary_read", u.binary_read, no_binary_read);
    upcall_state(out, "message.binary_write", u.binary_write, no_binary_write);
    upcall_state(out, "message.binary_to_handle", u.binary_to_handle, no_binary_to_handle);
    upcall_state(out, "message.binary_from_handle", u.binary_from_handle, no_binary_from_handle);
    upcall_state(out, "message.scrap_put", u.scrap_put, local_scrap_put);
    upcall_state(out, "message.scrap_get", u.scrap_get, local_scrap_get);
    upcall_state(out, "message.table_from_handle", u.table_from_handle, no_table_from_handle);
    upcall_state(out, "message.loadbang_clearqueue", u.loadbang_clearqueue, no_loadbang_clearqueue);
    upcall_state(out, "message.loadbang_dequeue", u.loadbang_dequeue, no_loadbang_dequeue);
    upcall_state(out, "message.alert", u.alert, post_alert);
}

// Exists for its initializer, which registers list during static initialization.
const bool s_listed = upcall_register(list);

} // namespace

// Constant-initialized, so static initializers in other files already find callable entries here.
constinit MessageUpcalls g_message_up = {
    .binary_read = no_binary_read,
    .binary_write = no_binary_write,
    .binary_to_handle = no_binary_to_handle,
    .binary_from_handle = no_binary_from_handle,
    .scrap_put = local_scrap_put,
    .scrap_get = local_scrap_get,
    .table_from_handle = no_table_from_handle,
    .loadbang_clearqueue = no_loadbang_clearqueue,
    .loadbang_dequeue = no_loadbang_dequeue,
    .alert = post_alert,
};

} // namespace qib
