#include "patcher/fontnames.h"

#include <cstring>

namespace qib {

namespace {

struct FontEntry {
    short number;
    const char *name;
};

constexpr FontEntry kFonts[] = {
    {0, "Chicago"},  {2, "New York"},  {3, "Geneva"},     {4, "Monaco"},  {5, "Venice"},
    {6, "London"},   {7, "Athens"},    {8, "San Francisco"}, {9, "Toronto"}, {11, "Cairo"},
    {12, "Los Angeles"}, {20, "Times"}, {21, "Helvetica"}, {22, "Courier"}, {23, "Symbol"},
};

} // namespace

short font_number(t_symbol *name)
{
    if (!name)
        return -1;
    for (const FontEntry &f : kFonts)
        if (std::strcmp(f.name, name->s_name) == 0)
            return f.number;
    return -1;
}

t_symbol *font_name(short number)
{
    if (number == 1)
        number = 3; // the application font is Geneva
    for (const FontEntry &f : kFonts)
        if (f.number == number)
            return gensym(f.name);
    return nullptr;
}

t_symbol *fontmap_getmapping(t_symbol *name) { return name; }
t_symbol *fontmap_getsavemapping(t_symbol *name) { return name; }

} // namespace qib
