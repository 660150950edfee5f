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
// The same, reading the memory in place and giving its pages back to the system as they are read,
// so that it is not held whole beside what its messages make: for memory that no message can
// reach and that nothing reads afterwards (see PrivateBinbuf).
void *eval_packed_spending(const char *mem, std::size_t size, std::size_t onset, short ac, t_atom *av,
                           void *messto);
// The same for an atom array, as aeval evaluates one (see PrivateAtoms).
void *aeval_spending(long count, t_atom *atoms, short argc, t_atom *argv, void *messto);

// While one stands on this thread, evaluating the binbuf it names reads the binbuf's memory in
// place instead of a copy and spends it: the pages read go back to the system as the evaluation
// moves on, and the binbuf is empty when it ends. For a binbuf that no message can reach, so none
// can change or free it meanwhile, and that is evaluated once: the document a load has just read,
// which only the loader holds. Nests.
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

// The same for the atom array of a binary document a load has decoded: evaluating it as a
// document (atoms_loadeval) spends it, and nothing may read it afterwards. Nests.
class PrivateAtoms {
public:
    explicit PrivateAtoms(const t_atom *atoms);
    ~PrivateAtoms();
    PrivateAtoms(const PrivateAtoms &) = delete;
    PrivateAtoms &operator=(const PrivateAtoms &) = delete;

    static bool is_private(const t_atom *atoms);

private:
    const t_atom *previous_;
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
