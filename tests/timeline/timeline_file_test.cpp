// Timeline files: written and read back, opened as documents and saved back byte for byte,
// damaged files refused or read as far as they go, and a timeline kept inside its patcher.
#include "timeline_test.h"

#include "patcher/save.h"

namespace qib::test {
namespace {

// Timelines are filled from fixtures or scratch files, saved again by message, by window or inside
// a patcher, and judged by the resulting bytes, the event lists and the console text. The "read"
// and "write" messages only queue their work, so pass() has to run before a result is looked at,
// while timeline_doread and the save functions act within the call. Event lists are compared as
// "start:text" strings. The tests free the timelines they make themselves, and a timeline in a box
// goes with its patcher.
class timeline_e2e_file : public TimelineTest {};

TEST_F(timeline_e2e_file, write_read_write_gives_the_same_bytes)
{
    t_timeline *x = make_timeline({"first"});
    ASSERT_NE(x, nullptr);
    send_sym(x, "read", "notes");
    pass(); // "read" waits on the low-priority queue
    ASSERT_NE(x->tl_track, nullptr);
    EXPECT_EQ(events(x->tl_track), (std::vector<std::string>{"0:note", "120:note", "122:note"}));
    send_sym(x, "write", "a.tl");
    pass();
    t_timeline *y = make_timeline({"second"});
    send_sym(y, "read", "a.tl");
    pass();
    // Taken before the second timeline writes, because that write goes to the same file name. Read
    // any later, both strings would come from one write and the comparison would prove nothing.
    const std::string a = read_file("a.tl");
    send_sym(y, "write", "a.tl");
    pass();
    const std::string b = read_file("a.tl");
    EXPECT_NE(a.find("#TR event int int note 122 50 2 17 64 0 0 0;\r"), std::string::npos) << a << text();
    EXPECT_EQ(a, b);
    // Reading never changes the name, outlets or window of the timeline that reads.
    EXPECT_EQ(y->tl_instanceName, gensym("second"));
    EXPECT_EQ(text().find("error"), std::string::npos) << text();
    freeobject(x);
    freeobject(y);
}

TEST_F(timeline_e2e_file, a_document_in_normal_form_saves_back_byte_for_byte)
{
    const std::string song = fixture("song");
    ASSERT_FALSE(song.empty());
    t_timeline *x = open_document("song", song);
    ASSERT_NE(x, nullptr) << text();
    ASSERT_NE(x->tl_track, nullptr);
    EXPECT_EQ(events(x->tl_track), (std::vector<std::string>{"0:intro", "5000:verse"}));
    // Empties the file on disk first, so the comparison below can succeed only if wind_save really
    // wrote the document and did not just leave the old bytes there.
    write_file("song", "");
    EXPECT_EQ(wind_save(x->tl_wind), 0);
    EXPECT_EQ(read_file("song"), song);
    EXPECT_FALSE(x->tl_wind->w_dirty);
    EXPECT_EQ(text().find("error"), std::string::npos) << text();
    freeobject(x);
}

TEST_F(timeline_e2e_file, a_failed_save_answers_the_failure_and_keeps_the_window_dirty)
{
    t_timeline *x = make_timeline({"unsaved"});
    ASSERT_NE(x, nullptr);
    wind_dirty(x->tl_wind);
    // A folder that went away since it was named.
    std::filesystem::create_directory(dir_ + "/gone");
    // The folder must exist while it is registered. Removing it afterwards leaves a folder number
    // that is still held but leads nowhere, which makes the write fail without touching
    // permissions.
    const short gone = path_register(dir_ + "/gone");
    std::filesystem::remove(dir_ + "/gone");
    EXPECT_NE(tl::timeline_saveto(x, "x.tl", gone), 0);
    // Points the window at the lost folder and marks it as titled, so wind_save takes that name
    // and place. The failure seen from timeline_saveto must then come back through the window's
    // save as well.
    wind_filename(x->tl_wind, "x.tl", gone, 0);
    x->tl_wind->w_titled = 1;
    EXPECT_NE(wind_save(x->tl_wind), 0);
    EXPECT_TRUE(x->tl_wind->w_dirty);
    x->tl_wind->w_dirty = 0;
    freeobject(x);
}

// One damaged file and what reading it must leave behind. A null error means the console is not
// checked for that case, not that the read has to be silent.
struct Damaged {
    const char *what;
    std::string bytes;
    const char *error; // a console line the read posts
    long events;       // events the timeline holds afterwards
};

TEST_F(timeline_e2e_file, damaged_files_post_an_error_and_leave_the_timeline_usable)
{
    const std::string notes = fixture("notes");
    // The part of the good file before its first event line, which opens the track "Notes". Cases
    // built on it add their own event lines and the closing TREnd.
    const std::string head = notes.substr(0, notes.find("#TR event"));
    // Atoms are counted after the word "event": "int int note 0" is 4 and refused, "int int note 5
    // 10 2 17" is exactly 7 and accepted without editor atoms. The cut file keeps 20 characters of
    // its last event line, "#TR event int int no", hence 3 atoms, and the two events before it
    // survive. The noise case passes its length because a plain C string would end at the zero
    // byte. Expected errors start with the UTF-8 bytes of a bullet, as the console lines are
    // converted before comparing.
    const std::vector<Damaged> cases = {
        {"event line with too few atoms", head + "#TR event int int note 0;\r#TR TREnd;\r",
         "\xE2\x80\xA2 error: track \"Notes\": event: 4 atoms, at least 7 expected", 0},
        {"event line without editor atoms", head + "#TR event int int note 5 10 2 17;\r#TR TREnd;\r", nullptr,
         1},
        {"file cut inside a line", notes.substr(0, notes.rfind("#TR event") + 20),
         "\xE2\x80\xA2 error: track \"Notes\": event: 3 atoms, at least 7 expected", 2},
        {"not a timeline file", "#N vpatcher 10 10 100 100;\r",
         "\xE2\x80\xA2 error: timeline: bad.tl: not a (good) timeline file", 0},
        {"unknown action",
         "#N timeline t 0 50 50 500 400 0;\r#TL newTrack append nosuchaction T 0 3;\r"
         "#TR name T;\r#TR event int int note 0 100 2 17 60 0 0 0;\r#TR TREnd;\r",
         "\xE2\x80\xA2 error: Cannot find timeline action class nosuchaction", 0},
        {"unregistered message", head + "#TR event int int chord 0 100 2 17 60 0 0 0;\r#TR TREnd;\r",
         "\xE2\x80\xA2 error: track \"Notes\" does not know \"chord\"", 0},
        {"lines to other receivers",
         head + "#N timeline other;\r#N toggle;\r#P newex 1 1 1 1 print;\r#TR TREnd;\r",
         "\xE2\x80\xA2 error: timeline: bad.tl: 3 lines that are not timeline lines are left out", 0},
        {"binary noise", std::string("#N timeline \x01\xff\x00\x7f;;;\\", 19) + "#TR event", nullptr, 0},
    };
    for (const Damaged &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, since the count below expects the error exactly once and several
        // cases run in one test.
        console_clear();
        t_timeline *x = make_timeline({"damaged"});
        ASSERT_NE(x, nullptr);
        write_file("bad.tl", c.bytes);
        tl::timeline_doread(x, gensym("bad.tl"), 1);
        ASSERT_TRUE(tl::is_timeline(x));
        if (c.error) {
            EXPECT_EQ(count(c.error), 1) << text();
        }
        // Walks all tracks instead of the first, because a refused file may leave the timeline
        // with no track at all.
        long n = 0;
        for (t_tltrack *t = x->tl_track; t; t = t->tr_next)
            for (t_event *e = t->tr_event; e; e = e->e_next)
                ++n;
        EXPECT_EQ(n, c.events) << text();
        // "#TR" must be unbound after the read even when the file stops before TREnd, as the cut
        // one does. A binding left behind would send later "#TR" lines to this track.
        EXPECT_EQ(symbol_thing(gensym("#TR")), nullptr);
        // Still usable: a good file reads in full afterwards.
        tl::timeline_doread(x, gensym("notes"), 1);
        ASSERT_NE(x->tl_track, nullptr);
        EXPECT_EQ(events(x->tl_track).size(), 3u);
        freeobject(x);
    }
}

TEST_F(timeline_e2e_file, a_timeline_saved_inside_its_patcher_reloads_with_it)
{
    t_patcher *p = open_patcher("holder.pat", "#P newex 20 20 80 196617 timeline;\r", false);
    ASSERT_NE(p, nullptr);
    t_box *b = boxes(p).at(0);
    ASSERT_TRUE(tl::is_timeline(b->b_firstin));
    auto *x = reinterpret_cast<t_timeline *>(b->b_firstin);
    EXPECT_TRUE(x->tl_saveWithPatcher); // an untitled timeline made while its patcher loads
    tl::timeline_doread(x, gensym("notes"), 1);
    // Taken after the read and before the patcher is freed, since x goes with it. The text serves
    // as the reference for the timeline rebuilt from the saved patcher.
    const std::string before = file_text(x);
    const std::string saved = patcher_text(p);
    EXPECT_NE(saved.find("#TL TLEnd;"), std::string::npos) << saved;
    freeobject(p);

    write_file("again.pat", saved);
    auto *q = static_cast<t_patcher *>(app_opendocument(dir_ + "/again.pat"));
    ASSERT_NE(q, nullptr) << text();
    t_box *c = boxes(q).at(0);
    ASSERT_TRUE(tl::is_timeline(c->b_firstin)) << text();
    auto *y = reinterpret_cast<t_timeline *>(c->b_firstin);
    EXPECT_EQ(file_text(y), before);
    EXPECT_EQ(text().find("error"), std::string::npos) << text();
    freeobject(q);
}

TEST_F(timeline_e2e_file, saving_an_action_patcher_reloads_the_tracks_that_run_it)
{
    write_file("myact.pat", fixture("noteact.pat"));
    t_timeline *x = make_timeline({"updating"});
    ASSERT_NE(x, nullptr);
    tl::timeline_insertNewTrack(x, gensym("append"), gensym("myact"), gensym("Mine"));
    ASSERT_NE(x->tl_track, nullptr) << text();
    t_object *before = x->tl_track->tr_action;
    ASSERT_TRUE(before && ispatcher(before));
    EXPECT_EQ(tl::timeline_subpatcher(x, 0), before);
    // A mark on the patcher the track runs now (a reloaded one may take the same memory).
    reinterpret_cast<t_patcher *>(before)->p_originx = 77;
    // The same file opened as a document and saved.
    auto *doc = static_cast<t_patcher *>(app_opendocument(dir_ + "/myact.pat"));
    ASSERT_NE(doc, nullptr);
    // This save is what makes the track drop its running copy and load the action again. The
    // track's pointer therefore has to be fetched anew afterwards; "before" may no longer be
    // valid.
    EXPECT_EQ(patcher_saveto(doc, "myact.pat", folder_), 0);
    t_object *after = x->tl_track->tr_action;
    ASSERT_TRUE(after && ispatcher(after));
    EXPECT_NE(reinterpret_cast<t_patcher *>(after)->p_originx, 77);
    EXPECT_TRUE(reinterpret_cast<t_patcher *>(after)->p_tl);
    // Its object registered again with the track.
    ASSERT_NE(tl::messagelist_find(x->tl_track, gensym("note")), nullptr);
    // An entry alone is not enough: it must also hold an object, or "note" would be known to the
    // track with nothing there to receive it.
    EXPECT_NE(tl::messagelist_find(x->tl_track, gensym("note"))->ml_obj, nullptr);
    freeobject(doc);
    freeobject(x);
}

} // namespace
} // namespace qib::test
