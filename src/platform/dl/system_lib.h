// System libraries a run may never need (image decoders, font lookup), opened on their first use
// instead of at every start: the library is opened once, privately, and kept to the end of the
// process, and every function of a table is looked up then, all or none. A missing library or
// name gives the loader's reason, kept for every later call. Any thread (the first use is made
// once).
//
//   #define QIB_JPEG_FUNCTIONS(X) X(jpeg_std_error) X(jpeg_read_header)
//   QIB_SYSTEM_LIBRARY(JpegLib, "libjpeg.so.62", QIB_JPEG_FUNCTIONS)
//   if (const JpegLib *j = JpegLib::get(&why)) j->jpeg_read_header(...);
#pragma once

#include <string>

namespace qib::dl {

// The library opened (RTLD_NOW, private), or null with the reason in *why.
void *open_system(const char *soname, std::string *why);
// A name of it, or null with the reason in *why.
void *system_symbol(void *lib, const char *soname, const char *name, std::string *why);

} // namespace qib::dl

#define QIB_DL_SLOT(f) decltype(&::f) f = nullptr;
#define QIB_DL_FILL(f)                                                                                       \
    if (!(t.f = reinterpret_cast<decltype(&::f)>(::qib::dl::system_symbol(lib, soname_, #f, &err))))         \
        return false;
#define QIB_SYSTEM_LIBRARY(Type, soname, LIST)                                                               \
    struct Type {                                                                                            \
        LIST(QIB_DL_SLOT)                                                                                    \
        static const Type *get(std::string *why)                                                             \
        {                                                                                                    \
            static constexpr const char *soname_ = soname;                                                   \
            static Type t;                                                                                   \
            static std::string err;                                                                          \
            static const bool ok = [] {                                                                      \
                void *lib = ::qib::dl::open_system(soname_, &err);                                           \
                if (!lib)                                                                                    \
                    return false;                                                                            \
                LIST(QIB_DL_FILL)                                                                            \
                return true;                                                                                 \
            }();                                                                                             \
            if (!ok && why)                                                                                  \
                *why = err;                                                                                  \
            return ok ? &t : nullptr;                                                                        \
        }                                                                                                    \
    };
