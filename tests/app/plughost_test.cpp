// The calls a plug-in that runs its own loop makes into the running program.
#include "program_fixture.h"

#include "app/eventloop.h"
#include "app/plughost.h"
#include "objects/patcher_events.h"

namespace qib::test {
namespace {

class plughost : public ProgramTest {};

TEST_F(plughost, options_loop_function_and_passes)
{
    long audio = -1, midi = -1, extra = -1;
    plug_getoptions(&audio, &midi, &extra);
    EXPECT_EQ(audio, 1); // set at start-up
    EXPECT_EQ(midi, 1);
    EXPECT_EQ(extra, 0);
    plug_setoptions(4, 5, 6);
    plug_getoptions(&audio, nullptr, &extra);
    EXPECT_EQ(audio, 4);
    EXPECT_EQ(extra, 6);
    plug_setoptions(1, 1, 0);
    plug_init();
    plug_free();

    // Each call runs one pass: the event serial number moves on by one.
    long before = serialno();
    plug_preevent(1);
    EXPECT_EQ(serialno(), before + 1);
    dialog_poll(nullptr, 1, -1);
    EXPECT_EQ(serialno(), before + 2);

    static long calls = 0;
    static long arg = -1;
    auto fun = +[](long a) {
        ++calls;
        arg = a;
    };
    plug_setloopfun(reinterpret_cast<method>(fun));
    plug_runloopfun();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(arg, 0);
    plug_setloopfun(nullptr);
    plug_runloopfun();
    EXPECT_EQ(calls, 1);
}

TEST_F(plughost, a_key_reaches_the_key_objects_once_one_exists)
{
    if (!objects::key_outlets_exist()) {
        EXPECT_EQ(plug_dokey('a', 0, 0), 0);
    }
    t_atom none[1];
    t_object *key = make_through_registry(gensym("key"), 0, none);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(plug_dokey('a', 0, 0), 1);
    freeobject(key);
    EXPECT_EQ(plug_dokey('b', 0, 0), 1); // the outlets stay once made
}

} // namespace
} // namespace qib::test
