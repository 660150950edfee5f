// Alerts, the save sheet and file dialogs of the Qt host.
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>

#include <functional>

#include "platform/host/keys.h"
#include "platform/host/qt/qt_host.h"
#include "platform/host/qt/qt_view.h"
#include "platform/text/macroman.h"

namespace qib::host {
namespace {

// For the program's own strings, which are Mac Roman. Paths and file names are UTF-8 and go
// through QString::fromStdString directly instead.
QString qstr(const std::string &macroman) { return QString::fromStdString(macroman_to_utf8(macroman)); }

// The open dialog's listing: a file is shown when the toolkit's rule lists it; folders always
// are, so the user can go into them.
class ListingFilter final : public QSortFilterProxyModel {
public:
    ListingFilter(std::function<bool(const std::string &)> rule, QObject *parent)
        : QSortFilterProxyModel(parent), rule_(std::move(rule))
    {}

protected:
    // `row` counts in the source model, so the index is asked of that model and not of this proxy.
    // With a source that is no file system model, every row is shown.
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        auto *fs = qobject_cast<QFileSystemModel *>(sourceModel());
        if (!fs)
            return true;
        QModelIndex i = fs->index(row, 0, parent);
        return fs->isDir(i) || rule_(fs->filePath(i).toStdString());
    }

private:
    std::function<bool(const std::string &)> rule_;
};

// Sees every event while a modal is up, for the keys and the cursor of the modal.
class ModalFilter final : public QObject {
public:
    // Installed on the application, the filter sees events for all its objects, from construction
    // until the end of its scope.
    explicit ModalFilter(std::function<bool(QObject *, QEvent *)> fn) : fn_(std::move(fn))
    {
        qApp->installEventFilter(this);
    }
    ~ModalFilter() override { qApp->removeEventFilter(this); }

protected:
    // True stops the event here; false lets Qt deliver it as usual.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        bool eaten = false;
        guarded("modal", [&] { eaten = fn_(o, e); });
        return eaten;
    }

private:
    std::function<bool(QObject *, QEvent *)> fn_;
};

// Caps lock is passed as false because Qt's keyboard modifiers have no bit for it.
uint16_t modifiers_of(Qt::KeyboardModifiers m)
{
    return classic_modifiers(m & Qt::ControlModifier, m & Qt::ShiftModifier, m & Qt::AltModifier,
                             m & Qt::MetaModifier, false);
}

QMessageBox::Icon icon_of(AlertKind k)
{
    switch (k) {
    case AlertKind::stop:
        return QMessageBox::Critical;
    case AlertKind::caution:
        return QMessageBox::Warning;
    default:
        return QMessageBox::Information;
    }
}

} // namespace

// The answer to a key in an alert: a button number, 0 for a key that does nothing, -1 for a key
// left to the alert's buttons (Tab, Space). Return and Enter take the default button; Escape
// and Command-period take Cancel only when there is one; the alert's own keys come first.
static int alert_key(const AlertSpec &spec, int linux_code, int qt_key, uint16_t m)
{
    // The modifiers compared exactly. Shift is left out because classic_key has already applied it
    // to the character: an equivalent for '@' matches Shift-2 without naming Shift.
    constexpr uint16_t kChord = QIB_MOD_CMD | QIB_MOD_OPTION | QIB_MOD_CONTROL;
    ClassicKey k = classic_key(linux_code, (m & QIB_MOD_SHIFT) != 0);
    // The test for a nonzero character keeps keys that give none, such as a lone Shift, from
    // matching an entry whose character is 0.
    for (const KeyEquivalent &e : spec.keys)
        if (k.character && e.character == k.character && (m & kChord) == e.modifiers)
            return e.button;
    bool plain = (m & kChord) == 0;
    if ((qt_key == Qt::Key_Return || qt_key == Qt::Key_Enter) && plain)
        return spec.default_button;
    bool cancel = (qt_key == Qt::Key_Escape && plain) || (k.character == '.' && (m & kChord) == QIB_MOD_CMD);
    // Without a Cancel button the answer is 0, not -1, so the key is swallowed and QMessageBox
    // cannot act on Escape itself.
    if (cancel)
        return spec.cancel_button > 0 ? spec.cancel_button : 0;
    if (plain && (qt_key == Qt::Key_Tab || qt_key == Qt::Key_Backtab || qt_key == Qt::Key_Space))
        return -1;
    return 0;
}

// Runs the box in a nested event loop and returns a button number counted from 1. `buttons` keeps
// the order of the spec, since Qt may arrange the buttons on screen by role.
int QtHost::alert(const AlertSpec &spec)
{
    // Pending window updates and menu changes are shown before the nested loop starts.
    present();
    int nbuttons = static_cast<int>(spec.buttons.size());
    QWidget *parent = spec.sheet_of ? view(spec.sheet_of) : nullptr;
    // A hidden window cannot carry a sheet, so the alert then blocks the whole application.
    if (parent && !parent->isVisible())
        parent = nullptr;
    QMessageBox box(icon_of(spec.kind), spec.title.empty() ? QString("qib") : qstr(spec.title),
                    qstr(spec.text), QMessageBox::NoButton, parent);
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    std::vector<QPushButton *> buttons;
    for (int i = 0; i < nbuttons; ++i) {
        // Cancel is tested first: a button that is both Cancel and default gets the reject role.
        QMessageBox::ButtonRole role = i + 1 == spec.cancel_button    ? QMessageBox::RejectRole
                                       : i + 1 == spec.default_button ? QMessageBox::AcceptRole
                                                                      : QMessageBox::DestructiveRole;
        buttons.push_back(box.addButton(qstr(spec.buttons[i]), role));
    }
    // This stand-alone OK counts as button 1.
    if (buttons.empty())
        buttons.push_back(box.addButton("OK", QMessageBox::AcceptRole));
    // A default outside the list falls back to the first button: 5 with two buttons gives 1.
    int fallback = spec.default_button >= 1 && spec.default_button <= static_cast<int>(buttons.size())
                       ? spec.default_button
                       : 1;
    box.setDefaultButton(buttons[fallback - 1]);
    if (spec.cancel_button >= 1 && spec.cancel_button <= static_cast<int>(buttons.size()))
        box.setEscapeButton(buttons[spec.cancel_button - 1]);
    // The cursor stays hidden until it moves.
    QApplication::setOverrideCursor(Qt::BlankCursor);
    // True while the blank cursor is still on Qt's override stack, so that it is taken off exactly
    // once, either at the first mouse move or after the box closes.
    bool cursor_hidden = true;
    // Declared after `box` and `buttons`, which it refers to, so it is removed before they are
    // destroyed.
    ModalFilter filter([&](QObject *o, QEvent *e) {
        if (e->type() == QEvent::MouseMove && cursor_hidden) {
            cursor_hidden = false;
            QApplication::restoreOverrideCursor();
        }
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
            return false;
        // Qt also sends a key to the native window object before the widget. Only events for
        // widgets of this box are handled; keys for other windows pass through.
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->window() != &box)
            return false;
        if (e->type() == QEvent::ShortcutOverride)
            return false;
        auto *k = static_cast<QKeyEvent *>(e);
        int n = alert_key(spec, static_cast<int>(k->nativeScanCode()) - 8, k->key(),
                          modifiers_of(k->modifiers()));
        // The click closes the box and makes this button its clickedButton, so keys and mouse
        // share one way out.
        if (n > 0 && n <= static_cast<int>(buttons.size()))
            buttons[n - 1]->click();
        // Both a taken key (n > 0) and a dead key (0) stop here; only -1 goes on to the box.
        return n >= 0;
    });
    box.exec();
    if (cursor_hidden)
        QApplication::restoreOverrideCursor();
    auto at = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    if (at != buttons.end())
        return static_cast<int>(at - buttons.begin()) + 1;
    // The box closed without one of the listed buttons: Cancel if there is one, otherwise the
    // default.
    return spec.cancel_button > 0 ? spec.cancel_button : fallback;
}

// `spec` is input and output: on success `chosen` is set, and `format` too if formats were given.
// On false it is unchanged.
bool QtHost::file_dialog(FileDialogSpec &spec)
{
    present();
    QWidget *parent = nullptr;
    if (NativeWindow *front = model_.front_window())
        parent = view(front);
    QFileDialog dlg(parent, qstr(spec.prompt.empty() ? std::string(spec.folder_only ? "Choose a Folder"
                                                                   : spec.save      ? "Save"
                                                                                    : "Open")
                                                     : spec.prompt));
    // Needed by the code below: the proxy model, the added preview label and the lookup of the
    // name field work only with Qt's own widget dialog.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(spec.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (spec.folder_only) {
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dlg.setFileMode(spec.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    }
    if (spec.filter && !spec.save && !spec.folder_only)
        dlg.setProxyModel(new ListingFilter(spec.filter, &dlg));
    // The sound preview: the lines for the file under the selection, beside the listing.
    if (spec.preview && !spec.folder_only) {
        auto *lines = new QLabel(&dlg);
        lines->setObjectName("qib_preview");
        lines->setMinimumWidth(160);
        lines->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        // Column numbers start at 0, so columnCount() is the first free column on the right; the
        // label spans all existing rows.
        if (auto *grid = qobject_cast<QGridLayout *>(dlg.layout()))
            grid->addWidget(lines, 0, grid->columnCount(), grid->rowCount(), 1);
        auto rule = spec.preview;
        QObject::connect(&dlg, &QFileDialog::currentChanged, lines, [lines, rule](const QString &path) {
            QStringList shown;
            for (const std::string &l : rule(path.toStdString()))
                shown << qstr(l);
            lines->setText(shown.join('\n'));
        });
    }
    // The last folder is remembered by kind of dialog and prompt, so "open:Import" and
    // "save:Import" do not affect each other.
    std::string key = (spec.folder_only ? "folder:" : spec.save ? "save:" : "open:") + spec.prompt;
    // A folder in the spec wins. The lookup adds an empty entry on first use, and then Qt's
    // starting directory stays.
    std::string folder = !spec.folder.empty() ? spec.folder : dialog_folders_[key];
    if (!folder.empty())
        dlg.setDirectory(QString::fromStdString(folder));
    if (spec.save && !spec.name.empty())
        dlg.selectFile(QString::fromStdString(spec.name));
    QStringList filters;
    // The "(*)" pattern matches every name, so a format is a choice only and hides no files.
    for (const std::string &f : spec.formats)
        filters << qstr(f) + " (*)";
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        // With three formats, 7 selects the last and -1 the first.
        dlg.selectNameFilter(filters.value(std::clamp(spec.format, 0, static_cast<int>(filters.size()) - 1)));
        // Choosing another format changes the typed name's suffix as the toolkit says.
        if (spec.save && spec.format_changed) {
            auto fix = spec.format_changed;
            QObject::connect(
                &dlg, &QFileDialog::filterSelected, &dlg, [&dlg, filters, fix](const QString &f) {
                    // "fileNameEdit" is the object name inside Qt's dialog. If it is not found,
                    // the typed name stays as it is.
                    auto *edit = dlg.findChild<QLineEdit *>("fileNameEdit");
                    // Finds the first equal entry, so format names must be distinct to report the
                    // right index.
                    int at = static_cast<int>(filters.indexOf(f));
                    if (edit && at >= 0)
                        edit->setText(QString::fromStdString(fix(edit->text().toStdString(), at)));
                });
        }
    }
    set_file_dialog_open(true);
    int result = dlg.exec();
    // Reset before the result is looked at, so cancelling clears it too.
    set_file_dialog_open(false);
    if (result != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    QFileInfo chosen(dlg.selectedFiles().front());
    std::string name = chosen.fileName().toStdString();
    if (spec.save && name.size() > 255) {
        // Whole characters only: never a cut inside a UTF-8 sequence.
        std::size_t n = 255;
        // name[n] is the first byte to be dropped. If a two-byte character sits at 254 and 255,
        // name[255] is a continuation byte, n steps back to 254, and the whole character goes.
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            --n;
        name.resize(n);
    }
    std::string dir = chosen.absolutePath().toStdString();
    // Reached only after a choice, so a cancelled dialog does not change the remembered folder.
    dialog_folders_[key] = dir;
    spec.chosen = dir + "/" + name;
    // indexOf gives -1 for an unknown filter, which becomes format 0.
    if (!filters.isEmpty())
        spec.format = std::max(0, static_cast<int>(filters.indexOf(dlg.selectedNameFilter())));
    return true;
}

} // namespace qib::host
