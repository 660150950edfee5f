#include "files/standalone.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace qib {

namespace {

std::string s_single_path;

// The running executable's file name and folder, from the system's own link to it.
bool executable(std::string &folder, std::string &name)
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return false;
    std::string path(buf, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    folder = path.substr(0, slash);
    name = path.substr(slash + 1);
    return !name.empty();
}

} // namespace

bool single_check()
{
    s_single_path.clear();
    std::string folder, name;
    if (!executable(folder, name))
        return false;
    // A name with a suffix is cut where that suffix first occurs.
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name = name.substr(0, name.find(name.substr(dot)));
    std::string path = folder + "/Contents/" + name + ".qbf";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    s_single_path = path;
    return true;
}

const std::string &single_path() { return s_single_path; }

} // namespace qib
