// The file dialogs as the host receives them: the open dialog's listing rule and sound preview,
// the save dialog's type names and suffix fix-up, the one-shot start folder, and the remembered
// folders' settings file.
#include "program_fixture.h"

#include <filesystem>

#include "app/dialogpaths.h"
#include "app/prefs.h"
#include "files/paths.h"
#include "platform/host/headless/headless_host.h"
#include "toolkit/filedialogs.h"

namespace qib::test {
namespace {

// Gives each test the headless host, a scratch folder whose path id is in folder_ and whose path
// is in dir_, and the record of dialogs the host was asked to show. A test queues its answer
// first, opens a dialog, then inspects the recorded request.
class filedialogs_e2e : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        h_ = host::headless();
        ASSERT_TRUE(h_);
        // An alert that no test scripted is recorded as a failure, yet the default button is still
        // returned so the program can carry on instead of waiting.
        h_->set_unanswered([](const host::AlertSpec &spec) {
            ADD_FAILURE() << "unanswered: " << spec.text;
            return spec.default_button;
        });
        folder_ = scratch_folder();
    }
    // Needs at least one dialog to have been shown, since back() on an empty list is undefined.
    // The tests read through the reference only until they open another dialog.
    const host::FileDialogSpec &last() const { return h_->file_dialogs().back(); }
    host::HeadlessHost *h_ = nullptr;
    short folder_ = 0;
};

// Appends the low byte first, whatever the machine's own order: 44100 is 0xAC44, so four bytes
// give 44 AC 00 00. Keep bytes at 4 or less, because shifting a 32-bit value by 32 is undefined.
void put_le(std::string &s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 16-bit WAVE file of `frames` silent frames.
std::string wave(uint32_t frames, uint16_t channels, uint32_t rate)
{
    uint32_t data = frames * channels * 2;
    std::string s = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the samples.
    put_le(s, 36 + data, 4);
    s += "WAVEfmt ";
    put_le(s, 16, 4);
    // Format code 1 is plain PCM, which is why the preview can say "16 bit int".
    put_le(s, 1, 2);
    put_le(s, channels, 2);
    put_le(s, rate, 4);
    // Bytes per second, then bytes per frame: stereo at 44100 Hz gives 176400 and 4. Both must
    // agree with the 16 bits per sample written after them.
    put_le(s, rate * channels * 2, 4);
    put_le(s, channels * 2, 2);
    put_le(s, 16, 2);
    s += "data";
    put_le(s, data, 4);
    s.append(data, '\0');
    return s;
}

TEST_F(filedialogs_e2e, open_dialog_lists_by_type_and_suffix_and_previews_sound)
{
    std::filesystem::create_directory(dir_ + "/sub");
    // The name has no suffix, so the filter can accept this file only by the type stored below.
    // The info is read first and written back with just the type changed.
    spill(dir_ + "/notes", "plain words");
    t_fileinfo info{};
    ASSERT_EQ(path_fileinfo("notes", folder_, &info), 0);
    info.type = kTypeText;
    ASSERT_EQ(path_setfileinfo("notes", folder_, &info), 0);
    spill(dir_ + "/x.txt", "words");
    // As many frames as the rate, hence the expected length of exactly 1.00 sec.
    spill(dir_ + "/x.wav", wave(44100, 2, 44100));

    h_->answer_file(""); // Cancel
    char name[256] = "";
    short path = 0;
    t_fourcc type = 0;
    // Hides the fixture's text() in this test; its address serves as a type list of one entry.
    const t_fourcc text = kTypeText;
    // A cancelled dialog returns 1, but the host has still recorded the request, so its filter and
    // preview can be called directly.
    EXPECT_EQ(open_dialog(name, &path, &type, &text, 1), 1);
    const host::FileDialogSpec &spec = last();
    EXPECT_EQ(spec.prompt, "Open Document");
    ASSERT_TRUE(spec.filter);
    // Folders pass whatever the type list says, otherwise the user could not step into them.
    EXPECT_TRUE(spec.filter(dir_ + "/sub"));
    EXPECT_TRUE(spec.filter(dir_ + "/notes"));
    EXPECT_TRUE(spec.filter(dir_ + "/x.txt"));
    EXPECT_FALSE(spec.filter(dir_ + "/x.wav"));

    ASSERT_TRUE(spec.preview);
    EXPECT_EQ(spec.preview(dir_ + "/x.wav"),
              (std::vector<std::string>{"x.wav", "Type: WAVE", "Length: 1.00 sec", "Channels: 2",
                                        "Rate: 44100 Hz", "Samples: 16 bit int"}));
    EXPECT_TRUE(spec.preview(dir_ + "/x.txt").empty());
    // The arguments are sample counts divided by the rate: 120 seconds and 3600 seconds. From
    // minutes to hours the wording changes and the fraction goes.
    EXPECT_EQ(filedialog_duration(5292000.0 / 44100.0), "2 min 0.00 sec");
    EXPECT_EQ(filedialog_duration(158760000.0 / 44100.0), "1 h 0 m 0 s");

    // A chosen file comes back as its folder's path id and its name, with its type.
    h_->answer_file(dir_ + "/x.txt");
    ASSERT_EQ(open_dialog(name, &path, &type, &text, 1), 0);
    EXPECT_STREQ(name, "x.txt");
    EXPECT_EQ(path, folder_);
    EXPECT_EQ(type, kTypeText);
}

TEST_F(filedialogs_e2e, save_dialog_types_names_and_suffix_fixup)
{
    // The order matters: the dialog's format index counts into this list, so 0 is Text and 1 is
    // Binary Patcher.
    const t_fourcc types[2] = {kTypeText, kTypeBinPatcher};
    char name[256] = "song.txt";
    short path = 0;
    t_fourcc type = kTypeText;
    saveas_autoextension(1);
    // The second argument is the format picked in the dialog. Index 1 turns the incoming text type
    // into the binary patcher type.
    h_->answer_file(dir_ + "/song.pat", 1);
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, types, 2), 0);
    EXPECT_EQ(type, kTypeBinPatcher);
    EXPECT_STREQ(name, "song.pat");
    {
        const host::FileDialogSpec &spec = last();
        EXPECT_TRUE(spec.save);
        EXPECT_EQ(spec.formats, (std::vector<std::string>{"Text", "Binary Patcher"}));
        ASSERT_TRUE(spec.format_changed);
        EXPECT_EQ(spec.format_changed("song.txt", 1), "song.pat");
        EXPECT_EQ(spec.format_changed("song.pat", 0), "song.txt");
    }
    // The automatic suffix was for that dialog only.
    h_->answer_file("");
    EXPECT_EQ(saveasdialog_extended(name, &path, &type, types, 2), 1);
    EXPECT_FALSE(last().format_changed);

    // One type shows its name; none shows "Default".
    h_->answer_file("");
    // The count, not the array's size, limits the list: only the first of the two types is
    // offered.
    saveasdialog_extended(name, &path, &type, types, 1);
    EXPECT_EQ(last().formats, std::vector<std::string>{"Text"});
    h_->answer_file("");
    saveasdialog_extended(name, &path, &type, nullptr, 0);
    EXPECT_EQ(last().formats, std::vector<std::string>{"Default"});

    // Without a flag, only TEXT; with one, both patcher types and the flag says which was chosen.
    h_->answer_file(dir_ + "/a.txt");
    EXPECT_EQ(saveas_dialog(name, &path, nullptr), 0);
    EXPECT_EQ(last().formats, std::vector<std::string>{"Text"});
    // Starts at 1 so that the 2 expected below must have been written by the dialog. The flag is
    // therefore not a plain yes or no.
    short bin = 1;
    h_->answer_file(dir_ + "/a.pat", 0);
    EXPECT_EQ(saveas_dialog(name, &path, &bin), 0);
    EXPECT_EQ(last().formats.size(), 2u);
    EXPECT_EQ(bin, 2);
}

TEST_F(filedialogs_e2e, start_folder_is_used_once_then_the_key_remembers)
{
    short other = path_register("/tmp");
    dialog_setkey(QIB_FOURCC('t', 'e', 's', 't'));
    // Set before the first dialog, which uses it up.
    opendialog_pathset(folder_);
    h_->answer_file(dir_ + "/f.txt");
    spill(dir_ + "/f.txt", "x");
    char name[256];
    short path = 0;
    ASSERT_EQ(open_dialog(name, &path, nullptr, nullptr, 0), 0);
    EXPECT_EQ(std::filesystem::path(last().folder), std::filesystem::path(dir_));
    EXPECT_EQ(last().key, QIB_FOURCC('t', 'e', 's', 't'));
    // Files a different folder under the same key, so the second dialog can be told from the
    // first: /tmp shows that the start folder is spent. The key itself is not set again.
    fileutils_setdialogpath_id(QIB_FOURCC('t', 'e', 's', 't'), other);
    h_->answer_file("");
    open_dialog(name, &path, nullptr, nullptr, 0);
    EXPECT_EQ(std::filesystem::path(last().folder), std::filesystem::path("/tmp"));
}

TEST_F(filedialogs_e2e, setdialogpath_folders_survive_the_settings_file)
{
    // Starts from an empty table, so the entry saved below is the one this test makes.
    fileutils_cleardialogpaths();
    char pathname[QIB_MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(folder_, "", pathname), 0);
    // Through the application object, as the settings file reaches it.
    t_atom a[2];
    // A key shorter than four characters is padded with spaces: "ab" is looked up below as 'ab  ',
    // while the settings file holds it unpadded.
    atom_setsym(&a[0], gensym("ab"));
    atom_setsym(&a[1], gensym(pathname));
    typedmess(symbol_thing(gensym("qib")), gensym("setdialogpath"), 2, a);
    ASSERT_EQ(fileutils_saveprefs(), 0);
    short prefs = 0;
    ASSERT_EQ(preferences_path(nullptr, 0, &prefs), 0);
    auto folder = path_folder(prefs);
    ASSERT_TRUE(folder);
    std::string saved = slurp(*folder + "/qibdialogpaths.txt");
    EXPECT_NE(saved.find("setdialogpath ab"), std::string::npos) << saved;
    // The table is emptied between saving and reading back. Without this the lookup could succeed
    // from memory and prove nothing about the file.
    fileutils_cleardialogpaths();
    fileutils_init();
    short got = 0;
    ASSERT_EQ(fileutils_getdialogpath(QIB_FOURCC('a', 'b', ' ', ' '), &got), 0);
    EXPECT_EQ(got, folder_);
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

// Needs no running program, so it uses no fixture. A code without a text of its own, positive or
// negative, keeps its number in the message.
TEST(file_errors, error_texts_by_code)
{
    EXPECT_STREQ(file_errorstring(-34), "disk full (-34)");
    EXPECT_STREQ(file_errorstring(5), "unknown error (5)");
    EXPECT_STREQ(file_errorstring(-9999), "unknown error (-9999)");
}

} // namespace
} // namespace qib::test
