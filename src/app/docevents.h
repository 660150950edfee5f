// The document events: what another program or the system asks of the program (open it, open or
// print documents, quit), mapped to Linux. The command line's documents, the documents a second
// copy of the program hands over, "--print" and SIGTERM all come through here. A walk through a
// list of documents stops at the first that fails, and its reply names it: "NAME: error opening
// file". Main thread.
#pragma once

#include <string>
#include <vector>

namespace qib {

// The reply of the event being handled: an error code and text, empty when none.
struct DocEventReply {
    short code = 0;
    std::string text;
    int done = 0; // the documents of the event handled before it ended
};

// The reply of the last event handled.
const DocEventReply &docevent_reply();

// Opening the program: nothing to do; answers 0.
short ae_appopen();
// Opens each document in turn as if dropped on the program; answers 0, or -1 after the first
// that did not open (later ones are not opened; the reply names it and the console shows it).
short ae_docopen(const std::vector<std::string> &paths);
// Loads and prints each document in turn; answers 0, or -1 after the first that did not load.
short ae_docprint(const std::vector<std::string> &paths);
// Quits: in the foreground at once (-128 when a save question was cancelled); in the background
// at once when no window is dirty, otherwise when the program comes to the front again.
short ae_quit();

// One document of an open event: 1 to go on with the next, 0 after a failure.
int ae_openfile(const std::string &path);
// The same, answering what opened (null after a failure, which the reply names).
void *ae_openfile_object(const std::string &path);
// One document of a print event: 1 to go on with the next, 0 after a failure.
int ae_printfile(const std::string &path);

// The event being handled, for the per-document routines: the list is walked with fn until fn
// answers 0 (answers -1 then) or the list ends (answers 0).
short sysiac_iterate(const std::vector<std::string> &paths, int (*fn)(const std::string &));
// Puts an error code and its text into the reply of the event being handled; answers 1.
short sysiac_returnerror(short code, const char *text);
// Puts a text into the reply's direct object; answers 1.
short sysiac_returntext(const char *text);

// A quit asked while in the background with dirty windows waits for the program to come to the
// front: 1 pending, 2 when it came (the next event quits).
extern short g_qib_quitonresume;
// The next event's look at a pending quit: quits when the program came back to the front.
void docevent_quit_if_resumed();

} // namespace qib
