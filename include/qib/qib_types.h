/* qib plug-in interface: the basic types every object and message is made of.
 *
 * Layout is fixed for 64-bit hosts: an atom is a 16-bit type code and an 8-byte value union
 * (16 bytes in all); message integers are 32 bits; atom floats are single precision; method
 * results are pointer-sized. Structures the kernel reads from plug-ins only ever grow at the end.
 */
#ifndef QIB_TYPES_H
#define QIB_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QIB_EXTERN_C_BEGIN extern "C" {
#define QIB_EXTERN_C_END }
#else
#define QIB_EXTERN_C_BEGIN
#define QIB_EXTERN_C_END
#endif

#if defined(__GNUC__)
#define QIB_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QIB_PRINTF(fmt, args)
#endif

/* Functions the kernel publishes. */
#define QIB_API __attribute__((visibility("default")))

QIB_EXTERN_C_BEGIN

typedef int32_t t_atom_long; /* message integers: 32 bits, arithmetic wraps */
typedef float t_atom_float;  /* atom floats: single precision */
typedef intptr_t t_ptr_int;  /* a pointer-sized integer */
typedef uintptr_t t_ptr_uint;
typedef int32_t t_qib_err; /* 0 none, or one of the QIB_ERR_ codes */

enum {
    QIB_ERR_NONE = 0,
    QIB_ERR_GENERIC = -1,
    QIB_ERR_INVALID_PTR = -2,
    QIB_ERR_DUPLICATE = -3,
    QIB_ERR_OUT_OF_MEM = -4
};

struct object;

/* An interned name. Two names are the same exactly when their symbols are the same pointer.
 * s_thing binds the name to a receiver; read and write it through symbol_thing/symbol_setthing
 * when other threads may be touching it. */
typedef struct symbol {
    char *s_name;
    struct object *s_thing;
} t_symbol, Symbol;

/* Atom type codes. */
enum {
    A_NOTHING = 0,
    A_LONG = 1,
    A_FLOAT = 2,
    A_SYM = 3,
    A_OBJ = 4,
    A_DEFLONG = 5,
    A_DEFFLOAT = 6,
    A_DEFSYM = 7,
    A_GIMME = 8,
    A_CANT = 9,
    A_SEMI = 10,
    A_COMMA = 11,
    A_DOLLAR = 12,
    A_DOLLSYM = 13,
    A_GIMMEBACK = 14
};

/* Argument type codes of a method entry, by their method-table names. */
enum {
    ARG_END = 0,
    ARG_LONG = 1,
    ARG_FLOAT = 2,
    ARG_SYM = 3,
    ARG_OBJ = 4,
    ARG_LONG_OPT = 5,
    ARG_FLOAT_OPT = 6,
    ARG_SYM_OPT = 7,
    ARG_GIMME = 8,
    ARG_DIRECT = 9,
    ARG_GIMMEBACK = 14
};

union word {
    t_atom_long w_long;
    t_atom_float w_float;
    t_symbol *w_sym;
    struct object *w_obj;
    void *w_ptr; /* keeps the union pointer-sized */
};

typedef struct atom {
    short a_type;
    union word a_w;
} t_atom, Atom;

/* A method. It is always called through its real prototype by the kernel's dispatch; the
 * variadic type only lets one pointer type hold every method. */
typedef void *(*method)(void *, ...);

/* One method entry: selector, function, up to 8 argument type codes ending at the first 0. */
typedef struct messlist {
    t_symbol *m_sym;
    method m_fun;
    char m_type[8];
} t_messlist, Messlist;

struct inlet;
struct outlet;

#define QIB_MAGIC 0x68CEBD9BL

/* The header every object begins with. */
typedef struct object {
    struct messlist *o_messlist; /* entry 1 of the class's method table */
    t_ptr_int o_magic;           /* QIB_MAGIC while the object lives, 0 once freed */
    struct inlet *o_inlet;
    struct outlet *o_outlet;
} t_object, Object;

/* The short header of tiny objects: no inlet or outlet chains. */
typedef struct tinyobject {
    struct messlist *t_messlist;
    t_ptr_int t_magic;
} t_tinyobject, Tinyobject;

/* The class record; opaque to plug-ins. */
typedef struct _class t_class;

QIB_EXTERN_C_END

#endif
