// Small objects that store a number, fan out a bang, print, take an absolute value, draw random
// numbers, accumulate and pass only changes.
#include <cmath>
#include <string>

#include "flow/fanout.h"
#include "flow/send_inline.h"
#include "objects/class_util.h"
#include "objects/registry_names.h"
#include "toolkit/console_window.h"

namespace qib::objects {
namespace {

// ---- int ----

struct t_integer {
    t_object i_ob;
    t_atom_long i_n;
    t_outlet *i_out;
};
t_messlist *s_integer_class;

void integer_bang(t_integer *x) { tail_send_int(x->i_out, x->i_n); }
void integer_int(t_integer *x, t_atom_long n)
{
    x->i_n = n;
    tail_send_int(x->i_out, n);
}
void integer_float(t_integer *x, double f) { integer_int(x, trunc_long(f)); }
void integer_in1(t_integer *x, t_atom_long n) { x->i_n = n; }
void integer_send(t_integer *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || argv[0].a_type != A_SYM) {
        qib_error("short: missing or incorrect arguments to send");
        return;
    }
    t_object *to = symbol_thing(argv[0].a_w.w_sym);
    if (!to)
        return;
    if (argc > 1 && argv[1].a_type == A_LONG)
        x->i_n = argv[1].a_w.w_long;
    method f = getfn(to, ps_int);
    call_method<void *(void *, intptr_t)>(f, to, x->i_n);
}

void c_integer(long)
{
    c_new(gensym("int"), nullptr, sizeof(t_integer), 0, 0);
    add_method<&integer_bang>(ps_bang);
    add_method<&integer_int>(ps_int);
    add_method<&integer_float>(ps_float);
    add_method<&integer_in1>(ps_in1);
    add_method<&integer_send>(gensym("send"));
    add_method<&integer_in1>(ps_set);
    add_direct<&noassist>(ps_assist);
}

void *integer_new(opt<t_atom_long> n_arg)
{
    t_atom_long n = n_arg;
    auto *x = static_cast<t_integer *>(obj_new(&s_integer_class, to_method(c_integer)));
    if (!x)
        return nullptr;
    intin(x, 1);
    x->i_out = outlet_new(x, "int");
    x->i_n = n;
    return x;
}

// ---- float ----

struct t_real {
    t_object f_ob;
    double f_f;
    t_outlet *f_out;
};
t_messlist *s_real_class;

void real_bang(t_real *x) { outlet_float(x->f_out, x->f_f); }
void real_float(t_real *x, double f)
{
    x->f_f = f;
    outlet_float(x->f_out, f);
}
void real_int(t_real *x, t_atom_long n) { real_float(x, n); }
void real_in1(t_real *x, double f) { x->f_f = f; }
void real_send(t_real *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || argv[0].a_type != A_SYM) {
        qib_error("float: missing or incorrect arguments to send");
        return;
    }
    t_object *to = symbol_thing(argv[0].a_w.w_sym);
    if (!to)
        return;
    if (argc > 1 && argv[1].a_type == A_FLOAT)
        x->f_f = argv[1].a_w.w_float;
    else if (argc > 1 && argv[1].a_type == A_LONG)
        x->f_f = static_cast<float>(argv[1].a_w.w_long);
    t_atom a;
    set_float(a, x->f_f);
    typedmess(to, ps_float, 1, &a);
}

void c_real(long)
{
    c_new(gensym("float"), nullptr, sizeof(t_real), 0, 0);
    add_method<&real_bang>(ps_bang);
    add_method<&real_int>(ps_int);
    add_method<&real_float>(ps_float);
    add_method<&real_in1>(ps_in1);
    add_method<&real_send>(gensym("send"));
    add_method<&real_in1>(ps_set);
    add_direct<&noassist>(ps_assist);
}

void *real_new(opt<double> f_arg)
{
    double f = f_arg;
    auto *x = static_cast<t_real *>(obj_new(&s_real_class, to_method(c_real)));
    if (!x)
        return nullptr;
    c_inlet_new(x, x, ps_float, ps_in1);
    x->f_out = outlet_new(x, "float");
    x->f_f = f;
    return x;
}

// ---- bangbang ----

constexpr int kMaxBangOutlets = 40;
struct t_bang {
    t_object b_ob;
    t_outlet **b_outlets; // first element is the rightmost outlet
    short b_outletcount;
    FanSite b_fan;
};
t_messlist *s_bang_class;

void bangbang_bang(t_bang *x) { fan_bang(&x->b_fan, x->b_outlets, x->b_outletcount); }
void bangbang_int(t_bang *x, t_atom_long) { bangbang_bang(x); }
void bangbang_float(t_bang *x, double) { bangbang_bang(x); }
void bangbang_any(t_bang *x, t_symbol *, long, t_atom *) { bangbang_bang(x); }
void bangbang_free(t_bang *x)
{
    fan_site_free(&x->b_fan);
    freebytes(x->b_outlets, sizeof(t_outlet *) * static_cast<size_t>(x->b_outletcount));
}

void c_bangbang(long)
{
    c_new(gensym("bangbang"), to_method(bangbang_free), sizeof(t_bang), 0, 0);
    add_method<&bangbang_int>(ps_int);
    add_method<&bangbang_bang>(ps_bang);
    add_method<&bangbang_float>(ps_float);
    add_method<&bangbang_any>(ps_anything);
    add_direct<&noassist>(ps_assist);
}

void *bangbang_new(opt<t_atom_long> n_arg)
{
    t_atom_long n = n_arg;
    if (n <= 0)
        n = 2;
    if (n > kMaxBangOutlets)
        n = kMaxBangOutlets;
    auto *x = static_cast<t_bang *>(obj_new(&s_bang_class, to_method(c_bangbang)));
    if (!x)
        return nullptr;
    x->b_fan = FanSite{};
    x->b_outletcount = 0; // what the free method releases if the outlet list cannot be had
    x->b_outlets = reinterpret_cast<t_outlet **>(getbytes(sizeof(t_outlet *) * static_cast<size_t>(n)));
    if (!x->b_outlets) {
        freeobject(x);
        return nullptr;
    }
    x->b_outletcount = static_cast<short>(n);
    // Outlets are made right to left, so the first made is the rightmost.
    for (int i = 0; i < n; ++i)
        x->b_outlets[i] = outlet_new(x, "bang");
    return x;
}

// ---- print ----

struct t_print {
    t_object p_ob;
    t_atom p_atom;
};
t_messlist *s_print_class;

std::string print_name(const t_print *x) { return atom_string(&x->p_atom); }

void print_bang(t_print *x) { post("%s: bang", print_name(x).c_str()); }
void print_int(t_print *x, t_atom_long n) { post("%s: %ld", print_name(x).c_str(), static_cast<long>(n)); }
void print_float(t_print *x, double f) { post("%s: %f", print_name(x).c_str(), f); }
void print_list(t_print *x, t_symbol *, long argc, t_atom *argv)
{
    post("%s: ", print_name(x).c_str());
    postatoms(static_cast<short>(argc), argv);
}
void print_anything(t_print *x, t_symbol *s, long argc, t_atom *argv)
{
    post("%s: %s ", print_name(x).c_str(), s->s_name);
    postatoms(static_cast<short>(argc), argv);
}
void print_dblclick(t_print *) { post_show(); }

void c_print(long)
{
    c_new(gensym("print"), nullptr, sizeof(t_print), 0, 0);
    add_method<&print_bang>(ps_bang);
    add_method<&print_int>(ps_int);
    add_method<&print_float>(ps_float);
    add_method<&print_list>(ps_list);
    add_direct<&print_dblclick>(ps_dblclick);
    add_method<&print_anything>(ps_anything);
    add_direct<&noassist>(ps_assist);
}

void *print_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_print *>(obj_new(&s_print_class, to_method(c_print)));
    if (!x)
        return nullptr;
    if (argc > 0)
        x->p_atom = argv[0];
    else
        set_sym(x->p_atom, gensym("print"));
    return x;
}

// ---- abs ----

struct t_absval {
    t_object a_ob;
    char a_type; // 1 integer mode, 2 float mode
    t_outlet *a_outlet;
};
t_messlist *s_absval_class;

t_atom_long abs_long(t_atom_long n) { return n < 0 ? wrap_neg(n) : n; }

void absval_int(t_absval *x, t_atom_long n)
{
    if (x->a_type == 2)
        outlet_float(x->a_outlet, static_cast<float>(std::fabs(static_cast<double>(n))));
    else
        outlet_int(x->a_outlet, abs_long(n));
}
void absval_float(t_absval *x, double f)
{
    if (x->a_type == 2)
        outlet_float(x->a_outlet, f == 0.0 ? 0.0 : std::fabs(f));
    else
        outlet_int(x->a_outlet, abs_long(trunc_long(f)));
}

void c_absval(long)
{
    c_new(gensym("abs"), nullptr, sizeof(t_absval), 0, 0);
    add_method<&absval_int>(ps_int);
    add_method<&absval_float>(ps_float);
    add_direct<&noassist>(ps_assist);
}

void *absval_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_absval *>(obj_new(&s_absval_class, to_method(c_absval)));
    if (!x)
        return nullptr;
    x->a_type = (argc > 0 && argv[0].a_type == A_FLOAT) ? 2 : 1;
    x->a_outlet = outlet_new(x, x->a_type == 2 ? "float" : "int");
    return x;
}

// ---- random ----

struct t_random {
    t_object r_ob;
    t_atom_long r_n;
    long r_seed;
    long r_iv[32];
    long r_iy; // 0 restarts the generator from r_seed
    t_outlet *r_out;
};
t_messlist *s_random_class;

void random_seed(t_random *x, t_atom_long seed);

void random_bang(t_random *x)
{
    t_atom_long y = static_cast<t_atom_long>(ran1s(&x->r_seed, x->r_iv, &x->r_iy));
    t_atom_long n = x->r_n;
    t_atom_long out;
    if (n > 32766)
        out = y % n;
    else
        out = static_cast<t_atom_long>((static_cast<int64_t>(n) * (y % 32767)) >> 15);
    outlet_int(x->r_out, out);
}
void random_in1(t_random *x, t_atom_long n) { x->r_n = n < 2 ? 1 : n; }
// A nonzero seed restarts the generator from it; 0 seeds from the tick count.
void random_seed(t_random *x, t_atom_long seed)
{
    if (seed == 0) {
        long s = -static_cast<long>(systime_ticks() & 0x7FFFFFFF);
        long iv[32];
        long iy = 0;
        seed = wrap_neg(static_cast<t_atom_long>(ran1s(&s, iv, &iy)));
    }
    x->r_seed = -static_cast<long>(seed);
    x->r_iy = 0;
}

void c_random(long)
{
    c_new(gensym("random"), nullptr, sizeof(t_random), 0, 0);
    add_method<&random_bang>(ps_bang);
    add_method<&random_in1>(ps_in1);
    add_method<&random_seed>(gensym("seed"));
    add_direct<&noassist>(ps_assist);
}

void *random_new(opt<t_atom_long> range_arg, opt<t_atom_long> seed_arg)
{
    t_atom_long range = range_arg;
    t_atom_long seed = seed_arg;
    auto *x = static_cast<t_random *>(obj_new(&s_random_class, to_method(c_random)));
    if (!x)
        return nullptr;
    x->r_n = range < 1 ? 1 : range;
    intin(x, 1);
    x->r_out = outlet_new(x, "int");
    random_seed(x, seed);
    return x;
}

// ---- accum ----

struct t_accum {
    t_object s_ob;
    t_outlet *s_outlet;
    t_inlet *s_inlet1;
    t_inlet *s_inlet2;
    float s_reg; // the register is single precision in both classes
};
t_messlist *s_iaccum_class;
t_messlist *s_faccum_class;

// Round to nearest, halves away from zero.
t_atom_long round_half_away(float f) { return trunc_long(std::round(static_cast<double>(f))); }

void iaccum_bang(t_accum *x) { outlet_int(x->s_outlet, round_half_away(x->s_reg)); }
void iaccum_set(t_accum *x, t_atom_long n) { x->s_reg = static_cast<float>(n); }
void iaccum_float(t_accum *x, double f)
{
    x->s_reg = static_cast<float>(f);
    iaccum_bang(x);
}
void iaccum_int(t_accum *x, t_atom_long n)
{
    x->s_reg = static_cast<float>(n);
    iaccum_bang(x);
}
void iaccum_in1(t_accum *x, t_atom_long n)
{
    x->s_reg = static_cast<float>(static_cast<double>(x->s_reg) + n);
}
void accum_in2(t_accum *x, double f) { x->s_reg = static_cast<float>(static_cast<double>(x->s_reg) * f); }

void faccum_bang(t_accum *x) { outlet_float(x->s_outlet, x->s_reg); }
void faccum_set(t_accum *x, double f) { x->s_reg = static_cast<float>(f); }
void faccum_float(t_accum *x, double f)
{
    x->s_reg = static_cast<float>(f);
    faccum_bang(x);
}
void faccum_int(t_accum *x, t_atom_long n) { faccum_float(x, n); }
void faccum_in1(t_accum *x, double f) { x->s_reg = static_cast<float>(static_cast<double>(x->s_reg) + f); }

void c_iaccum(long)
{
    c_new(gensym("accum"), nullptr, sizeof(t_accum), 0, 0);
    add_method<&iaccum_bang>(ps_bang);
    add_method<&iaccum_set>(ps_set);
    add_method<&iaccum_float>(ps_float);
    add_method<&iaccum_in1>(ps_in1);
    add_method<&accum_in2>(ps_in2);
    add_method<&iaccum_int>(ps_int);
    add_direct<&noassist>(ps_assist);
}
void c_faccum(long)
{
    c_new(gensym("accum"), nullptr, sizeof(t_accum), 0, 0);
    add_method<&faccum_bang>(ps_bang);
    add_method<&faccum_set>(ps_set);
    add_method<&faccum_float>(ps_float);
    add_method<&faccum_in1>(ps_in1);
    add_method<&accum_in2>(ps_in2);
    add_method<&faccum_int>(ps_int);
    add_direct<&noassist>(ps_assist);
}

void *accumulate_new(t_symbol *, long argc, t_atom *argv)
{
    bool is_float = argc > 0 && argv[0].a_type == A_FLOAT;
    if (argc > 0 && !is_num(argv[0])) {
        qib_error("accum: bad input arg");
        return nullptr;
    }
    t_accum *x = is_float ? static_cast<t_accum *>(obj_new(&s_faccum_class, to_method(c_faccum)))
                          : static_cast<t_accum *>(obj_new(&s_iaccum_class, to_method(c_iaccum)));
    if (!x)
        return nullptr;
    x->s_reg = argc > 0 ? static_cast<float>(atom_num(argv[0])) : 0.0f;
    // Right to left: the multiplier inlet takes floats in both classes.
    x->s_inlet2 = c_inlet_new(x, x, ps_float, ps_in2);
    x->s_inlet1 = c_inlet_new(x, x, is_float ? ps_float : ps_int, ps_in1);
    x->s_outlet = outlet_new(x, is_float ? "float" : "int");
    return x;
}

// ---- change ----

struct t_change {
    t_object r_ob;
    char r_mode; // 0 every change, 1 decreases only, 2 increases only
    char r_nonzero;
    char r_float;
    t_atom r_state;
    t_outlet *r_out3;
    t_outlet *r_out2;
    t_outlet *r_outlet;
};
t_messlist *s_change_class;

bool atom_nonzero(const t_atom &a)
{
    if (a.a_type == A_FLOAT)
        return !(a.a_w.w_float == 0.0f); // NaN counts as nonzero
    return a.a_w.w_long != 0;
}
float atom_single(const t_atom &a)
{
    return a.a_type == A_FLOAT ? a.a_w.w_float : static_cast<float>(a.a_w.w_long);
}

char change_mode_of(t_symbol *s)
{
    if (s && std::strcmp(s->s_name, "+") == 0)
        return 2;
    if (s && std::strcmp(s->s_name, "-") == 0)
        return 1;
    return 0;
}

void change_atom(t_change *x, const t_atom &in)
{
    float oldv = atom_single(x->r_state), newv = atom_single(in);
    if (oldv == newv)
        return;
    bool was = x->r_nonzero != 0;
    bool now = atom_nonzero(in);
    x->r_state = in;
    x->r_nonzero = now ? 1 : 0;
    if (!was && now)
        outlet_int(x->r_out2, 1);
    else if (was && !now)
        outlet_int(x->r_out3, 1);
    switch (x->r_mode) {
    case 0:
        if (in.a_type == A_FLOAT)
            outlet_float(x->r_outlet, in.a_w.w_float);
        else
            outlet_int(x->r_outlet, in.a_w.w_long);
        break;
    case 2:
        if (newv > oldv)
            outlet_int(x->r_outlet, 1);
        break;
    case 1:
        if (newv < oldv)
            outlet_int(x->r_outlet, -1);
        break;
    }
}

void change_int(t_change *x, t_atom_long n)
{
    t_atom a;
    set_long(a, n);
    change_atom(x, a);
}
void change_float(t_change *x, double f)
{
    t_atom a;
    if (x->r_float)
        set_float(a, f);
    else
        set_long(a, trunc_long(f));
    change_atom(x, a);
}
void change_set(t_change *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc > 0 && is_num(argv[0]))
        x->r_state = argv[0];
}
void change_mode(t_change *x, opt<t_symbol *> s) { x->r_mode = change_mode_of(s); }

void c_change(long)
{
    c_new(gensym("change"), nullptr, sizeof(t_change), 0, 0);
    add_method<&change_int>(ps_int);
    add_method<&change_set>(ps_set);
    add_method<&change_mode>(gensym("mode"));
    add_method<&change_float>(ps_float);
    add_direct<&noassist>(ps_assist);
}

void *change_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_change *>(obj_new(&s_change_class, to_method(c_change)));
    if (!x)
        return nullptr;
    set_long(x->r_state, 0);
    int i = 0;
    if (argc > 0 && is_num(argv[0])) {
        x->r_state = argv[0];
        x->r_float = argv[0].a_type == A_FLOAT ? 1 : 0;
        i = 1;
    }
    if (i < argc && argv[i].a_type == A_SYM)
        x->r_mode = change_mode_of(argv[i].a_w.w_sym);
    x->r_nonzero = atom_nonzero(x->r_state) ? 1 : 0;
    x->r_out3 = outlet_new(x, "int");
    x->r_out2 = outlet_new(x, "int");
    x->r_outlet = outlet_new(x, nullptr);
    return x;
}

} // namespace

void register_value_objects()
{
    registry_add_box<&print_new>("print");
    registry_add_box<&integer_new>("i");
    registry_add_box<&integer_new>("int");
    registry_add_box<&real_new>("f");
    registry_add_box<&real_new>("float");
    registry_add_box<&change_new>("change");
    registry_add_box<&random_new>("random");
    registry_add_box<&absval_new>("abs");
    registry_add_box<&bangbang_new>("bangbang");
    registry_add_box<&bangbang_new>("b");
    registry_add_box<&accumulate_new>("accum");
}

void noassist(t_object *, void *, long, long, char *) {}

} // namespace qib::objects
