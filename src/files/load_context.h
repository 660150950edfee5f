// The state of one load in progress: what the loader, the patcher's line reader and the object box
// hand each other between the lines of a document. The loader begins a context for each file or
// document in memory it reads, and the evaluation of patcher lines (from a file, memory or text)
// begins one of its own nested in the current one. A load nested in another (an abstraction in a
// box of a patcher being read) so gets fresh contexts, linked to their parents, and cannot change
// what the outer load sees when it ends. Outside every load the idle context holds the same state
// for edits, scripting and boxes made again from their text.
//
// Main thread only, as loading is. Contexts live on the stack of the frame that runs the load, so
// they end in the order they began.
#pragma once

#include <vector>

#include <qib/qib_kernel.h>

struct _patcher;
struct _patchline;

namespace qib {

// The names a load binds: "#N" (the object that makes boxes), "#P" (the patcher being built) and
// "#B" (the newest box).
t_symbol *sym_N();
t_symbol *sym_P();
t_symbol *sym_B();

// Loads of files nested in one another (abstractions holding abstractions) past this depth are
// refused: each costs the stack a nested evaluation of its lines.
constexpr int kMaxLoadDepth = 64;
// Patchers nested in one another past this depth, subpatchers and abstractions together, are
// refused when a document would build them: the walks over a patcher's subpatchers (freeing,
// saving, closing, loadbang) go one frame per level.
constexpr int kMaxPatcherDepth = 512;

struct LoadContext {
    // Begins a load: nested in the current context, which it copies the box offset, the depth and
    // the edit lock from, and made current until it ends.
    LoadContext();
    ~LoadContext();
    LoadContext(const LoadContext &) = delete;
    LoadContext &operator=(const LoadContext &) = delete;

    // The innermost load in progress, or the idle context when there is none.
    static LoadContext &current();
    // A box or cord is going: no context may name it any longer.
    static void forget(const void *object);
    // A patcher is going: no context may name or list it any longer.
    static void forget_patcher(const _patcher *p);

    // The newest object: what the last constructor called through "#N" answered, or what a line
    // set (a patcher whose lines ended). The kernel writes the registry's answers into
    // g_qib_newest and clears it when that object is freed, and plug-ins read it there, so the
    // context reads and writes it in that one place; each evaluation begins and ends with none.
    t_object *newest() const { return g_qib_newest; }
    void set_newest(t_object *o) { g_qib_newest = o; }

    // Whether this load, or one around it up to the document that holds them, reads the file.
    bool reads_file(t_symbol *name) const;
    // Whether a load around this one is evaluating patcher lines.
    bool inside_evaluation() const;
    // The nearest context, this one or one around it, that is evaluating patcher lines.
    LoadContext *evaluation();

    LoadContext *const parent; // null for the idle context only

    // The loader's part.
    t_symbol *file = nullptr; // the file this load reads
    bool document = false;    // opened as a document: the files of the loads around it are not its own
    int depth = 0;            // loads of files in progress, this one included
    bool no_unlock = false;   // patchers made now are no-edit (a protected stream, a collective)

    // The line reader's and the object box's part.
    bool evaluating = false;                  // patcher lines are being evaluated
    std::vector<t_object *> made;             // objects the "#N" lines made, boxed or not
    std::vector<_patcher *> popped;           // patchers whose lines ended, in order
    short box_offset_x = 0, box_offset_y = 0; // added to new box rectangles
    char hide = 0;                            // new boxes and cords are hidden while set
    _patchline *last_connect = nullptr;       // the cord made last by a connect or fasten line
    t_object *last_user_box = nullptr;        // the box a "user" line made last: no box may hold it

private:
    // A context left by an exception (out of memory) hands what its lines made to its parent, so
    // that the load which catches it can free them.
    int unwinding_ = 0;
    struct Idle {};
    explicit LoadContext(Idle);
    static LoadContext &idle();
};

// Saves what "#N", "#P" and "#B" are bound to and binds them so again when it goes, on every way
// out of the scope. Main thread only.
class LoadBindings {
public:
    LoadBindings();
    ~LoadBindings();
    LoadBindings(const LoadBindings &) = delete;
    LoadBindings &operator=(const LoadBindings &) = delete;

    // "#P" as it was bound when the scope began.
    t_object *patcher() const { return patcher_; }

private:
    t_object *registry_;
    t_object *patcher_;
    t_object *box_;
};

} // namespace qib
