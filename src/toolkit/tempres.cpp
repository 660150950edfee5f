/*
 * Keeps a scratch resource file in memory: copies of resources held by type and id, with optional
 * names. tempfile_init opens it empty, tempfile_manipulate puts it in the lookup chain, and
 * tempfile_close drops its contents. The copy calls read through resource_bytes, which asks the
 * scratch file first once it is chained and then the program's own tables, and store through
 * tempres_add, which refuses duplicates.
 */
#include "toolkit/tempres.h"

#include <map>
#include <utility>

#include <qib/qib_kernel.h>

#include "platform/resources/resources.h"

short g_qib_temp_resfile = -1;
short g_qib_running_on_locked_media = 0;

namespace qib {
namespace {

constexpr short kRefnum = 3; // what the program's scratch file answers; its own resources are 0
// The id or the name is already taken within the type. report_add passes over this code without a
// message.
constexpr short kAddResFailed = -194;

struct Entry {
    std::string name;
    std::string bytes;
    bool purgeable = true;
};

// Sorted by type and then id, so the entries of one type lie together in ascending id order;
// tempres_id_at counts in that order. The map is empty whenever the file is closed.
std::map<std::pair<uint32_t, short>, Entry> s_map;
bool s_open = false;
// Set apart from s_open: entries can be added and read directly once the file is open, but
// resource_bytes sees them only when this is set.
bool s_chained = false;

std::string fourcc_text(uint32_t type)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        // The highest byte comes first: 0x50494354 reads "PICT". Bytes that are not printable
        // ASCII show as a question mark.
        char c = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
        s[static_cast<size_t>(i)] = c >= ' ' && c < 127 ? c : '?';
    }
    return s;
}

// High byte first whatever the machine's own order: 0x1234 is stored as 12 34.
void put16(std::string &out, uint16_t v)
{
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
}

// Looks in the program's own tables, which serve pictures and cursors here. With null `bytes` it
// only tells whether the resource exists, and an empty picture counts as absent.
bool table_bytes(uint32_t type, short id, std::string *bytes)
{
    if (type == resources::kTypePicture) {
        std::span<const uint8_t> p = resources::picture(id);
        if (p.empty())
            return false;
        if (bytes)
            bytes->assign(reinterpret_cast<const char *>(p.data()), p.size());
        return true;
    }
    if (type == resources::kTypeCursor) {
        const resources::CursorResource *c = resources::cursor(id);
        if (!c)
            return false;
        if (bytes) {
            // The classic layout: 16 rows of image, 16 of mask, the hot spot (v, h).
            bytes->clear();
            for (uint16_t row : c->data)
                put16(*bytes, row);
            for (uint16_t row : c->mask)
                put16(*bytes, row);
            put16(*bytes, static_cast<uint16_t>(c->hot_v));
            put16(*bytes, static_cast<uint16_t>(c->hot_h));
        }
        return true;
    }
    return false;
}

// Answers -1 whatever the error, so callers of the copy functions see one failure code; the exact
// one appears only in the message.
short report_add(short err, uint32_t type, const std::string &what)
{
    if (err && err != kAddResFailed)
        qib_error("rescopy: failed to add %s %s, error %ld", fourcc_text(type).c_str(), what.c_str(),
                  static_cast<long>(err));
    return -1;
}

} // namespace

short tempres_refnum() { return s_open ? kRefnum : -1; }
bool tempres_in_chain() { return s_open && s_chained; }

// Never replaces an entry. Answers 0 when stored, -1 when the file is closed, and kAddResFailed
// when the type already has this id or this name.
short tempres_add(uint32_t type, short id, const std::string &name, std::string bytes, bool purgeable)
{
    if (!s_open)
        return -1;
    if (s_map.count({type, id}))
        return kAddResFailed;
    // Names are unique within a type; unnamed entries may be as many as there are ids.
    if (!name.empty())
        for (const auto &[key, e] : s_map)
            if (key.first == type && e.name == name)
                return kAddResFailed;
    s_map[{type, id}] = Entry{name, std::move(bytes), purgeable};
    return 0;
}

bool tempres_get(uint32_t type, short id, std::string *bytes, std::string *name)
{
    auto it = s_map.find({type, id});
    if (!s_open || it == s_map.end())
        return false;
    if (bytes)
        *bytes = it->second.bytes;
    if (name)
        *name = it->second.name;
    return true;
}

// An empty name finds nothing, although unnamed entries exist.
bool tempres_get_named(uint32_t type, const std::string &name, std::string *bytes, short *id)
{
    if (!s_open || name.empty())
        return false;
    for (const auto &[key, e] : s_map)
        if (key.first == type && e.name == name) {
            if (bytes)
                *bytes = e.bytes;
            if (id)
                *id = key.second;
            return true;
        }
    return false;
}

bool tempres_remove(uint32_t type, short id) { return s_map.erase({type, id}) > 0; }

short tempres_unique_id(uint32_t type)
{
    // Ids from 128 up are free for the program's copies; the table's own ids are skipped too.
    for (int id = 128; id <= 32767; ++id)
        if (!s_map.count({type, static_cast<short>(id)}) &&
            !table_bytes(type, static_cast<short>(id), nullptr))
            return static_cast<short>(id);
    return 0;
}

int tempres_count(uint32_t type)
{
    int n = 0;
    for (const auto &entry : s_map)
        if (entry.first.first == type)
            ++n;
    return s_open ? n : 0;
}

// `index` counts from 1 up to tempres_count; an index outside that answers false and leaves *id
// alone.
bool tempres_id_at(uint32_t type, int index, short *id)
{
    if (!s_open || index < 1)
        return false;
    int n = 0;
    for (const auto &entry : s_map)
        if (entry.first.first == type && ++n == index) {
            if (id)
                *id = entry.first.second;
            return true;
        }
    return false;
}

bool resource_bytes(uint32_t type, short id, std::string *bytes, std::string *name)
{
    // A chained entry hides the program's own resource of the same type and id.
    if (tempres_in_chain() && tempres_get(type, id, bytes, name))
        return true;
    // The tables have no names, so a name left in the caller's string must not pass for this
    // resource's.
    if (name)
        name->clear();
    return table_bytes(type, id, bytes);
}

} // namespace qib

using namespace qib;

extern "C" {

// Also serves to start over: earlier entries are dropped and the file is out of the chain until
// tempfile_manipulate is called.
void tempfile_init(void)
{
    s_map.clear();
    s_open = true;
    s_chained = false;
    g_qib_running_on_locked_media = 0;
    g_qib_temp_resfile = kRefnum;
}

void tempfile_manipulate(void)
{
    // Without an open file the call has no effect, so tempfile_init must come first.
    if (s_open)
        s_chained = true;
}

void tempfile_close(void)
{
    s_map.clear();
    s_open = false;
    s_chained = false;
    g_qib_temp_resfile = -1;
}

short residcopy(uint32_t type, short srcID, short dstID, short noPurge)
{
    std::string id = std::to_string(srcID);
    if (!s_open) {
        qib_error("rescopy: no temp file, not copying %s %s", fourcc_text(type).c_str(), id.c_str());
        return -1;
    }
    std::string bytes, name;
    // The source may be an entry of the scratch file itself when that is chained. Copying such an
    // entry to its own id then fails as a duplicate, with -1 and no message.
    if (!resource_bytes(type, srcID, &bytes, &name)) {
        qib_error("rescopy: failed to get %s %s", fourcc_text(type).c_str(), id.c_str());
        return -1;
    }
    // A copy from the tables is stored unnamed, since resource_bytes cleared the name. A nonzero
    // noPurge stores the entry as not purgeable.
    short err = tempres_add(type, dstID, name, std::move(bytes), noPurge == 0);
    return err ? report_add(err, type, std::to_string(dstID)) : 0;
}

short rescopy(uint32_t type, short id) { return residcopy(type, id, id, 0); }

short resnamecopy(uint32_t type, const char *name)
{
    // Names are cut to 255 bytes; a null name becomes an empty one, which the lookup below does
    // not find.
    std::string n = name ? std::string(name).substr(0, 255) : std::string();
    if (!s_open) {
        qib_error("rescopy: no temp file, not copying %s %s", fourcc_text(type).c_str(), n.c_str());
        return -1;
    }
    std::string bytes;
    if (!tempres_in_chain() || !tempres_get_named(type, n, &bytes)) {
        // The program's own resources carry no names.
        qib_error("rescopy: failed to get %s %s", fourcc_text(type).c_str(), n.c_str());
        return -1;
    }
    // A copy of a resource of the file itself under the same name: the name is taken already.
    short err = tempres_add(type, tempres_unique_id(type), n, std::move(bytes), true);
    return err ? report_add(err, type, n) : 0;
}

} // extern "C"
