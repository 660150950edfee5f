// The user-interface boxes' place in the program: their "#N" names, their classes (made at
// start-up, so that their palette makers mark them as user-interface classes), and the "#P"
// keyword lines the patcher hands up.
#include "objects/registry_names.h"
#include "objects/ui/ui_box.h"

namespace qib::ui {

void register_button();
void register_toggle();
void register_slider();
void register_number();
void register_picture();
void register_preset();
void register_menubar();
void register_graphic();
void *button_line(t_patcher *p, long argc, t_atom *argv);
void *toggle_line(t_patcher *p, long argc, t_atom *argv);
void *slider_line(t_patcher *p, long argc, t_atom *argv);
void *number_line(t_patcher *p, t_symbol *name, long argc, t_atom *argv);
void *picture_line(t_patcher *p, long argc, t_atom *argv);
void *preset_line(t_patcher *p, long argc, t_atom *argv);

void register_ui_objects()
{
    register_button();
    register_toggle();
    register_slider();
    register_number();
    register_picture();
    register_preset();
    register_menubar();
    register_graphic();
}

void *uibox_line(t_patcher *p, t_symbol *keyword, long argc, t_atom *argv)
{
    static t_symbol *ps_button = gensym("button"), *ps_toggle = gensym("toggle"),
                    *ps_slider = gensym("slider"), *ps_number = gensym("number"),
                    *ps_flonum = gensym("flonum"), *ps_vpicture = gensym("vpicture");
    if (!p || !keyword)
        return nullptr;
    if (argc < 0 || !argv)
        argc = 0;
    if (keyword == ps_button)
        return button_line(p, argc, argv);
    if (keyword == ps_toggle)
        return toggle_line(p, argc, argv);
    if (keyword == ps_slider)
        return slider_line(p, argc, argv);
    if (keyword == ps_number || keyword == ps_flonum)
        return number_line(p, keyword, argc, argv);
    if (keyword == ps_vpicture)
        return picture_line(p, argc, argv);
    if (static t_symbol *ps_preset = gensym("preset"); keyword == ps_preset)
        return preset_line(p, argc, argv);
    return nullptr;
}

} // namespace qib::ui

namespace qib::objects {

void register_ui_objects() { ui::register_ui_objects(); }

} // namespace qib::objects
