// Evaluation of message atoms: ";" names a new receiver with the next word, "," keeps the
// receiver, dollar atoms take the caller's arguments, and each message goes out by typedmess.
// Runs on the calling thread; takes no lock.
#pragma once

#include <cstddef>

#include <qib/qib_message.h>

namespace qib {

constexpr int kEvalMaxAtoms = 600; // atoms of one evaluated message

// Evaluates a binbuf's packed memory (size bytes, values from onset). The memory is copied
// first, so a message that changes, clears or frees the binbuf it comes from cannot make the
// evaluation read freed or stale bytes; such changes take effect at the next evaluation.
// av[1]..av[ac] are the "$" arguments, av[0] serves "$0" symbols.
void *eval_packed(const char *mem, std::size_t size, std::size_t onset, short ac, t_atom *av, void *messto);
// The same, reading the memory in place: for memory no message can reach (see PrivateBinbuf).
void *eval_packed_in_place(const char *mem, std::size_t size, std::size_t onset, short ac, t_atom *av,
                           void *messto);

// While one stands on this thread, evaluating the binbuf it names reads the binbuf's memory in
// place instead of a copy. For a binbuf that no message can reach, so none can change or free it
// meanwhile: the document a load has just read, which only the loader holds. Nests.
class PrivateBinbuf {
public:
    explicit PrivateBinbuf(const t_binbuf *b);
    ~PrivateBinbuf();
    PrivateBinbuf(const PrivateBinbuf &) = delete;
    PrivateBinbuf &operator=(const PrivateBinbuf &) = delete;

    static bool is_private(const t_binbuf *b);

private:
    const t_binbuf *previous_;
};

// The stop alert ("Message stack overflow" and the like), through the message layer's upcalls.
void message_alert(const char *text);

// While a document's lines are evaluated for a load, a lone "$0" takes the load's argument 0 (the
// per-load counter) as "#0" does. Nests; one thread.
class LoadArguments {
public:
    LoadArguments();
    ~LoadArguments();
    LoadArguments(const LoadArguments &) = delete;
    LoadArguments &operator=(const LoadArguments &) = delete;
};

} // namespace qib
