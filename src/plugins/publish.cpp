#include "plugins/publish.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <qib/qib.h>

#include "plugins/api_slots.h"

#include "files/paths.h"
#include "platform/dl/dl.h"
#include "toolkit/cursors.h"
#include "toolkit/tempres.h"

namespace qib {

namespace {

struct Publication {
    int group;
    const char *name;
    void *fn;
};

struct Variable {
    const char *name;
    t_symbol **value;
};

#define QIB_GROUP(n, name)
#define QIB_ABSENT(g, name)
#define QIB_VAR(name)
#define QIB_PUB(g, name, fn) {g, #name, reinterpret_cast<void *>(&fn)},
const Publication kPublications[] = {
#include "plugins/publications.inc"
};
#undef QIB_PUB
#undef QIB_VAR
#define QIB_PUB(g, name, fn)
#define QIB_VAR(name) {#name, &name},
const Variable kVariables[] = {
#include "plugins/publications.inc"
};
#undef QIB_GROUP
#undef QIB_ABSENT
#undef QIB_VAR
#undef QIB_PUB

// The slot of each publication above, in the same order.
const short kPublicationSlots[] = {
#include "plugins/publication_slots.inc"
};
static_assert(std::size(kPublicationSlots) == std::size(kPublications));

dl::Library *s_api = nullptr;

// The whole table in one call to a library built from the same one; false when the library
// has no such call or refuses it.
bool fill_at_once(dl::Library *lib)
{
    using Fill = int (*)(void *const *, int, unsigned long long);
    auto fill = reinterpret_cast<Fill>(dl::symbol(lib, "qibapi_fill"));
    if (!fill)
        return false;
    std::array<void *, QIBAPI_SLOT_COUNT> slots{};
    for (std::size_t i = 0; i < std::size(kPublications); ++i)
        slots[static_cast<std::size_t>(kPublicationSlots[i])] = kPublications[i].fn;
    return fill(slots.data(), static_cast<int>(slots.size()), QIBAPI_TABLE_STAMP) == 0;
}

bool exists(const std::string &p) { return !p.empty() && ::access(p.c_str(), F_OK) == 0; }

} // namespace

bool publish_table(dl::Library *lib, bool at_once)
{
    if (at_once && fill_at_once(lib))
        return true;
    char setter[300];
    for (const Publication &p : kPublications) {
        std::snprintf(setter, sizeof setter, "fset_%s", p.name);
        if (auto set = reinterpret_cast<void (*)(void *)>(dl::symbol(lib, setter)))
            set(p.fn);
    }
    return false;
}

std::string api_library_path()
{
    if (const char *env = std::getenv("QIB_API_LIBRARY"))
        return exists(env) ? std::string(env) : std::string();
    // Beside the program (the build tree), then in the lib folder beside its bin folder (an
    // installed program, wherever its prefix was moved), then where it was to be installed.
    const std::string &exe = executable_file();
    const std::size_t slash = exe.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : exe.substr(0, slash == 0 ? 1 : slash);
    if (!folder.empty()) {
        for (const char *rel : {"/libqibapi.so", "/../lib/libqibapi.so"}) {
            std::string candidate = folder + rel;
            if (exists(candidate))
                return candidate;
        }
    }
    std::string system = std::string(QIB_SYSTEM_LIBDIR) + "/libqibapi.so";
    return exists(system) ? system : std::string();
}

} // namespace qib

using namespace qib;

extern "C" {

void machoglue_init(void)
{
    if (s_api)
        return;
    std::string path = api_library_path();
    if (path.empty())
        return;
    std::string why;
    s_api = dl::open(path, &why);
    if (!s_api)
        return; // nothing is reported: the program runs without plug-ins' library
    if (auto abi_set = reinterpret_cast<void (*)(int)>(dl::symbol(s_api, "abi_set")))
        abi_set(QIB_API_ABI_VERSION);
    publish_table(s_api, true);
}

void machoglue_fill_variables(void)
{
    if (!s_api)
        return;
    for (const Variable &v : kVariables)
        if (auto slot = static_cast<t_symbol **>(dl::symbol(s_api, v.name)))
            *slot = *v.value;
}

void machoglue_close(void)
{
    if (!s_api)
        return;
    dl::close(s_api);
    s_api = nullptr;
}

int machoglue_loaded(void) { return s_api != nullptr; }

} // extern "C"
