#include "files/filetypes.h"

#include "files/paths.h"

namespace qib {

bool is_package(std::string_view) {
    return false;
}

t_fourcc filetype_rules(const std::string &, std::string_view name, bool is_dir, const t_fourcc *, short,
                        bool) {
    if (is_dir)
        return kTypeFolder;
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        auto suf = name.substr(dot);
        if (suf == ".txt" || suf == ".pat")
            return kTypeText;
    }
    return 0;
}

} // namespace qib
