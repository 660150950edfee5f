// The follow box in the running program: a score recorded from played keys, followed with
// skipped, extra and late notes, octave tolerance, stepping with "next", playing the score's keys,
// and its arguments; on the manual clock.
#include <gtest/gtest.h>

#include "seq_test.h"

namespace qib::test {
namespace {

using Lines = std::vector<std::string>;

class midi_objects_e2e_follow : public SeqTest {
protected:
    // A follow box with print boxes on its outlets: indexes ("n") and keys ("key").
    t_object *make(const char *text)
    {
        t_object *f = box(text);
        if (!f)
            return nullptr;
        t_object *n = box("print n");
        t_object *key = box("print key");
        connect(f, 0, n, 0);
        connect(f, 1, key, 0);
        return f;
    }
    // Records the keys, `gap` ms apart, through the box itself.
    void score(t_object *f, std::vector<int> keys, std::vector<double> gaps)
    {
        send(f, "record");
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0)
                jump(gaps[std::min(i - 1, gaps.size() - 1)]);
            send(f, std::to_string(keys[i]).c_str());
        }
        send(f, "stop");
        take();
    }
    Lines says(t_object *f, const char *msg)
    {
        take();
        send(f, msg);
        return take_lines();
    }
};

TEST_F(midi_objects_e2e_follow, follows_skipped_and_late_notes)
{
    t_object *f = make("follow");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(outlet_count(f), 2);
    EXPECT_EQ(inlet_count(f), 1);
    score(f, {60, 62, 64, 65}, {100});
    EXPECT_EQ(says(f, "print"),
              (Lines{"midiseq:", "(0) 144 60 60", "(100) 144 62 60", "(100) 144 64 60", "(100) 144 65 60"}));
    EXPECT_EQ(says(f, "follow 0"), (Lines{"n: 0"}));
    EXPECT_EQ(says(f, "60"), (Lines{"n: 1"}));
    EXPECT_EQ(says(f, "64"), (Lines{"n: 2", "n: 3"}));
    EXPECT_EQ(says(f, "62"), Lines{}); // late, and taken off the skip table
    EXPECT_EQ(says(f, "62"), Lines{}); // now an extra note: not ahead either
    EXPECT_EQ(says(f, "65"), (Lines{"n: 4"}));
    EXPECT_EQ(says(f, "next"), (Lines{"end of score", "n: 4"}));
    EXPECT_EQ(says(f, "65"), Lines{});
}

TEST_F(midi_objects_e2e_follow, a_late_note_outside_the_window_is_forgotten)
{
    t_object *f = make("follow");
    ASSERT_NE(f, nullptr);
    score(f, {60, 62, 64, 65}, {100, 300, 100});
    says(f, "follow 0");
    says(f, "60");
    EXPECT_EQ(says(f, "64"), (Lines{"n: 2", "n: 3"}));
    EXPECT_EQ(says(f, "62"), Lines{}); // 300 ms before the match: emptied, and not ahead
    EXPECT_EQ(says(f, "65"), (Lines{"n: 4"}));
}

TEST_F(midi_objects_e2e_follow, limits_of_the_search)
{
    struct Case {
        const char *box;
        std::vector<std::pair<const char *, Lines>> steps;
    };
    const Case cases[] = {
        // Not found ahead: the position stays.
        {"follow", {{"70", {}}, {"60", {"n: 1"}}}},
        // Past the two skips allowed, the search goes on only within the window.
        {"follow score 2 50", {{"65", {}}, {"64", {"n: 1", "n: 2", "n: 3"}}}},
        // No skips and no window: only the expected note.
        {"follow score 0 0", {{"62", {}}, {"60", {"n: 1"}}, {"62", {"n: 2"}}}},
        // One skip allowed, and a window wide enough for the rest.
        {"follow score 0 250", {{"65", {}}, {"64", {"n: 1", "n: 2", "n: 3"}}}},
        // Octave tolerance.
        {"follow -o", {{"72", {"n: 1"}}, {"50", {"n: 2"}}, {"76", {"n: 3"}}}},
        {"follow", {{"72", {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        t_object *f = make(c.box);
        ASSERT_NE(f, nullptr);
        score(f, {60, 62, 64, 65}, {100});
        EXPECT_EQ(says(f, "follow 0"), (Lines{"n: 0"}));
        for (auto &[key, lines] : c.steps) {
            SCOPED_TRACE(key);
            EXPECT_EQ(says(f, key), lines);
        }
    }
}

TEST_F(midi_objects_e2e_follow, follow_n_next_and_stop)
{
    t_object *f = make("follow");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(says(f, "next"), (Lines{"\u2022 error: next: need to turn on follow"}));
    score(f, {60, 62, 64, 65}, {100});
    EXPECT_EQ(says(f, "follow 2"), (Lines{"n: 2"}));
    EXPECT_EQ(says(f, "64"), (Lines{"n: 3"}));
    EXPECT_EQ(says(f, "follow 9"), (Lines{"still end of score", "n: 4"}));
    EXPECT_EQ(says(f, "follow"), (Lines{"n: 0"}));
    EXPECT_EQ(says(f, "next"), (Lines{"key: 60", "n: 1"}));
    EXPECT_EQ(says(f, "next"), (Lines{"key: 62", "n: 2"}));
    EXPECT_EQ(says(f, "65"), (Lines{"n: 3", "n: 4"}));
    send(f, "follow 0");
    send(f, "stop");
    EXPECT_EQ(says(f, "60"), Lines{});
    EXPECT_EQ(says(f, "next"), (Lines{"\u2022 error: next: need to turn on follow"}));
}

TEST_F(midi_objects_e2e_follow, playing_the_score_sends_its_keys)
{
    t_object *f = make("follow");
    ASSERT_NE(f, nullptr);
    score(f, {60, 62, 64}, {100});
    send(f, "follow 0");
    take();
    const double t0 = now();
    send(f, "bang");
    poll();
    run_until(t0 + 500);
    auto out = take();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], (std::pair<double, std::string>{t0, "key: 60"}));
    EXPECT_EQ(out[1], (std::pair<double, std::string>{t0 + 100, "key: 62"}));
    EXPECT_EQ(out[2], (std::pair<double, std::string>{t0 + 200, "key: 64"}));
    // Playing stopped following.
    EXPECT_EQ(says(f, "60"), Lines{});
    // The hidden parser takes note-ons only, of any velocity.
    EXPECT_EQ(says(f, "in1 128"), Lines{});
    EXPECT_EQ(says(f, "in1 60"), Lines{});
    EXPECT_EQ(says(f, "in1 144"), Lines{});
    EXPECT_EQ(says(f, "in1 61"), Lines{});
    EXPECT_EQ(says(f, "in1 90"), (Lines{"key: 61"}));
    EXPECT_EQ(says(f, "in1 62"), Lines{});
    EXPECT_EQ(says(f, "in1 0"), (Lines{"key: 62"}));
}

TEST_F(midi_objects_e2e_follow, arguments_and_their_errors)
{
    struct Case {
        const char *box;
        Lines said;
    };
    const Case cases[] = {
        {"follow", {}},
        {"follow -o", {}},
        {"follow 5", {"\u2022 error: follow: bad filename"}},
        {"follow nofile", {"\u2022 error: follow: couldn't read nofile"}},
        {"follow nofile x",
         {"\u2022 error: follow: couldn't read nofile", "\u2022 error: follow: third arg needs an integer"}},
        {"follow -o nofile 1 y",
         {"\u2022 error: follow: couldn't read nofile", "\u2022 error: follow: fourth arg needs an integer"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        take();
        EXPECT_NE(box(c.box), nullptr);
        Lines l = take_lines();
        // The file layer may say more about a file it could not find; ours come in this order.
        Lines ours;
        for (auto &s : l)
            if (s.find("follow:") != std::string::npos)
                ours.push_back(s);
        EXPECT_EQ(ours, c.said);
    }
}

} // namespace
} // namespace qib::test
