/*
 * Compares the rank of the folder a file lies in with the rank of the folder each of its quoted
 * includes lands in. check_layers collects and sorts the paths, check_file judges one file at a
 * time and appends to the shared result list, and describe turns that list into text. An include
 * is first resolved to a path relative to the root, because only the first part of such a path can
 * be looked up in the rank table.
 */
#include "layer_check.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>

namespace qib::test {
namespace {

namespace fs = std::filesystem;

// Lowest first. The object library and the folders beside it share a rank: none of them may
// include another.
const std::map<std::string, int> &ranks()
{
    // A folder without an entry is reported both as the home of a file and as the target of an
    // include, so a new top folder needs a rank here.
    static const std::map<std::string, int> r = {
        {"platform", 0}, {"kernel", 1},  {"message", 2}, {"flow", 3},    {"obex", 4}, {"files", 5},
        {"media", 6},    {"toolkit", 7}, {"patcher", 8}, {"objects", 9}, {"midi", 9}, {"timeline", 9},
        {"plugins", 9},  {"sketch", 9},  {"app", 10},    {"main", 11},
    };
    return r;
}

std::optional<int> rank_of(const std::string &folder)
{
    auto it = ranks().find(folder);
    if (it == ranks().end())
        return std::nullopt;
    return it->second;
}

bool is_source(const fs::path &p)
{
    static const std::set<std::string> exts = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc"};
    return exts.count(p.extension().string()) != 0;
}

std::string top_folder(const fs::path &rel)
{
    // A bare "core.h" gives "core.h" itself, so callers ask has_parent_path() first.
    auto it = rel.begin();
    return it == rel.end() ? std::string() : it->string();
}

// Where an include lands, relative to the root: beside the including file when such a file
// exists there, else from the root, as the build's include path has it. Empty when it leaves
// the tree.
std::optional<fs::path> resolve(const fs::path &root, const fs::path &file_rel, const std::string &inc)
{
    fs::path beside = (file_rel.parent_path() / inc).lexically_normal();
    // The fallback is not tested for existence, so an include of a missing header is still judged
    // by its folder.
    fs::path rel = fs::exists(root / beside) ? beside : fs::path(inc).lexically_normal();
    if (rel.empty() || top_folder(rel) == ".." || rel.is_absolute())
        return std::nullopt;
    return rel;
}

void check_file(const fs::path &root, const fs::path &rel, const std::set<std::string> &box_allowed,
                std::vector<LayerViolation> &out)
{
    static const std::regex include_re(R"(^\s*#\s*include\s*"([^"]*)\")");
    // filename() is empty for a root that ends in a slash; the shown path then loses its leading
    // folder.
    const std::string shown = (root.filename() / rel).generic_string();
    const std::string from = rel.has_parent_path() ? top_folder(rel) : std::string();
    const std::optional<int> from_rank = rank_of(from);
    if (!from_rank) {
        out.push_back({shown, 0, "", "the file lies in no folder of the layer order"});
        return;
    }
    std::ifstream in(root / rel);
    std::string text;
    int lineno = 0;
    while (std::getline(in, text)) {
        ++lineno;
        std::smatch m;
        if (!std::regex_search(text, m, include_re))
            continue;
        const std::string inc = m[1].str();
        auto fail = [&](std::string why) { out.push_back({shown, lineno, inc, std::move(why)}); };
        std::optional<fs::path> target = resolve(root, rel, inc);
        if (!target) {
            fail("reaches outside the source tree");
            continue;
        }
        const std::string to = target->has_parent_path() ? top_folder(*target) : std::string();
        if (to == from)
            continue;
        std::optional<int> to_rank = rank_of(to);
        if (!to_rank) {
            fail("'" + (to.empty() ? inc : to) + "' is no folder of the layer order");
            continue;
        }
        // The allowed list is asked last, so an entry in it cannot excuse an include that goes up
        // or sideways: objects (9) to midi (9) fails either way.
        if (*to_rank > *from_rank)
            fail(from + " may not include " + to + ", a higher layer");
        else if (*to_rank == *from_rank)
            fail(from + " may not include " + to + ", which lies beside it");
        else if (from == "objects" && box_allowed.count(target->generic_string()) == 0)
            fail("box classes include only <qib/...>, objects/ and the allowed headers");
    }
}

} // namespace

std::vector<LayerViolation> check_layers(const fs::path &root, const std::set<std::string> &box_allowed)
{
    std::vector<fs::path> files;
    for (const auto &e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && is_source(e.path()))
            files.push_back(e.path().lexically_relative(root));
    // Directory iteration has no fixed order; sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<LayerViolation> out;
    for (const fs::path &rel : files)
        check_file(root, rel, box_allowed, out);
    return out;
}

std::string describe(const std::vector<LayerViolation> &violations)
{
    std::string s;
    for (const LayerViolation &v : violations) {
        s += v.file + ":" + std::to_string(v.line) + ": ";
        if (!v.include.empty())
            s += "#include \"" + v.include + "\": ";
        s += v.why + "\n";
    }
    return s;
}

} // namespace qib::test
