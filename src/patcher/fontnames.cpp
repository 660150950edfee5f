#include "patcher/fontnames.h"

#include <string>

#include "platform/text/text.h"

namespace qib {

// The drawing layer's font table gives the names; its answer 0 for an unknown name is told
// apart from the system font by asking the name back.
short font_number(t_symbol *name)
{
    if (!name || !name->s_name[0])
        return -1;
    short n = gfx::font_number(name->s_name);
    if (n == 0 && gfx::font_number("Chicago") == 0) {
        std::string s = name->s_name;
        if (s != "Chicago" && s != "chicago" && s != "System" && s != "system")
            return -1;
    }
    return n;
}

t_symbol *font_name(short number)
{
    std::string n = gfx::font_name(number);
    return n.empty() ? nullptr : gensym(n.c_str());
}

} // namespace qib
