/*
 * Builds a temporary folder under /tmp, fills it with bundles and patcher text, and runs the
 * program on it with its preferences kept inside. Files go in before run is called, and the
 * destructor deletes the folder, so its paths die with the scene. The resource builders return
 * big-endian strings that nest: cfrg_resource into resource_file, and that into appledouble.
 */
#include "plugin_scene.h"

#include <cstdlib>
#include <fstream>

namespace qib::test {

PluginScene::PluginScene()
{
    char tmpl[] = "/tmp/qib-plugins-XXXXXX";
    const char *made = mkdtemp(tmpl);
    dir_ = made ? made : "";
    std::filesystem::create_directory(dir_ + "/config");
}

PluginScene::~PluginScene()
{
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void PluginScene::add_bundle(const std::string &from_folder, const std::string &name)
{
    std::filesystem::copy(from_folder + "/" + name + ".qbo", dir_ + "/" + name + ".qbo",
                          std::filesystem::copy_options::recursive);
}

std::string PluginScene::write_patcher(const std::string &name, const std::vector<std::string> &boxes,
                                       const std::vector<Cord> &cords)
{
    std::string text = "qib v2;#N vpatcher 20 40 620 540;";
    int y = 20;
    for (const std::string &b : boxes) {
        // The first word is the box kind, and the rest goes after the fixed fields: "newex tadd 5"
        // listed first becomes "#P newex 20 20 100 196617 tadd 5;".
        auto space = b.find(' ');
        std::string kind = b.substr(0, space);
        std::string rest = space == std::string::npos ? "" : b.substr(space + 1);
        text += "#P " + kind + " 20 " + std::to_string(y) + " 100 196617 " + rest + ";";
        y += 25;
    }
    // A cord names its boxes counting from the last box made.
    int last = static_cast<int>(boxes.size()) - 1;
    // With four boxes last is 3, so the cord {0, 0, 1, 0} becomes "#P connect 3 0 2 0;".
    for (const Cord &c : cords)
        text += "#P connect " + std::to_string(last - c.from) + " " + std::to_string(c.outlet) + " " +
                std::to_string(last - c.to) + " " + std::to_string(c.inlet) + ";";
    text += "#P pop;";
    write_file(name, text);
    return dir_ + "/" + name;
}

void PluginScene::write_file(const std::string &name, const std::string &bytes)
{
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
}

ProcResult PluginScene::run(const std::vector<std::string> &patchers, std::vector<std::string> extra)
{
    // This changes the test process's own environment and is not undone, so each run sets it again
    // for its own scene.
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), patchers.begin(), patchers.end());
    return run_qib(args);
}

// "a\n\nb\n" gives "a", "" and "b": blank lines are kept, but a final newline adds no empty line.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        out.push_back(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    return out;
}

namespace {

std::string be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

} // namespace

std::string resource_file(uint32_t type, int16_t id, const std::string &data)
{
    const uint32_t data_off = 256;
    std::string data_area = be32(static_cast<uint32_t>(data.size())) + data;
    // Both counts are stored as one less than the number, hence the zeros. The reference starts 2
    // + 4 + 2 + 2 = 10 bytes into this list.
    std::string types = be16(0) + be32(type) + be16(0) + be16(10); // one type, one reference
    std::string ref = be16(static_cast<uint16_t>(id)) + be16(0xFFFF) + std::string(4, '\0') + be32(0);
    std::string body = types + ref;
    uint32_t map_off = data_off + static_cast<uint32_t>(data_area.size());
    // The map has 28 bytes before its body: the 16-byte header repeated, then 4 + 2 + 2 + 2 + 2.
    // The body is 10 + 12 bytes, so map_len is 50.
    uint32_t map_len = 28 + static_cast<uint32_t>(body.size());
    std::string header =
        be32(data_off) + be32(map_off) + be32(static_cast<uint32_t>(data_area.size())) + be32(map_len);
    std::string map = header + be32(0) + be16(0) + be16(0) + be16(28) + be16(map_len) + body;
    std::string file = header;
    file.resize(data_off, '\0');
    return file + data_area + map;
}

std::string appledouble(uint32_t type, uint32_t creator, const std::string &fork)
{
    std::string finder = be32(type) + be32(creator) + std::string(24, '\0');
    std::string head = be32(0x00051607) + be32(0x00020000) + std::string(16, '\0') + be16(2);
    // The head takes 26 bytes and its two entries 12 each, so the Finder data starts at 50 and,
    // being 32 bytes long, puts the fork at 82.
    uint32_t at = 26 + 2 * 12;
    head += be32(9) + be32(at) + be32(static_cast<uint32_t>(finder.size()));
    head +=
        be32(2) + be32(at + static_cast<uint32_t>(finder.size())) + be32(static_cast<uint32_t>(fork.size()));
    return head + finder + fork;
}

std::string cfrg_resource(const std::vector<std::string> &members)
{
    std::string r(28, '\0');
    r += be32(static_cast<uint32_t>(members.size()));
    for (std::size_t i = 0; i < members.size(); ++i) {
        // 43 bytes come before the name, and the sum is rounded up to a multiple of 4: "oldfrag"
        // gives 50, padded to 52.
        std::size_t size = (43 + members[i].size() + 3) / 4 * 4;
        std::string m(24, '\0');
        m += be32(static_cast<uint32_t>(100 * (i + 1))) + be32(50) + std::string(8, '\0');
        m += be16(static_cast<uint32_t>(size)) + static_cast<char>(members[i].size()) + members[i];
        m.resize(size, '\0');
        r += m;
    }
    return r;
}

} // namespace qib::test
