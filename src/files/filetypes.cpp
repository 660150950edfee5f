// The suffix/type map and the header sniffers. Both are std containers in registration order
// (they only grow); suffixes compare ASCII case-insensitively.
#include "files/filetypes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/paths.h"
#include "platform/files/posix_fs.h"

namespace {

// Maps file name suffixes to four-character types and recognises types from a file's first bytes.
// Built-in rows and sniffers are put in on first use, through the ensure call the table lookups
// start with. Where a suffix has several rows, the earliest is its default type. filetype_rules
// joins both tables: it tests for a folder, then looks up the suffix, and sniffs when the suffix
// is ambiguous or unknown. Lookups hand out pointers into the vectors, so a pointer must not be
// kept across a later registration.
struct Row {
    std::string suffix; // with the leading '.', as registered
    t_fourcc type;
    long nosub;
    t_symbol *description;
    // Set on each row of a suffix once that suffix has rows of two different types.
    bool ambiguous;
};

// The test for one type. With fun null, data is the pattern to compare; want is the number of
// leading bytes to fetch for the test.
struct Sniffer {
    t_fourcc type;
    long want;
    t_sniff_fn fun;
    std::vector<unsigned short> data;
};

// Also the longest pattern that can be registered, so a whole pattern fits in the buffer.
constexpr std::size_t kSniffBuffer = 256;
constexpr long kMaxSuffixes = 64;

std::vector<Row> s_rows;
std::vector<Sniffer> s_sniffers;
bool s_ready = false;

std::string lower(std::string_view s)
{
    std::string out(s);
    for (auto &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

bool same_suffix(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// The last dot decides: "a.tar.gz" gives ".gz", and a name without a dot gives an empty view. The
// view points into the caller's characters and must not outlive them.
std::string_view suffix_of(std::string_view name)
{
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// Registration order settles duplicates: ".pat" finds its qibb row, not the later TEXT one.
const Row *first_row(std::string_view suffix)
{
    if (suffix.empty())
        return nullptr;
    for (auto &r : s_rows)
        if (same_suffix(r.suffix, suffix))
            return &r;
    return nullptr;
}

// A missing or empty list places no limit on the type.
bool in_list(t_fourcc t, const t_fourcc *types, short n)
{
    if (n <= 0 || !types)
        return true;
    return std::find(types, types + n, t) != types + n;
}

// Text: printable or white space. Bytes of 128 and above are Mac Roman characters, whatever the
// locale says.
long sniff_text(const unsigned char *b, long n, long, const unsigned short *)
{
    for (long i = 0; i < n; ++i) {
        unsigned char c = b[i];
        if (c >= 128 || (c >= 32 && c < 127) || c == ' ' || (c >= 9 && c <= 13))
            continue;
        return 0;
    }
    // Also reached when n is 0, so an empty file passes as text.
    return 1;
}

// Five matching bytes are enough: 2 or 3 first, then 0, 0, 0 and 0x70.
long sniff_binpatcher(const unsigned char *b, long n, long, const unsigned short *)
{
    static const unsigned char v2[8] = {2, 0, 0, 0, 0x70, 'q', 'i', 'b'};
    static const unsigned char v3[8] = {3, 0, 0, 0, 0x70, 'q', 'i', 'b'};
    if (n >= 8 && (!std::memcmp(b, v2, 8) || !std::memcmp(b, v3, 8)))
        return 1;
    return n >= 5 && (!std::memcmp(b, v2, 5) || !std::memcmp(b, v3, 5));
}

long sniff_data(const unsigned char *b, long n, long, const unsigned short *data) { return 0; }

bool match_pattern(const Sniffer &s, const unsigned char *b, long n)
{
    long m = std::min<long>(n, static_cast<long>(s.data.size()));
    // An entry of 65535 matches any byte; entries are wider than a byte so that this value cannot
    // collide with a real one.
    for (long i = 0; i < m; ++i)
        if (s.data[i] != 65535 && s.data[i] != b[i])
            return false;
    return true;
}

void install_pattern(t_fourcc type, const char *pattern)
{
    std::vector<unsigned short> d;
    // The cast to unsigned char matters where char is signed: "\xff" would otherwise widen to
    // 65535 and turn into a wildcard.
    for (const char *p = pattern; *p; ++p)
        d.push_back(*p == '?' ? 65535 : static_cast<unsigned char>(*p));
    // The first sniffer for a type stays. The size is taken before the vector is moved from, since
    // a braced list is evaluated left to right.
    if (std::none_of(s_sniffers.begin(), s_sniffers.end(), [&](const Sniffer &s) { return s.type == type; }))
        s_sniffers.push_back({type, static_cast<long>(d.size()), nullptr, std::move(d)});
}

const Sniffer *sniffer_for(t_fourcc type)
{
    for (auto &s : s_sniffers)
        if (s.type == type)
            return &s;
    return nullptr;
}

void ensure() { fileformat_init(); }

// Short names are padded with spaces, so "GIF" becomes "GIF " with a trailing space; characters
// after the fourth are ignored.
t_fourcc code_of(t_symbol *s)
{
    char c[4] = {' ', ' ', ' ', ' '};
    if (s)
        for (int i = 0; i < 4 && s->s_name[i]; ++i)
            c[i] = s->s_name[i];
    return QIB_FOURCC(c[0], c[1], c[2], c[3]);
}

// The sniff of a file: reads at most the sniff buffer from the start, then runs each type's test.
short sniff_posix(const std::string &posix, t_fourcc *type, const t_fourcc *types, short n)
{
    // An empty list means no match here, unlike in in_list, where it accepts everything.
    if (!types || n <= 0)
        return 0;
    int fd = -1;
    unsigned char buf[kSniffBuffer];
    long have = 0, length = 0;
    short found = 0;
    for (short i = 0; i < n && !found; ++i) {
        const Sniffer *s = sniffer_for(types[i]);
        if (!s)
            continue;
        long want = std::min<long>(s->want, kSniffBuffer);
        // Opened only when a listed type has a sniffer, so a list without one costs no file
        // access.
        if (fd < 0) {
            fd = ::open(posix.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return 0;
            struct stat st;
            // The test is made on the open descriptor, so it concerns the same file that is then
            // read.
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                return 0;
            }
            length = static_cast<long>(std::min<off_t>(st.st_size, LONG_MAX));
        }
        // Bytes fetched for earlier types are kept and only the missing ones are read: after a
        // want of 4, a want of 16 reads 12 more at offset 4. The loop continues after short reads.
        while (have < want && have < length) {
            ssize_t r = pread(fd, buf + have, static_cast<size_t>(want - have), have);
            if (r <= 0)
                break;
            have += r;
        }
        // The buffer may hold more than this type asked for, so the test sees no more than its own
        // want.
        long given = std::min(have, want);
        bool ok = s->fun ? s->fun(buf, given, length, s->data.data()) != 0 : match_pattern(*s, buf, given);
        if (ok) {
            *type = s->type;
            // Ends the loop, so the order of the caller's list decides between types that would
            // both match.
            found = 1;
        }
    }
    if (fd >= 0)
        ::close(fd);
    return found;
}

} // namespace

namespace qib {

// A folder whose name ends in ".qbo" (exactly: "X.QBO" is an ordinary folder) is one file, an
// external's bundle.
bool is_package(std::string_view name) { return name.size() > 4 && name.substr(name.size() - 4) == ".qbo"; }

t_fourcc filetype_rules(const std::string &posix, std::string_view name, bool is_dir, const t_fourcc *types,
                        short ntypes, bool sniff)
{
    ensure();
    // A package goes on to the suffix lookup as a file would, but is never sniffed.
    if (is_dir && !is_package(name))
        return kTypeFolder;
    std::string_view suf = suffix_of(name);
    t_fourcc t = 0;
    if (const Row *r = first_row(suf)) {
        if (r->ambiguous && sniff && !is_dir) {
            std::vector<t_fourcc> cands;
            // Candidates keep registration order, which is also the order of the tests: for
            // ".pat", qibb and then TEXT.
            for (auto &row : s_rows)
                if (same_suffix(row.suffix, suf))
                    cands.push_back(row.type);
            if (sniff_posix(posix, &t, cands.data(), static_cast<short>(cands.size())))
                return t;
            // When no candidate matches, the type stays unknown; the first row is not used as a
            // fallback.
            return 0;
        }
        // Without sniffing, an ambiguous suffix gets its first row's type, so ".pat" answers qibb.
        return r->type;
    }
    if (sniff && !is_dir && sniff_posix(posix, &t, types, ntypes))
        return t;
    return 0;
}

} // namespace qib

using namespace qib;

extern "C" {

void fileformat_init(void)
{
    if (s_ready)
        return;
    // Set before the tables are filled, because the registration calls below run ensure, which
    // comes back here; set later, it would recurse without end.
    s_ready = true;
    struct {
        const char *suffix, *type;
        long nosub;
        const char *desc;
    } rows[] = {{".txt", "TEXT", 0, nullptr},  {".qbo", "iLaX", 0, nullptr},
                {".pat", "qibb", 0, nullptr},  {".qbb", "qibb", 0, nullptr},
                {".pat", "TEXT", 0, nullptr},  {".qbf", "qb@c", 0, "Collective"},
                {".help", "qibb", 1, nullptr}, {".help", "TEXT", 1, nullptr}};
    // The order of the rows matters: ".pat" and ".help" get qibb as their default, and their TEXT
    // rows then make them ambiguous.
    for (auto &r : rows)
        fileformat_add(gensym(r.suffix), gensym(r.type), r.nosub, r.desc ? gensym(r.desc) : nullptr);
    fileformat_installsniffer(kTypeText, sniff_text, 16, nullptr);
    fileformat_installsniffer(kTypeBinPatcher, sniff_binpatcher, 16, nullptr);
    install_pattern(QIB_FOURCC('A', 'I', 'F', 'F'), "FORM????AIF");
    install_pattern(QIB_FOURCC('N', 'x', 'T', 'S'), ".snd");
    install_pattern(QIB_FOURCC('W', 'A', 'V', 'E'), "RIFF????WAVE");
    install_pattern(QIB_FOURCC('M', 'i', 'd', 'i'), "MThd");
    install_pattern(QIB_FOURCC('G', 'I', 'F', 'f'), "GIF");
    // JPEG: the start-of-image marker, an APP0 or APP1 marker, its length, and "JFIF" or "Exif"
    // cannot both fit one pattern, so the three marker bytes decide.
    install_pattern(QIB_FOURCC('J', 'P', 'E', 'G'), "\xff\xd8\xff");
    install_pattern(QIB_FOURCC('M', 'o', 'o', 'V'), "????moov");
}

void fileformat_add(t_symbol *suffix, t_symbol *type, long nosub, t_symbol *description)
{
    ensure();
    if (!suffix || !type || !suffix->s_name[0])
        return;
    t_fourcc t = code_of(type);
    int count = 0;
    for (auto &r : s_rows) {
        if (same_suffix(r.suffix, suffix->s_name)) {
            // A repeat of the same suffix and type is dropped, along with its nosub and
            // description.
            if (r.type == t)
                return;
            ++count;
        }
    }
    s_rows.push_back({suffix->s_name, t, nosub, description, false});
    // count leaves out the new row, so one earlier row is enough: adding TEXT for ".pat" after
    // qibb gives 1 + 1. The older rows must be marked too, since filetype_rules looks at the flag
    // of the first one.
    if (count + 1 >= 2)
        for (auto &r : s_rows)
            if (same_suffix(r.suffix, suffix->s_name))
                r.ambiguous = true;
}

// Registers a test unless the type already has one or wantbytes is outside 0 to 256. Given data
// must hold wantbytes entries; they are copied, so the caller may release its array.
void fileformat_installsniffer(t_fourcc type, t_sniff_fn fun, long wantbytes, const unsigned short *data)
{
    ensure();
    if (sniffer_for(type) || wantbytes < 0 || wantbytes > static_cast<long>(kSniffBuffer))
        return;
    Sniffer s{type, wantbytes, fun, {}};
    if (data)
        s.data.assign(data, data + wantbytes);
    if (!fun && !data)
        s.fun = sniff_data; // no pattern: never matches
    s_sniffers.push_back(std::move(s));
}

// The first atom names the type and each further atom stands for one byte: a symbol gives its
// first character, or a wildcard for '*', an integer its low 8 bits (257 gives 1), and any other
// atom a wildcard.
short fileformat_definesniffer(short argc, const t_atom *argv)
{
    ensure();
    if (argc < 1 || !argv || argv[0].a_type != A_SYM) {
        qib_error("definesniffer: type expected");
        return -1;
    }
    if (argc - 1 > static_cast<short>(kSniffBuffer)) {
        qib_error("definesniffer: pattern longer than %d bytes", static_cast<int>(kSniffBuffer));
        return -1;
    }
    std::vector<unsigned short> d;
    for (short i = 1; i < argc; ++i) {
        const t_atom &a = argv[i];
        if (a.a_type == A_SYM)
            d.push_back(a.a_w.w_sym->s_name[0] == '*' ? 65535
                                                      : static_cast<unsigned char>(a.a_w.w_sym->s_name[0]));
        else if (a.a_type == A_LONG)
            d.push_back(static_cast<unsigned short>(a.a_w.w_long & 0xFF));
        else
            d.push_back(65535);
    }
    t_fourcc t = code_of(argv[0].a_w.w_sym);
    // A type that already has a sniffer keeps it, and the call still answers 0.
    if (sniffer_for(t))
        return 0;
    // A pattern without bytes matches every file.
    s_sniffers.push_back({t, static_cast<long>(d.size()), nullptr, std::move(d)});
    return 0;
}

// Answers 1 and fills type when the rules find one; on failure it answers 0 and leaves type
// untouched.
short fileformat_filetype(const char *name, short path, t_fourcc *type, const t_fourcc *types, short n,
                          short sniff)
{
    ensure();
    std::string posix;
    if (!type || resolve_file(path, name, posix, true))
        return 0;
    struct stat st;
    if (stat(posix.c_str(), &st) != 0)
        return 0;
    t_fourcc t = filetype_rules(posix, name ? name : "", S_ISDIR(st.st_mode), types, n, sniff != 0);
    if (!t)
        return 0;
    *type = t;
    return 1;
}

short fileformat_ispkg(const char *name, short path, char *suffix, t_fourcc *type)
{
    ensure();
    std::string posix;
    if (!name || !*name || resolve_file(path, name, posix))
        return 0;
    struct stat st;
    // Both conditions are needed: a regular file ending in ".qbo" is no package, nor is a folder
    // with another ending.
    if (stat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !is_package(name))
        return 0;
    if (suffix) {
        std::string_view suf = suffix_of(name);
        // The caller's buffer needs up to 256 bytes, terminator included.
        std::size_t n = std::min<std::size_t>(suf.size(), 255);
        std::memcpy(suffix, suf.data(), n);
        suffix[n] = 0;
    }
    if (type) {
        // A type stored with the folder wins over the one its suffix gives.
        t_fourcc t = fs::get_type(posix);
        *type = t ? t : filetype_rules(posix, name, true, nullptr, 0, false);
    }
    return 1;
}

short fileformat_ispackage(const t_fspec *spec, char *suffix, t_fourcc *type)
{
    return spec ? fileformat_ispkg(spec->name, spec->path, suffix, type) : 0;
}

// Goes by content alone: neither the suffix nor a stored type is consulted.
short fileformat_sniff(const char *name, short path, t_fourcc *type, const t_fourcc *types, short n)
{
    ensure();
    std::string posix;
    if (!type || resolve_file(path, name, posix))
        return 0;
    return sniff_posix(posix, type, types, n);
}

// The answer says whether the name has a suffix, not whether it is known: an unregistered ".xyz"
// returns 1 with type 0.
short fileformat_type(const char *name, t_fourcc *type)
{
    ensure();
    std::string_view suf = suffix_of(name ? name : "");
    const Row *r = first_row(suf);
    if (type)
        *type = r ? r->type : 0;
    return !suf.empty();
}

void fileformat_suffix(const char *name, char *suffix)
{
    if (!suffix)
        return;
    std::string_view suf = suffix_of(name ? name : "");
    std::size_t n = std::min<std::size_t>(suf.size(), QIB_MAX_FILENAME_CHARS - 1);
    std::memcpy(suffix, suf.data(), n);
    suffix[n] = 0;
}

t_fourcc fileformat_suffixtotype(t_symbol *suffix)
{
    ensure();
    const Row *r = suffix ? first_row(suffix->s_name) : nullptr;
    return r ? r->type : 0;
}

t_symbol *fileformat_suffixtodesc(t_symbol *suffix)
{
    ensure();
    const Row *r = suffix ? first_row(suffix->s_name) : nullptr;
    return r ? r->description : nullptr;
}

// Fills suffixes in registration order, at most 64, so the array needs room for that many. A null
// array just counts.
void fileformat_typetosuffix(t_fourcc type, t_symbol **suffixes, long *count)
{
    ensure();
    long n = 0;
    for (auto &r : s_rows)
        if (r.type == type && n < kMaxSuffixes) {
            if (suffixes)
                suffixes[n] = gensym(r.suffix.c_str());
            ++n;
        }
    if (count)
        *count = n;
}

// Writes the name's suffix in lower case if one of its rows has a listed type, and an empty string
// otherwise. Every row is tried, not just the first, so "X.PAT" with TEXT listed gives ".pat".
void fileformat_typesuffix(const char *name, char *suffix, const t_fourcc *types, short n)
{
    ensure();
    if (!suffix)
        return;
    suffix[0] = 0;
    // An empty list gives an empty suffix, so this must come before in_list, which would accept
    // every type.
    if (n <= 0)
        return;
    std::string suf = lower(suffix_of(name ? name : ""));
    if (suf.empty())
        return;
    for (auto &r : s_rows)
        if (same_suffix(r.suffix, suf) && in_list(r.type, types, n)) {
            std::size_t m = std::min<std::size_t>(suf.size(), QIB_MAX_FILENAME_CHARS - 1);
            std::memcpy(suffix, suf.data(), m);
            suffix[m] = 0;
            return;
        }
}

// Answers 0 when the suffix was cut off and 1 when the name was left alone. Only the first row of
// the suffix counts, for both its type and its nosub flag.
short fileformat_stripsuffix(char *name, const t_fourcc *types, short n)
{
    ensure();
    if (!name)
        return 1;
    std::string_view suf = suffix_of(name);
    const Row *r = first_row(suf);
    if (!r || r->nosub || !in_list(r->type, types, n))
        return 1;
    // The suffix ends the name, so the cut falls at its dot: "a.pat" is 5 long, less 4, and ends
    // after "a".
    name[std::strlen(name) - suf.size()] = 0;
    return 0;
}

// Equal names, or names equal once a loses a strippable suffix, give 0: "foo.txt" against "foo"
// with TEXT listed. b is never stripped, so the order of the arguments matters.
long fileformat_strcmp(const char *a, const char *b, const t_fourcc *types, short n)
{
    // Two null names count as equal, and one null as different.
    if (!a || !b)
        return a != b;
    int c = std::strcmp(a, b);
    if (c == 0 || n == 0)
        return c;
    // Stripping writes into the name, so it works on a copy.
    char buf[QIB_MAX_FILENAME_CHARS];
    std::size_t len = std::min<std::size_t>(std::strlen(a), sizeof buf - 1);
    std::memcpy(buf, a, len);
    buf[len] = 0;
    fileformat_stripsuffix(buf, types, n);
    return std::strcmp(buf, b);
}

short fileformat_suffixcouldmap(const char *name, t_fourcc type)
{
    ensure();
    std::string_view suf = suffix_of(name ? name : "");
    // A name without a suffix rules nothing out.
    if (suf.empty())
        return 1;
    for (auto &r : s_rows)
        if (same_suffix(r.suffix, suf) && r.type == type)
            return 1;
    return 0;
}

short fileformat_subok(t_symbol *suffix)
{
    ensure();
    const Row *r = suffix ? first_row(suffix->s_name) : nullptr;
    return r && !r->nosub;
}

short fileformat_match(const char *name, const t_fourcc *types, short n, char *base, t_fourcc *type)
{
    ensure();
    std::string_view nm(name ? name : "");
    std::string_view suf = suffix_of(nm);
    // The base name is written before the lookup, so the caller gets it even when the answer is 0.
    if (base) {
        std::size_t m = std::min<std::size_t>(nm.size() - suf.size(), QIB_MAX_FILENAME_CHARS - 1);
        std::memcpy(base, nm.data(), m);
        base[m] = 0;
    }
    const Row *r = first_row(suf);
    if (!r || !in_list(r->type, types, n))
        return 0;
    if (type)
        *type = r->type;
    return 1;
}

short path_extension(const char *name, t_fourcc *type, const t_fourcc *types, short n)
{
    return fileformat_match(name, types, n, nullptr, type);
}

// Most significant byte first: 0x41494646 gives "AIFF". The buffer needs five bytes.
void fileformat_typetostring(t_fourcc type, char *text)
{
    if (!text)
        return;
    text[0] = static_cast<char>(type >> 24);
    text[1] = static_cast<char>(type >> 16);
    text[2] = static_cast<char>(type >> 8);
    text[3] = static_cast<char>(type);
    text[4] = 0;
}

short fileformat_typeisfolder(t_fourcc type) { return type == QIB_FOURCC('A', 'P', 'P', 'L'); }

void fileformat_printlist(void)
{
    ensure();
    for (auto &r : s_rows) {
        char t[5];
        fileformat_typetostring(r.type, t);
        post("%s -> %s, nosub %ld, ambiguous %d", r.suffix.c_str(), t, r.nosub, r.ambiguous ? 1 : 0);
    }
}

} // extern "C"
