/*
 * Connects the remembered dialog folders to their settings file, and carries out File Open and
 * printing from a path. fileutils_init binds an object that passes an int on as the dialog key,
 * then reads the settings; fileutils_saveprefs writes each folder as a message holding its key and
 * path. Opening and printing both go through fileload and then call the loaded object's "front"
 * method if it has one.
 */
#include "app/dialogpaths.h"

#include <qib/qib_files.h>
#include <qib/qib_kernel.h>

#include <cstring>
#include <filesystem>

#include "app/prefs.h"
#include "app/recent.h"
#include "app/startup.h"
#include "files/loader.h"
#include "files/paths.h"
#include "kernel/method_table.h"
#include "platform/host/headless/headless_host.h"
#include "toolkit/editor.h"
#include "toolkit/filedialogs.h"
#include "toolkit/printing.h"
#include "toolkit/window.h"
#include "toolkit/window_owner.h"

namespace qib {
namespace {

constexpr const char *kDialogPathsFile = "qibdialogpaths.txt";
t_messlist *s_key_class = nullptr;
t_object *s_key_object = nullptr;

void *key_int(t_object *, t_atom_long key)
{
    dialog_setkey(static_cast<t_fourcc>(key));
    return nullptr;
}

void key_class_setup(long)
{
    c_new(gensym("dialog_setkey"), nullptr, sizeof(t_object), 0, 0);
    add_method<&key_int>("int");
}

// The key as a symbol: its characters up to the first space.
t_symbol *key_symbol(t_fourcc key)
{
    // Unpacked from the high byte down, so 0x6D6F706E gives "mopn"; the fifth byte ends the
    // string.
    char k[5] = {static_cast<char>(key >> 24), static_cast<char>(key >> 16), static_cast<char>(key >> 8),
                 static_cast<char>(key), 0};
    if (char *sp = std::strchr(k, ' '))
        *sp = 0;
    return gensym(k);
}

} // namespace

void fileutils_init()
{
    // A repeated call keeps the one bound object but still clears and reads the folders again.
    if (!s_key_object) {
        s_key_object =
            static_cast<t_object *>(obj_new(&s_key_class, reinterpret_cast<method>(key_class_setup)));
        symbol_setthing(gensym("dialog_setkey"), s_key_object);
    }
    fileutils_cleardialogpaths();
    preferences_read(kDialogPathsFile, 0, 0);
}

short fileutils_saveprefs()
{
    short folder = 0;
    if (short err = preferences_path(nullptr, 1, &folder))
        return err;
    t_binbuf *buf = preferences_open();
    for (auto &[key, path] : fileutils_dialogpaths()) {
        char pathname[QIB_MAX_PATH_CHARS];
        // A folder that cannot be written as a pathname is left out and the others are still
        // saved.
        if (path_topathname(path, "", pathname))
            continue;
        preferences_add(buf, "sss", gensym("setdialogpath"), key_symbol(key), gensym(pathname));
    }
    return preferences_close(buf, kDialogPathsFile, folder);
}

void menuload()
{
    char name[QIB_MAX_FILENAME_CHARS] = "";
    short path = 0;
    t_fourcc type = 0;
    // Set before the dialog opens so that it works under File Open's own key.
    dialog_setkey(QIB_FOURCC('m', 'o', 'p', 'n'));
    if (open_dialog(name, &path, &type, nullptr, 0))
        return;
    void *r = fileload(name, path);
    if (r)
        if (method m = zgetfn(r, gensym("front")))
            call_method<void *(void *)>(m, r);
    recent_add(name, path, type);
}

long app_printfile(const std::string &posix)
{
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(posix, ec).lexically_normal().string();
    // If the absolute path cannot be worked out, the path is used as given.
    std::string classic = classic_text(ec ? posix : absolute);
    short path = 0;
    char filename[QIB_MAX_FILENAME_CHARS];
    if (path_frompathname(classic.c_str(), &path, filename)) {
        qib_error("%s: no such file", posix.c_str());
        return 0;
    }
    void *r = fileload(filename, path);
    t_wind *w = nullptr;
    if (r) {
        if (method m = zgetfn(r, gensym("front")))
            call_method<void *(void *)>(m, r);
        w = wind_of_owner(r);
    } else if (host::NativeWindow *nw = host::host().front_document()) {
        // With no object from the load, the front window is accepted only when it is an editor
        // named like the file, so an unrelated document is not printed.
        t_wind *front = syswindow_wind(nw);
        if (front && is_editor(front->w_assoc) && std::strcmp(front->w_name, filename) == 0)
            w = front;
    }
    if (!w)
        return 0;
    // Pages of /tmp/a.txt get the prefix /tmp/a.txt-page-; other hosts skip this.
    if (auto *headless = dynamic_cast<host::HeadlessHost *>(&host::host()))
        headless->set_page_prefix((ec ? posix : absolute) + "-page-"); // beside the document
    return wind_doprint(w, 1);
}

} // namespace qib
