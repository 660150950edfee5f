// The file dialogs on the Qt host, with the program started in this process on the tests' own
// X server: the listing, the preview and the folder chooser seen in the dialog itself.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QTimer>

#include <functional>

#include "files/paths.h"
#include "platform/host/qt/qt_host.h"
#include "qt_e2e_fixture.h"
#include "toolkit/filedialogs.h"

namespace qib::test {
namespace {

void put_le(std::string &s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A second of silent 16-bit stereo WAVE at 44.1 kHz.
std::string one_second_wave()
{
    const uint32_t data = 44100 * 2 * 2;
    std::string s = "RIFF";
    put_le(s, 36 + data, 4);
    s += "WAVEfmt ";
    put_le(s, 16, 4);
    put_le(s, 1, 2);
    put_le(s, 2, 2);
    put_le(s, 44100, 4);
    put_le(s, 44100 * 4, 4);
    put_le(s, 4, 2);
    put_le(s, 16, 2);
    s += "data";
    put_le(s, data, 4);
    s.append(data, '\0');
    return s;
}

// The names the file dialog's listing shows for its folder.
QStringList listed(QFileDialog *d)
{
    QStringList out;
    auto *view = d->findChild<QListView *>("listView");
    if (!view || !view->model())
        return out;
    QAbstractItemModel *m = view->model();
    QModelIndex root = view->rootIndex();
    for (int r = 0; r < m->rowCount(root); ++r)
        out << m->index(r, 0, root).data().toString();
    return out;
}

// Once the next file dialog is up, calls `step` on each turn of its loop until it answers true
// (it then accepted or rejected the dialog); after 5 s the dialog is rejected and the test fails.
void drive_file_dialog(std::function<bool(QFileDialog *)> step)
{
    auto *timer = new QTimer(qApp);
    auto *elapsed = new QElapsedTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, step] {
        auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        if (!elapsed->isValid())
            elapsed->start();
        bool done = step(d);
        if (!done && elapsed->elapsed() > 5000) {
            ADD_FAILURE() << "the file dialog never showed what the test waits for: "
                          << listed(d).join(", ").toStdString();
            d->reject();
            done = true;
        }
        if (done) {
            timer->stop();
            timer->deleteLater();
            delete elapsed;
        }
    });
    timer->start(20);
}

// The file dialogs on the Qt host follow the toolkit's rules, as the headless host's do: an open
// dialog given a type list lists the folders and the files of those types only, a sound file
// under the selection shows its preview lines, and getfolder offers folders only.
TEST_F(qt_e2e, file_dialog_filters)
{
    InProcessQt program(x_, dir_);
    ASSERT_TRUE(program.ok()) << program.why();

    const fs::path docs = dir_ / "docs";
    fs::create_directories(docs / "sub");
    std::ofstream(docs / "notes.txt") << "words";
    std::ofstream(docs / "tone.wav", std::ios::binary) << one_second_wave();
    std::ofstream(docs / "picture.png") << "not really";
    const short folder = path_register(docs.string());
    ASSERT_NE(folder, 0);
    char name[256] = "";
    short path = 0;
    t_fourcc type = 0;

    // Text files only: the folder and notes.txt, not the sound or the picture.
    QStringList seen;
    drive_file_dialog([&](QFileDialog *d) {
        seen = listed(d);
        if (!seen.contains("sub") || !seen.contains("notes.txt"))
            return false;
        d->reject();
        return true;
    });
    const t_fourcc text = QIB_FOURCC('T', 'E', 'X', 'T');
    opendialog_pathset(folder);
    EXPECT_EQ(open_dialog(name, &path, &type, &text, 1), 1);
    EXPECT_TRUE(seen.contains("notes.txt")) << seen.join(", ").toStdString();
    EXPECT_FALSE(seen.contains("tone.wav")) << seen.join(", ").toStdString();
    EXPECT_FALSE(seen.contains("picture.png")) << seen.join(", ").toStdString();

    // Any type: the sound file, once selected, shows its lines beside the listing.
    QString preview;
    bool selected = false;
    drive_file_dialog([&](QFileDialog *d) {
        if (!listed(d).contains("tone.wav"))
            return false;
        if (!selected) {
            // As a click on it in the listing.
            auto *view = d->findChild<QListView *>("listView");
            QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                if (view->model()->index(r, 0, root).data().toString() == "tone.wav")
                    view->setCurrentIndex(view->model()->index(r, 0, root));
            selected = true;
        }
        auto *lines = d->findChild<QLabel *>("qib_preview");
        preview = lines ? lines->text() : QString();
        if (!preview.contains("Rate"))
            return false;
        static_cast<QDialog *>(d)->accept();
        return true;
    });
    opendialog_pathset(folder);
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), 0);
    EXPECT_STREQ(name, "tone.wav");
    EXPECT_EQ(preview.toStdString(),
              "tone.wav\nType: WAVE\nLength: 1.00 sec\nChannels: 2\nRate: 44100 Hz\nSamples: 16 bit int");

    // A folder chooser: folders only, and the folder chosen comes back as its path id.
    bool folders_only = false;
    drive_file_dialog([&](QFileDialog *d) {
        seen = listed(d);
        if (!seen.contains("sub"))
            return false;
        folders_only = d->fileMode() == QFileDialog::Directory && d->testOption(QFileDialog::ShowDirsOnly);
        d->setDirectory(QString::fromStdString((docs / "sub").string())); // as a double click on it
        static_cast<QDialog *>(d)->accept();
        return true;
    });
    opendialog_pathset(folder);
    short chosen = 0;
    EXPECT_EQ(getfolder(&chosen), 0);
    EXPECT_TRUE(folders_only);
    EXPECT_EQ(seen, QStringList{"sub"}) << seen.join(", ").toStdString();
    EXPECT_EQ(path_folder(chosen).value_or(""), fs::canonical(docs / "sub").string());
}

} // namespace
} // namespace qib::test
