// A test receiver: bound to a name, it logs every message it gets as "name: selector args".
#pragma once

#include <string>
#include <vector>

#include "qib_test.h"
#include "message/atomtext.h"
#include "message/cmdlex.h"

namespace qib::test {

struct Recorder {
    t_object ob;
    t_symbol *name;
};

inline std::vector<std::string> &recorder_log()
{
    static std::vector<std::string> log;
    return log;
}

inline void *recorder_anything(Recorder *x, t_symbol *s, long argc, t_atom *argv)
{
    std::string line = x->name->s_name;
    line += ": ";
    line += s->s_name;
    if (argc > 0) {
        line += " ";
        line += atoms_to_message_text(argv, static_cast<std::size_t>(argc));
    }
    recorder_log().push_back(line);
    post("%s", line.c_str());
    return x;
}

inline t_messlist *&recorder_class()
{
    static t_messlist *c = nullptr;
    return c;
}

inline void recorder_setup(long)
{
    c_new(gensym("recorder"), nullptr, sizeof(Recorder), 0, 0);
    addmess(reinterpret_cast<method>(recorder_anything), "anything", ARG_GIMME, 0);
}

// Makes a recorder and binds the name to it.
inline Recorder *recorder_new(const char *name)
{
    auto *x = static_cast<Recorder *>(obj_new(&recorder_class(), reinterpret_cast<method>(recorder_setup)));
    x->name = gensym(name);
    symbol_setthing(x->name, &x->ob);
    return x;
}

inline void recorder_free(Recorder *x)
{
    if (symbol_thing(x->name) == &x->ob)
        symbol_setthing(x->name, nullptr);
    freeobject(x);
}

// A file given by its full name, as the file layer names it: a folder's path id and a name.
struct Located {
    short path = 0;
    std::string name;
};
inline Located locate(const std::string &full)
{
    Located l;
    char name[QIB_MAX_FILENAME_CHARS] = "";
    EXPECT_EQ(path_frompathname(full.c_str(), &l.path, name), 0) << full;
    l.name = name;
    return l;
}

// Lexes text into atoms.
inline std::vector<t_atom> lex(std::string_view text)
{
    std::vector<t_atom> v;
    lex_text(text, v);
    return v;
}

} // namespace qib::test
