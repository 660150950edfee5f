/*
 * Gives the patcher tests two small object classes, a loader and helpers that look into boxes.
 * Both classes share one struct; the receiver turns each message into a line of text in a
 * process-wide list, which tests compare as a whole. SetUp registers the classes before a test can
 * load text that names them, and empties the lists so that no line carries over from an earlier
 * test. Patchers made by load are remembered and freed in TearDown.
 */
#include "patcher_support.h"

#include <qib/qib_flow.h>
#include <qib/qib_message.h>

#include "patcher/save.h"
#include "patcher_text.h"
#include "kernel/registry.h"

#include <fstream>
#include <sstream>

namespace qib::test {

namespace {

struct Rec {
    // Must stay the first member: find_rec casts a box's t_object pointer straight to Rec.
    t_object ob;
    t_symbol *name;
    t_outlet *out;
};

t_messlist *s_rec = nullptr;
t_messlist *s_snd = nullptr;

// Puts a space before each atom, so the result can follow a selector directly: atoms 1 and 2 after
// "list" give "list 1 2", and no atoms add nothing.
std::string atoms_text(long argc, t_atom *argv)
{
    std::string s;
    for (long i = 0; i < argc; ++i) {
        s += ' ';
        s += atom_string(&argv[i]);
    }
    return s;
}

void *rec_bang(Rec *x)
{
    recorded().push_back(std::string(x->name->s_name) + " bang");
    return nullptr;
}
void *rec_int(Rec *x, long n)
{
    recorded().push_back(std::string(x->name->s_name) + " int " + std::to_string(n));
    return nullptr;
}
void *rec_in1(Rec *x, long n)
{
    recorded().push_back(std::string(x->name->s_name) + " in1 " + std::to_string(n));
    return nullptr;
}
void *rec_list(Rec *x, t_symbol *, long argc, t_atom *argv)
{
    recorded().push_back(std::string(x->name->s_name) + " list" + atoms_text(argc, argv));
    return nullptr;
}
void *rec_anything(Rec *x, t_symbol *s, long argc, t_atom *argv)
{
    recorded().push_back(std::string(x->name->s_name) + " " + s->s_name + atoms_text(argc, argv));
    return nullptr;
}

void *rec_loadbang(Rec *x)
{
    loadbangs().push_back(std::string(x->name->s_name) + " loadbang");
    return nullptr;
}

// Goes to the loadbang list, so freeing a patcher leaves recorded() as it was.
void *rec_freebang(Rec *x)
{
    loadbangs().push_back(std::string(x->name->s_name) + " freebang");
    return nullptr;
}

void rec_setup(long)
{
    c_new(gensym("rec"), nullptr, sizeof(Rec), 0, 0);
    addmess(reinterpret_cast<method>(rec_freebang), "freebang", 0);
    addmess(reinterpret_cast<method>(rec_loadbang), "loadbang", 0);
    addbang(reinterpret_cast<method>(rec_bang));
    addint(reinterpret_cast<method>(rec_int));
    // Pairs with the intin(x, 1) in rec_new; ints at the right inlet are recorded as "in1", not
    // "int".
    addinx(reinterpret_cast<method>(rec_in1), 1);
    addlist(reinterpret_cast<method>(rec_list));
    addanything(reinterpret_cast<method>(rec_anything));
}

void *rec_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<Rec *>(obj_new(&s_rec, reinterpret_cast<method>(rec_setup)));
    // Without a leading symbol, as in "rec" or "rec 5", the object is named "rec".
    x->name = argc > 0 && argv[0].a_type == A_SYM ? argv[0].a_w.w_sym : gensym("rec");
    intin(x, 1);
    x->out = outlet_new(x, nullptr);
    return x;
}

void *snd_bang(Rec *x)
{
    outlet_bang(x->out);
    return nullptr;
}

void snd_setup(long)
{
    c_new(gensym("snd"), nullptr, sizeof(Rec), 0, 0);
    addbang(reinterpret_cast<method>(snd_bang));
}

void *snd_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<Rec *>(obj_new(&s_snd, reinterpret_cast<method>(snd_setup)));
    x->name = gensym("snd");
    x->out = outlet_new(x, nullptr);
    return x;
}

} // namespace

std::vector<std::string> &recorded()
{
    static std::vector<std::string> r;
    return r;
}

std::vector<std::string> &loadbangs()
{
    static std::vector<std::string> r;
    return r;
}

void register_test_classes()
{
    // SetUp runs for each test, but the two names are added to the registry once per process.
    static bool done = false;
    if (done)
        return;
    done = true;
    const char gimme[] = {ARG_GIMME, 0};
    registry_add("rec", reinterpret_cast<method>(rec_new), gimme);
    registry_add("snd", reinterpret_cast<method>(snd_new), gimme);
}

void PatcherTest::SetUp()
{
    KernelTest::SetUp();
    patcher_init();
    register_test_classes();
    recorded().clear();
    loadbangs().clear();
}

void PatcherTest::TearDown()
{
    for (t_patcher *p : loaded_)
        if (ispatcher(p))
            freeobject(p);
    loaded_.clear();
}

t_patcher *PatcherTest::load(const std::string &text)
{
    t_patcher *p = patcher_fromtext(text.data(), text.size());
    // A failed load is not kept; the test gets the null to assert on.
    if (p)
        loaded_.push_back(p);
    return p;
}

t_box *nth_box(t_patcher *p, long n) { return patcher_nthbox(p, n); }

t_object *find_rec(t_patcher *p, const char *name)
{
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_firstin && ob_name(b->b_firstin) == gensym("rec") &&
            reinterpret_cast<Rec *>(b->b_firstin)->name == gensym(name))
            return b->b_firstin;
    return nullptr;
}

std::string box_text(t_box *b)
{
    auto *t = static_cast<t_atombuf *>(b->b_binbuf);
    if (!t)
        return "";
    std::string s = atoms_text(t->a_argc, t->a_argv);
    // Drops the leading space, " rec r" becoming "rec r"; substr(1) on an empty string would
    // throw.
    return s.empty() ? s : s.substr(1);
}

std::string save_text(t_patcher *p) { return saved_patcher_text(p); }

std::string fixture(const std::string &name)
{
    // Binary mode keeps carriage returns intact for byte comparisons. A file that cannot be opened
    // yields an empty string.
    std::ifstream f(std::string(QIB_FIXTURES) + "/patcher/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace qib::test
