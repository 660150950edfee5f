// A document whose folder and file names Mac Roman cannot spell, opened the way the command line
// opens it: its title is the escaped name, and saving it writes the same file on disk, not a
// file named after the escape.
#include <filesystem>
#include <sys/stat.h>

#include "program_fixture.h"

#include "app/startup.h"
#include "patcher/patcher.h"
#include "patcher/save.h"
#include "patcher/screen.h"

namespace qib::test {
namespace {

class reliability_e2e_names_save : public ProgramTest {};

// Line for line as the writer puts it, so a save gives back the same bytes.
constexpr const char *kDocument = "qib v2;\r"
                                  "#N vpatcher 20 40 420 340;\r"
                                  "#P window setfont Geneva 9.;\r"
                                  "#P window linecount 1;\r"
                                  "#P newex 50 50 60 196617 print hello;\r"
                                  "#P pop;\r";

TEST_F(reliability_e2e_names_save, a_document_in_a_cyrillic_folder_saves_back_to_the_same_file)
{
    ASSERT_NE(scratch_folder(), 0);
    const std::string folder = dir_ + "/\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80"; // Пример
    const std::string file = folder + "/\xD0\xBF.pat";                                     // п.pat
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    spill(file, kDocument);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);

    auto *p = static_cast<t_patcher *>(app_opendocument(file));
    ASSERT_TRUE(p) << text();
    ASSERT_TRUE(p->p_wind);
    EXPECT_EQ(std::string(p->p_wind->w_name), "\xD7"
                                              "D0BF\xD7.pat");
    EXPECT_EQ(p->p_wind->w_bin, 0);

    // What an edit will do once patchers can be edited; then the window's Save.
    p->p_wind->w_dirty = true;
    EXPECT_EQ(patcher_saveto(p, p->p_wind->w_name, p->p_wind->w_vol), 0) << text();
    EXPECT_FALSE(p->p_wind->w_dirty);
    EXPECT_EQ(slurp(file), kDocument);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was written anew through the safe save";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
    freeobject(p);
    EXPECT_EQ(text(), "");
}

} // namespace
} // namespace qib::test
