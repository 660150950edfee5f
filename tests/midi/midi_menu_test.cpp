// File item 8 (MIDI Setup) follows the drivers: after the program's own start-up with an empty
// "mididrivers" folder it is disabled and the MIDI system has no driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/menus.h"
#include "app/startup.h"
#include "midi/sysmidi.h"
#include "platform/host/headless/headless_host.h"

TEST(midi_system_e2e_menu, FileItem8IsDisabledWithoutDrivers)
{
    char tmpl[] = "/tmp/qib-midi-menu-XXXXXX";
    std::filesystem::path dir = mkdtemp(tmpl);
    std::filesystem::create_directories(dir / "app" / "mididrivers");
    setenv("QIB_APP_FOLDER", (dir / "app").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    qib::StartOptions options;
    options.headless = true;
    qib::app_startup(options);
    EXPECT_EQ(qib::midi::sysmidi_hasdriver(), 0);
    EXPECT_EQ(sysmidi_numinports(), 0);
    qib::host::Menu *file = qib::host::headless()->menu_from_id(qib::kMenuFile);
    ASSERT_NE(file, nullptr);
    ASSERT_GE(file->items.size(), 8u);
    EXPECT_FALSE(file->items[7].enabled);
    qib::app_shutdown();
    std::filesystem::remove_all(dir);
}
