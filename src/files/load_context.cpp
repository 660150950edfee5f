/*
 * Keeps a chain of load contexts, innermost first, that ends at the idle context. Constructing a
 * LoadContext links it to the current one and makes it current; destroying it puts the parent
 * back, so contexts must end in reverse order. Queries walk the parent links, and the forget calls
 * walk them from the current context to clear pointers to objects being freed. LoadBindings
 * separately saves and restores three symbol bindings.
 */
#include "files/load_context.h"

#include <algorithm>
#include <exception>

namespace qib {

t_symbol *sym_N()
{
    static t_symbol *s = gensym("#N");
    return s;
}
t_symbol *sym_P()
{
    static t_symbol *s = gensym("#P");
    return s;
}
t_symbol *sym_B()
{
    static t_symbol *s = gensym("#B");
    return s;
}

namespace {

LoadContext *s_current = nullptr; // null: the idle context

} // namespace

LoadContext::LoadContext(Idle) : parent(nullptr) {}

LoadContext &LoadContext::idle()
{
    // Never destroyed: objects freed during exit may still ask for it.
    static LoadContext *c = new LoadContext(Idle{});
    return *c;
}

// After the outermost load ends, s_current holds the idle context's address instead of null; both
// give the same answer.
LoadContext &LoadContext::current() { return s_current ? *s_current : idle(); }

LoadContext::LoadContext() : parent(&current()), unwinding_(std::uncaught_exceptions())
{
    depth = parent->depth;
    no_unlock = parent->no_unlock;
    box_offset_x = parent->box_offset_x;
    box_offset_y = parent->box_offset_y;
    s_current = this;
}

LoadContext::~LoadContext()
{
    if (s_current != this)
        bug("load context: ended out of order");
    // Comparing counts tells a normal end from unwinding even inside a handler's cleanup: begun
    // with one exception in flight, a context is being unwound only if there are now two.
    if (parent && std::uncaught_exceptions() > unwinding_) {
        try {
            parent->made.insert(parent->made.end(), made.begin(), made.end());
            parent->popped.insert(parent->popped.end(), popped.begin(), popped.end());
        } catch (...) {
            // No memory even for the lists: what they name is lost, not freed twice.
        }
    }
    s_current = parent;
}

void LoadContext::forget(const void *object)
{
    for (LoadContext *c = &current(); c; c = c->parent) {
        if (c->last_connect == object)
            c->last_connect = nullptr;
        if (c->last_user_box == object)
            c->last_user_box = nullptr;
    }
}

void LoadContext::forget_patcher(const _patcher *p)
{
    forget(p);
    for (LoadContext *c = &current(); c; c = c->parent) {
        std::erase(c->popped, p);
        std::erase(c->made, static_cast<const void *>(p));
    }
}

bool LoadContext::reads_file(t_symbol *name) const
{
    for (const LoadContext *c = this; c; c = c->parent) {
        // The file is compared before the document test, so a document still finds itself but not
        // the files around it.
        if (c->file == name)
            return true;
        if (c->document)
            break;
    }
    return false;
}

bool LoadContext::inside_evaluation() const
{
    // Starts at the parent, unlike evaluation(), so this context's own flag does not count.
    for (const LoadContext *c = parent; c; c = c->parent)
        if (c->evaluating)
            return true;
    return false;
}

LoadContext *LoadContext::evaluation()
{
    for (LoadContext *c = this; c; c = c->parent)
        if (c->evaluating)
            return c;
    return nullptr;
}

LoadBindings::LoadBindings()
    : registry_(symbol_thing(sym_N())), patcher_(symbol_thing(sym_P())), box_(symbol_thing(sym_B()))
{}

LoadBindings::~LoadBindings()
{
    symbol_setthing(sym_P(), patcher_);
    symbol_setthing(sym_B(), box_);
    symbol_setthing(sym_N(), registry_);
}

} // namespace qib
