// The menu bars of the Qt host, rebuilt from the one menu model, and pop-up menus.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "platform/host/qt/qt_host.h"
#include "platform/host/qt/qt_view.h"
#include "platform/text/macroman.h"

namespace qib::host {
namespace {

constexpr int kMaxDepth = 4; // hierarchical menus deeper than this are not followed (cycles)

QString label_of(const std::string &macroman)
{
    QString s = QString::fromStdString(macroman_to_utf8(macroman));
    s.replace('&', "&&"); // a literal ampersand, not a mnemonic
    return s;
}

QString item_label(const MenuItem &it)
{
    QString s = label_of(it.text);
    if (it.mark && it.mark != kCheckMark)
        s = QString::fromStdString(macroman_to_utf8(std::string(1, static_cast<char>(it.mark)))) + " " + s;
    if (it.command_key) {
        // Shown beside the item; the host matches command keys itself, after populating.
        QString key =
            QString::fromStdString(macroman_to_utf8(std::string(1, static_cast<char>(it.command_key))));
        s += "\tCtrl+" + key.toUpper();
    }
    return s;
}

// Fills `qm` with the items of `m`; `pick` is called with the menu id and item of a choice.
void fill(QMenu *qm, const Host &host, const Menu *m, int depth,
          const std::function<void(QAction *, int16_t, int16_t)> &bind)
{
    qm->clear();
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem &it = m->items[i];
        if (it.separator) {
            qm->addSeparator();
            continue;
        }
        QAction *a = qm->addAction(item_label(it));
        a->setEnabled(it.enabled && m->enabled);
        if (it.mark == kCheckMark) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        a->setProperty("qib_menu", m->id);
        a->setProperty("qib_item", static_cast<int>(i + 1));
        if (it.submenu && depth < kMaxDepth)
            if (const Menu *sub = host.menu_from_id(it.submenu)) {
                auto *qs = new QMenu(qm);
                fill(qs, host, sub, depth + 1, bind);
                a->setMenu(qs);
                continue;
            }
        bind(a, m->id, static_cast<int16_t>(i + 1));
    }
}

} // namespace

void QtHost::populate(Menu *m)
{
    if (!model_.is_menu(m) || !m->handler)
        return;
    Event e;
    e.cls = kClassMenu;
    e.kind = kMenuPopulate;
    e.menu = m;
    e.when = ticks();
    Handler h = m->handler;
    h(e);
}

void QtHost::menu_picked(int16_t menu, int16_t item)
{
    // After the menu has closed, from the loop: the pick may open modal dialogs.
    QTimer::singleShot(0, app_.get(), [this, menu, item] {
        guarded("menu", [&] {
            InputScope scope(*this);
            model_.pick_menu(menu, item);
            present();
        });
    });
}

void QtHost::rebuild_menus()
{
    if (QApplication::activePopupWidget())
        return; // a menu is open: the bars are rebuilt once it has closed
    menus_dirty_ = false;
    auto bind = [this](QAction *a, int16_t id, int16_t item) {
        QObject::connect(a, &QAction::triggered, [this, id, item] { menu_picked(id, item); });
    };
    std::vector<Menu *> bar = model_.menu_bar();
    for (auto &[w, v] : views_) {
        QMenuBar *qb = v->menu_bar();
        qb->clear();
        for (Menu *m : bar) {
            // The application menu's title is the apple character, which has no form outside.
            QMenu *qm = qb->addMenu(m->title == "\x14" ? QString("qib") : label_of(m->title));
            qm->setEnabled(m->enabled);
            fill(qm, *this, m, 0, bind);
            int16_t id = m->id;
            // Item states are brought up to date just before the menu opens.
            QObject::connect(qm, &QMenu::aboutToShow, [this, qm, id, bind] {
                guarded("menu", [&] {
                    Menu *mm = model_.menu_from_id(id);
                    if (!mm)
                        return;
                    populate(mm);
                    fill(qm, *this, mm, 0, bind);
                });
            });
            // A menu closed with Escape leaves the bar in its keyboard mode, which would take the
            // next key: once the menu is down, the keyboard goes back to the window.
            QObject::connect(qm, &QMenu::aboutToHide, [this, view = v.get()] {
                QTimer::singleShot(0, app_.get(), [this, view] {
                    guarded("menu", [&] {
                        for (auto &[nw, live] : views_)
                            if (live.get() == view && !QApplication::activePopupWidget() &&
                                view->menu_bar()->hasFocus()) {
                                view->menu_bar()->setActiveAction(nullptr);
                                view->content()->setFocus(Qt::OtherFocusReason);
                            }
                    });
                });
            });
        }
        qb->setVisible(menu_bars_visible_);
    }
}

void QtHost::dispose_menu(Menu *m)
{
    model_.dispose_menu(m);
    menus_dirty_ = true;
}

void QtHost::insert_menu(Menu *m, int16_t before_id)
{
    model_.insert_menu(m, before_id);
    menus_dirty_ = true;
}

void QtHost::remove_menu(Menu *m)
{
    model_.remove_menu(m);
    menus_dirty_ = true;
}

void QtHost::set_menu_bar(const std::vector<Menu *> &bar)
{
    model_.set_menu_bar(bar);
    menus_dirty_ = true;
}

void QtHost::menu_changed(Menu *m)
{
    model_.menu_changed(m);
    menus_dirty_ = true;
}

void QtHost::draw_menu_bar()
{
    model_.draw_menu_bar();
    menus_dirty_ = true;
}

// The pop-up's choice is answered to the caller only, never sent as a command.
int QtHost::popup_menu(Menu *m, Point global, int item)
{
    if (!model_.is_menu(m))
        return 0;
    present();
    QMenu menu;
    fill(&menu, *this, m, 0, [](QAction *, int16_t, int16_t) {});
    QAction *at = nullptr;
    for (QAction *a : menu.actions())
        if (a->property("qib_item").toInt() == item && a->property("qib_menu").toInt() == m->id)
            at = a;
    if (at)
        menu.setActiveAction(at); // the item under the point is the one Return takes
    QAction *chosen = menu.exec(QPoint(global.h, global.v), at);
    if (!chosen || !chosen->isEnabled())
        return 0;
    int id = chosen->property("qib_menu").toInt();
    int n = chosen->property("qib_item").toInt();
    return (id << 16) | (n & 0xFFFF);
}

} // namespace qib::host
