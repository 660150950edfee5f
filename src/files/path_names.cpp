// Conversions between path name notations. A name is classified as relative (":x", "./x"),
// boot-relative ("^:x", "/x", "\\x"), maker-relative ("Srn:x") or absolute ("Vol:x"), rebuilt in
// the asked style, and then made absolute or relative to one of the three known folders.
#include "files/path_names.h"

#include <cstring>

#include <qib/qib_files.h>

#include "files/paths.h"

namespace qib {

namespace {

// Splits a name into a kind, a volume and a rest, then puts it back together with the separators
// and prefixes of the asked style. nameconform drives this: if the name already has the asked kind
// it is only respelled, otherwise it is made absolute and the target folder's prefix is cut off. A
// conversion that can't be done travels up as nullopt and becomes -1 with an empty string in
// path_nameconform. The other C calls scan the raw string and do not use the parsed form.
enum class Kind { relative, boot, maker, absolute };

// The pieces that differ between styles. With volume Vol and rest x, vol gives "Vol:x" in colon
// style, "Vol:/x" in slash style and "Vol:\x" in Windows style. In each style vol ends with sep,
// which folder_in_style relies on.
struct Style {
    char sep;
    const char *rel;
    const char *boot;
    const char *vol; // suffix after a volume name
};

Style style_of(long style)
{
    if (style == PATH_STYLE_NATIVE || style == PATH_STYLE_COLON)
        return {':', ":", "^:", ":"};
    if (style == PATH_STYLE_NATIVE_WIN)
        return {'\\', ".\\", "\\", ":\\"};
    return {'/', "./", "/", ":/"};
}

// volume is filled only for absolute and maker names. rest has no leading prefix, so any style's
// prefix can be put before it.
struct Parsed {
    Kind kind;
    std::string volume;
    std::string rest; // separators not yet replaced
};

Parsed classify(std::string_view s)
{
    if (s.empty())
        return {Kind::absolute, {}, {}};
    if (s[0] == ':')
        return {Kind::relative, {}, std::string(s.substr(1))};
    if (s.size() >= 2 && s[0] == '.' && (s[1] == '/' || s[1] == '\\'))
        return {Kind::relative, {}, std::string(s.substr(2))};
    if (s[0] == '^' || s[0] == '/' || s[0] == '\\') {
        // Skips a second separator too: "^:x" and "/x" both leave "x".
        std::size_t skip = s.size() >= 2 && is_separator(s[1]) ? 2 : 1;
        return {Kind::boot, {}, std::string(s.substr(skip))};
    }
    std::size_t i = 0;
    while (i < s.size() && !is_separator(s[i]))
        ++i;
    std::string vol(s.substr(0, i));
    if (i < s.size())
        ++i;
    // Takes the second separator of forms such as "Vol:/x", so that "Vol:/x" and "Vol:x" both give
    // volume Vol and rest x.
    if (i < s.size() && is_separator(s[i]))
        ++i;
    // Just these two spellings mark the maker folder; any other case is read as a volume name.
    Kind k = (vol == "Srn" || vol == "srn") ? Kind::maker : Kind::absolute;
    return {k, vol, std::string(s.substr(i))};
}

std::string with_sep(std::string_view rest, char sep)
{
    std::string out(rest);
    for (auto &c : out)
        if (is_separator(c))
            c = sep;
    return out;
}

// Case-blind for ASCII letters only; all other bytes, such as those of accented letters, must
// match exactly.
bool iprefix(std::string_view s, std::string_view p)
{
    if (p.size() > s.size())
        return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        char a = s[i], b = p[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

// A known folder's absolute name in the style, ending with its separator.
std::optional<std::string> folder_in_style(const std::optional<std::string> &slash_name, const Style &st)
{
    if (!slash_name)
        return std::nullopt;
    // In colon style "Vol:/a/b" becomes "Vol:a:b:". A bare volume "Vol:/" becomes "Vol:" and
    // already ends in the separator, so none is added.
    Parsed p = classify(*slash_name);
    std::string out = p.volume + st.vol + with_sep(p.rest, st.sep);
    if (out.back() != st.sep)
        out += st.sep;
    return out;
}

// Boot names get the boot volume, maker and relative names the maker or application folder in
// front. nullopt means that folder's name is not known.
std::optional<std::string> absolute_of(const Parsed &p, const Style &st)
{
    std::string rest = with_sep(p.rest, st.sep);
    switch (p.kind) {
    case Kind::absolute:
        return p.volume + st.vol + rest;
    case Kind::boot:
        return boot_volume_name() + st.vol + rest;
    case Kind::maker: {
        auto m = folder_in_style(maker_folder_name(), st);
        if (!m)
            return std::nullopt;
        return *m + rest;
    }
    case Kind::relative: {
        auto a = folder_in_style(app_folder_name(), st);
        if (!a)
            return std::nullopt;
        return *a + rest;
    }
    }
    return std::nullopt;
}

// The remainder of `abs` after the folder prefix `folder` (which ends with the separator).
std::optional<std::string> strip_folder(const std::string &abs, std::optional<std::string> folder, char sep)
{
    if (!folder)
        return std::nullopt;
    // abs may lack the closing separator that folder has: "Vol:/a" against "Vol:/a/" is one
    // character shorter and counts as the folder itself, with an empty remainder.
    if (abs.size() + 1 == folder->size() && iprefix(*folder, abs))
        return std::string(); // the folder itself
    // Because folder ends with its separator, "Vol:/ab/x" is not taken to lie below "Vol:/a/".
    if (!iprefix(abs, *folder))
        return std::nullopt;
    std::string rem = abs.substr(folder->size());
    // Drops one doubled separator, so that "Vol:/a//x" under "Vol:/a/" gives "x" and the result
    // does not begin with a separator.
    if (!rem.empty() && rem[0] == sep)
        rem.erase(0, 1);
    return rem;
}

// The part of s after its last separator, cut to a file name's room, into name.
void copy_last_name(std::string_view s, char *name)
{
    std::size_t at = s.size();
    while (at > 0 && !is_separator(s[at - 1]))
        --at;
    std::string_view last = s.substr(at);
    // The limit counts the closing zero, so at most QIB_MAX_FILENAME_CHARS - 1 bytes are kept. The
    // caller's buffer must have room for QIB_MAX_FILENAME_CHARS.
    if (last.size() >= QIB_MAX_FILENAME_CHARS)
        last = last.substr(0, QIB_MAX_FILENAME_CHARS - 1);
    std::memcpy(name, last.data(), last.size());
    name[last.size()] = 0;
}

} // namespace

std::optional<std::string> nameconform(std::string_view src, long style, long type)
{
    if (style < 1 || style > 4)
        style = PATH_STYLE_SLASH;
    Style st = style_of(style);
    Parsed p = classify(src);
    // An empty name stays empty in any style and type, and does not fail.
    if (src.empty())
        return std::string();
    std::string rest = with_sep(p.rest, st.sep);
    // The name respelled in the new style with its kind unchanged. It needs no folder lookup, so
    // it can be returned even when the known folders have no names.
    std::string working;
    switch (p.kind) {
    case Kind::relative:
        working = st.rel + rest;
        break;
    case Kind::boot:
        working = st.boot + rest;
        break;
    default:
        working = p.volume + st.vol + rest;
        break;
    }
    // The absolute form written below another root: prefix, then the path under folder.
    auto below = [&](const std::optional<std::string> &folder,
                     const std::string &prefix) -> std::optional<std::string> {
        auto abs = absolute_of(p, st);
        if (!abs)
            return std::nullopt;
        auto rem = strip_folder(*abs, folder, st.sep);
        if (!rem)
            return std::nullopt;
        return prefix + *rem;
    };
    switch (type) {
    case PATH_TYPE_ABSOLUTE:
        return absolute_of(p, st);
    case PATH_TYPE_RELATIVE:
        // A maker name is not turned into an application-relative one, nor the reverse further
        // down, even if one folder lies inside the other.
        if (p.kind == Kind::maker)
            return std::nullopt;
        if (p.kind == Kind::relative)
            return working;
        return below(folder_in_style(app_folder_name(), st), st.rel);
    case PATH_TYPE_BOOT:
        if (p.kind == Kind::boot)
            return working;
        // With boot volume Vol in colon style, "Vol:/a/x" becomes "Vol:a:x", loses "Vol:" and
        // comes back as "^:a:x". A name on another volume gives nullopt.
        return below(boot_volume_name() + st.vol, st.boot);
    case PATH_TYPE_C74:
        if (p.kind == Kind::relative)
            return std::nullopt;
        if (p.kind == Kind::maker)
            return working;
        return below(folder_in_style(maker_folder_name(), st), std::string("Srn") + st.vol);
    default:
        return working;
    }
}

} // namespace qib

using qib::copy_last_name;
using qib::is_separator;

extern "C" {

// dst needs room for QIB_MAX_PATH_CHARS. The result is built in a string of its own before dst is
// written, so src and dst may be the same buffer. A result too long is refused, not cut.
short path_nameconform(const char *src, char *dst, long style, long type)
{
    if (!dst)
        return -1;
    auto r = qib::nameconform(src ? src : "", style, type);
    if (!r || r->size() >= QIB_MAX_PATH_CHARS) {
        dst[0] = 0;
        return -1;
    }
    std::memcpy(dst, r->c_str(), r->size() + 1);
    return 0;
}

// The first slash or colon decides, and a colon is judged by the character after it: "Vol:/x" is
// slash style, "Vol:x" colon style. A backslash with no colon before it does not settle a style.
short path_getstyle(const char *name)
{
    if (!name)
        return -1;
    for (const char *p = name; *p; ++p) {
        if (*p == '/')
            return PATH_STYLE_SLASH;
        if (*p == ':') {
            if (p[1] == '/')
                return PATH_STYLE_SLASH;
            if (p[1] == '\\')
                return PATH_STYLE_NATIVE_WIN;
            return PATH_STYLE_COLON;
        }
    }
    return -1;
}

// Unlike path_getstyle, a backslash counts by itself. In "Vol:/x" the answer is the slash after
// the colon.
char path_getseparator(const char *name)
{
    if (!name)
        return 0;
    for (const char *p = name; *p; ++p) {
        if (*p == ':')
            return p[1] == '/' ? '/' : p[1] == '\\' ? '\\' : ':';
        if (*p == '/' || *p == '\\')
            return *p;
    }
    return 0;
}

// kind receives 1 for a leading colon, 2 for a dot and separator, 0 for neither, null included.
short path_nameisrelative(const char *name, short *kind)
{
    short k = 0;
    if (name && name[0] == ':')
        k = 1;
    else if (name && name[0] == '.' && (name[1] == '/' || name[1] == '\\'))
        k = 2;
    if (kind)
        *kind = k;
    return k != 0;
}

short path_namehasseparators(const char *name, short *mustparse)
{
    short must = 0, has = 0;
    if (name && *name) {
        short kind;
        bool rel = path_nameisrelative(name, &kind);
        const char *first = name;
        while (*first && !is_separator(*first))
            ++first;
        has = rel || *first;
        // A plain slash inside a name does not force parsing: "a/b" has separators but mustparse
        // is 0, while "a:b" and "/a" set it to 1.
        must = rel || is_separator(name[0]) || *first == ':' || *first == '\\';
    }
    if (mustparse)
        *mustparse = must;
    return has;
}

short path_lastname(const char *pathname, char *name)
{
    if (!name)
        return -1;
    name[0] = 0;
    if (!pathname)
        return -1;
    std::string_view s(pathname);
    // Closing separators are dropped first, so "Vol:/a/b/" gives "b"; path_namefrompathname gives
    // an empty name for the same string.
    while (!s.empty() && is_separator(s.back()))
        s.remove_suffix(1);
    copy_last_name(s, name);
    return 0;
}

short path_namefrompathname(const char *pathname, char *name)
{
    if (!name)
        return -1;
    name[0] = 0;
    if (!pathname)
        return -1;
    std::string_view s(pathname);
    copy_last_name(s, name);
    return 0;
}

} // extern "C"
