// Sequence files through the seq box in the running program: "read" by name next to the patcher
// and through the open dialog, "write" as a MIDI file and, through the save dialog, as text; the
// packaged MIDI files against a reference reading rule computed from mido's ticks; the worked
// cases of the format, refused files and malformed bytes, and "dump".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "seq_test.h"
#include "files/paths.h"
#include "midi/seq/seq_file.h"
#include "platform/host/headless/headless_host.h"
#include "toolkit/editor.h"
#include "toolkit/syswindow.h"
#include "toolkit/window.h"

namespace qib::test {
namespace {

namespace fs = std::filesystem;
using midi::msevt;
using midi::t_midiseq;
using Rows = std::vector<std::vector<long>>;
using Bytes = std::vector<unsigned char>;

const char *const kPython = "/usr/bin/python3";
const char *const kPackaged = "/usr/share/games/openttd/baseset/openmsx";

std::string fixture(const std::string &name) { return std::string(QIB_FIXTURES) + "/midi/" + name; }

// Rows of numbers from text: one row a line, or a message each when `semis` (";" ends a row).
Rows rows_of(const std::string &text, bool semis)
{
    Rows out;
    std::string t = text;
    for (char &c : t) {
        if (semis && (c == '\n' || c == '\r'))
            c = ' ';
        else if (semis && c == ';')
            c = '\n';
    }
    std::istringstream in(t);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<long> row;
        long v;
        while (ls >> v)
            row.push_back(v);
        if (!row.empty())
            out.push_back(row);
    }
    return out;
}

std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

bool have_mido()
{
    return fs::exists(kPython) &&
           std::system((std::string(kPython) + " -c 'import mido' 2>/dev/null").c_str()) == 0;
}

// A Standard MIDI File of format 0 around the track bytes.
Bytes smf(const Bytes &track, int division = 96, int format = 0)
{
    Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<unsigned char>(format), 0, 1};
    b.push_back(static_cast<unsigned char>(division >> 8));
    b.push_back(static_cast<unsigned char>(division));
    b.insert(b.end(), {'M', 'T', 'r', 'k'});
    const size_t n = track.size();
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<unsigned char>(n >> s));
    b.insert(b.end(), track.begin(), track.end());
    return b;
}

class seq_files : public SeqTest {
protected:
    void SetUp() override
    {
        SeqTest::SetUp();
        h_ = host::headless();
        ASSERT_TRUE(h_);
        h_->set_unanswered([](const host::AlertSpec &spec) { return spec.default_button; });
        h_->clear_asked();
        path_ = scratch_folder();
        ASSERT_NE(path_, 0);
        saved_default_ = path_getdefault();
        path_setdefault(path_, 0);
        seq_ = reinterpret_cast<t_midiseq *>(box("seq"));
        ASSERT_NE(seq_, nullptr);
        take();
    }
    void TearDown() override
    {
        if (saved_default_)
            path_setdefault(saved_default_, 0);
        SeqTest::TearDown();
    }
    void send_seq(const std::string &text)
    {
        send(&seq_->t_ob, text.c_str());
        queue_flush();
    }
    void put(const std::string &name, const Bytes &b)
    {
        spill(dir_ + "/" + name, std::string(b.begin(), b.end()));
    }
    // The events of the sequence: time then the four bytes.
    Rows events() const
    {
        Rows out;
        midi::midiseq_each(seq_, [&](const msevt &e) {
            out.push_back({e.e_time, e.e_shit[0], e.e_shit[1], e.e_shit[2], e.e_shit[3]});
        });
        return out;
    }
    // The sequence written as text through the save dialog, read back as rows.
    Rows as_text(const std::string &name)
    {
        h_->answer_file(dir_ + "/" + name, 1);
        send_seq("write");
        return rows_of(slurp(dir_ + "/" + name), true);
    }
    Bytes file(const std::string &name) const
    {
        std::string s = slurp(dir_ + "/" + name);
        return Bytes(s.begin(), s.end());
    }
    std::vector<std::string> alerts() const
    {
        std::vector<std::string> out;
        for (auto &a : h_->asked())
            out.push_back(a.text);
        return out;
    }
    bool posted(const std::string &line)
    {
        std::vector<std::string> l = lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    // The channel messages with their absolute ticks by the writer's rule: each event's time in
    // 1/1024 ticks with the fraction carried, fillers and all.
    Rows written_ticks() const
    {
        Rows out;
        uint64_t carry = 0, ticks = 0;
        midi::midiseq_each(seq_, [&](const msevt &e) {
            const uint64_t t = e.e_time;
            const uint64_t v = (t > 60000 ? (t * 1024 / 125) * 24 : t * 24576 / 125) + carry;
            ticks += v >> 10;
            carry = v & 1023;
            const unsigned s = e.e_shit[0];
            if (s >= 0x80 && s < 0xF0) {
                std::vector<long> row = {static_cast<long>(ticks), e.e_shit[0], e.e_shit[1]};
                if (s < 0xC0 || s >= 0xE0)
                    row.push_back(e.e_shit[2]);
                out.push_back(row);
            }
        });
        return out;
    }

    host::HeadlessHost *h_ = nullptr;
    short path_ = 0;
    short saved_default_ = 0;
    t_midiseq *seq_ = nullptr;
};

TEST_F(seq_files, packaged_files_read_by_the_rule_and_write_back)
{
    if (!fs::is_directory(kPackaged) || !have_mido())
        GTEST_SKIP() << "needs openttd-openmsx and python3-mido (scripts/deps installs them)";
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(kPackaged))
        if (e.path().extension() == ".mid")
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 31u);
    std::string cmd = std::string(kPython) + " " + fixture("seq_reference.py") + " prepare " + dir_;
    for (auto &n : names) {
        cmd += ' ';
        cmd += kPackaged;
        cmd += '/';
        cmd += n;
    }
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    std::map<std::string, Rows> ticks;
    std::string outs;
    for (auto &n : names) {
        SCOPED_TRACE(n);
        const Rows expect = rows_of(slurp(dir_ + "/" + n + ".expect"), false);
        ASSERT_FALSE(expect.empty());
        send_seq("read " + n);
        EXPECT_TRUE(posted("seq: reading: " + n));
        EXPECT_EQ(as_text(n + ".txt"), expect);
        const std::string out = n + ".out.mid";
        send_seq("write " + out);
        EXPECT_TRUE(posted("writing: " + out));
        ticks[dir_ + "/" + out] = written_ticks();
        outs += " " + dir_ + "/" + out;
        console_clear();
    }
    EXPECT_TRUE(alerts().empty());
    // mido reads each written file back with the same channel messages at the writer's ticks.
    const std::string back =
        run(std::string(kPython) + " " + fixture("seq_reference.py") + " channel" + outs);
    std::map<std::string, Rows> got;
    std::istringstream in(back);
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '/')
            current = line;
        else
            got[current].push_back(rows_of(line, false).at(0));
    }
    ASSERT_EQ(got.size(), ticks.size());
    for (auto &[path, rows] : ticks) {
        SCOPED_TRACE(path);
        EXPECT_EQ(got[path], rows);
    }
}

TEST_F(seq_files, worked_cases_of_the_writer)
{
    spill(dir_ + "/one.txt", "500 144 60 64;\n");
    send_seq("read one.txt");
    EXPECT_EQ(events(), (Rows{{500, 144, 60, 64, 0}}));
    send_seq("write one.mid");
    const Bytes head = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 8};
    Bytes expect = head;
    expect.insert(expect.end(), {0x60, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(file("one.mid"), expect);

    // 1,000 ms is 192 ticks, two bytes; fillers run on into the next delta.
    spill(dir_ + "/two.txt", "1000 144 60 64;\n71000 128 60 0;\n");
    send_seq("read two.txt");
    EXPECT_EQ(events(), (Rows{{1000, 144, 60, 64, 0}, {65535, 254, 0, 0, 0}, {4465, 128, 60, 0, 0}}));
    send_seq("write two.mid");
    // 65,535 ms: (65535 x 1024 / 125) x 24 = 12,884,688 / 1024 ticks; 4,465 ms: 877,854.72 / 1024.
    const uint64_t a = (65535ull * 1024 / 125) * 24, b = 4465ull * 24576 / 125 + (a & 1023);
    const uint64_t d = (a >> 10) + (b >> 10);
    ASSERT_EQ(d, 13439u); // 0x68 0x7F in two bytes of seven bits
    Bytes t = {0x81, 0x40, 0x90, 0x3C, 0x40, 0xE8, 0x7F, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(file("two.mid"), smf(t));

    // A program change then a note 500 ms later.
    spill(dir_ + "/pc.txt", "1000 192 5;\n1500 144 60 100;\n");
    send_seq("read pc.txt");
    EXPECT_TRUE(posted("seq: reading pc.txt"));
    EXPECT_EQ(events(), (Rows{{1000, 192, 5, 0, 0}, {500, 144, 60, 100, 0}}));
    EXPECT_EQ(as_text("pc2.txt"), (Rows{{1000, 192, 5}, {1500, 144, 60, 100}}));
}

TEST_F(seq_files, reading_midi_files)
{
    struct Case {
        const char *what;
        Bytes track;
        int division;
        Rows events;
    };
    const std::vector<Case> cases = {
        {"running status",
         {0, 0x90, 0x3C, 0x40, 0, 0x3E, 0x40, 0, 0xFF, 0x2F, 0},
         96,
         {{0, 144, 60, 64, 0}, {0, 144, 62, 64, 0}, {0, 254, 0, 0, 0}}},
        {"a tempo of 500,000 keeps 192 ticks a second",
         {0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0x60, 0xC0, 5},
         96,
         {{0, 254, 0, 0, 0}, {500, 192, 5, 0, 0}}},
        {"a tempo of 1,000,000 halves them",
         {0, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40, 0x60, 0xC0, 5},
         96,
         {{0, 254, 0, 0, 0}, {1000, 192, 5, 0, 0}}},
        {"a tempo event of two bytes is no tempo",
         {0, 0xFF, 0x51, 2, 0x0F, 0x42, 0x60, 0xC0, 5},
         96,
         {{0, 254, 0, 0, 0}, {500, 192, 5, 0, 0}}},
        {"a delta above 1023 ticks loses the fraction",
         {0x88, 0x00, 0xC0, 5, 0x60, 0xC0, 6},
         96,
         {{5333, 192, 5, 0, 0}, {500, 192, 6, 0, 0}}},
        {"sysex packets pack four bytes an event and keep their time",
         {0, 0xF0, 3, 1, 2, 3, 0x60, 0xF7, 3, 4, 5, 0xF7, 0, 0x90, 1, 2},
         96,
         {{0, 240, 1, 2, 3}, {500, 4, 5, 247, 0}, {0, 144, 1, 2, 0}}},
        {"a packet that fills a partly filled event keeps its time in a filler",
         {0, 0xF0, 1, 1, 0x60, 0xF7, 2, 2, 0xF7, 0, 0xC0, 5},
         96,
         {{0, 240, 1, 2, 247}, {500, 254, 0, 0, 0}, {0, 192, 5, 0, 0}}},
        {"an open sysex is closed by the next status",
         {0, 0xF0, 1, 1, 0, 0xC0, 5},
         96,
         {{0, 240, 1, 247, 0}, {0, 192, 5, 0, 0}}},
        {"an escape outside a sysex keeps only its time",
         {0x60, 0xF7, 1, 0xF8, 0, 0xC0, 5},
         96,
         {{500, 254, 0, 0, 0}, {0, 192, 5, 0, 0}}},
        {"reading stops at the end of the track",
         {0, 0xC0, 5, 0, 0xFF, 0x2F, 0, 0, 0xC0, 6},
         96,
         {{0, 192, 5, 0, 0}, {0, 254, 0, 0, 0}}},
        {"an SMPTE division is ticks a second, whatever the tempo",
         {0, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40, 0x83, 0x74, 0xC0, 5},
         static_cast<int16_t>(0xE728),
         {{0, 254, 0, 0, 0}, {500, 192, 5, 0, 0}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        put("in.mid", smf(c.track, c.division));
        send_seq("read in.mid");
        EXPECT_EQ(events(), c.events);
        EXPECT_TRUE(alerts().empty());
    }
    // Chunks that are not tracks are skipped.
    Bytes other = smf({0, 0xC0, 7});
    const Bytes junk = {'X', 'F', 'I', 'H', 0, 0, 0, 2, 9, 9};
    other.insert(other.begin() + 14, junk.begin(), junk.end());
    put("chunks.mid", other);
    send_seq("read chunks.mid");
    EXPECT_EQ(events(), (Rows{{0, 192, 7, 0, 0}}));
}

TEST_F(seq_files, mido_made_files)
{
    struct Case {
        const char *name;
        Rows text;
    };
    const std::vector<Case> cases = {
        {"sysex.mid",
         {{0, 144, 60, 100}, {500, 240, 126, 127, 9}, {500, 1, 1, 2, 3}, {500, 4, 247}, {750, 128, 60, 0}}},
        {"long_gap.mid", {{0, 144, 60, 100}, {70000, 144, 62, 100}}},
        {"smpte.mid", {{500, 144, 60, 100}, {2500, 144, 64, 100}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(fixture(c.name), dir_ + "/" + c.name);
        send_seq(std::string("read ") + c.name);
        EXPECT_EQ(as_text(std::string(c.name) + ".txt"), c.text);
    }
    send_seq("read long_gap.mid");
    EXPECT_EQ(
        events(),
        (Rows{{0, 144, 60, 100, 0}, {65535, 254, 0, 0, 0}, {4465, 144, 62, 100, 0}, {0, 254, 0, 0, 0}}));
    // The sysex file written back holds the message as packets of three and four bytes.
    send_seq("read sysex.mid");
    send_seq("write back.mid");
    const Bytes track = {0x00, 0x90, 0x3C, 0x64, 0x60, 0xF0, 0x03, 0x7E, 0x7F, 0x09,
                         0x00, 0xF7, 0x04, 0x01, 0x01, 0x02, 0x03, 0x00, 0xF7, 0x02,
                         0x04, 0xF7, 0x30, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(file("back.mid"), smf(track));
    send_seq("read back.mid");
    EXPECT_EQ(as_text("back.txt"), cases[0].text);
}

TEST_F(seq_files, refused_and_damaged_midi_files)
{
    spill(dir_ + "/keep.txt", "0 192 9;\n");
    send_seq("read keep.txt");
    const Rows kept = events();
    struct Case {
        const char *what;
        Bytes bytes;
        const char *alert; // or null
        const char *line;  // or null
        bool cleared;
    };
    Bytes short_head = smf({0, 0xC0, 5});
    short_head.resize(20);
    Bytes long_head = smf({0, 0xC0, 5});
    long_head[7] = 7;
    const std::vector<Case> cases = {
        {"a format-1 file", smf({0, 0xC0, 5}, 96, 1), "x.mid: sorry, I take single-track files only", nullptr,
         false},
        {"no head", {'R', 'I', 'F', 'F', 0, 0}, nullptr, "x.mid: bad midi file", false},
        {"three bytes", {'M', 'T', 'h'}, nullptr, "x.mid: bad midi file", false},
        {"a head cut short", short_head, "x.mid: bad midi file", nullptr, false},
        {"a head length of 7", long_head, "x.mid: bad midi file", nullptr, false},
        {"a division of 0", smf({0, 0xC0, 5}, 0), "x.mid: bad midi file", nullptr, false},
        {"an SMPTE division of 0 ticks", smf({0, 0xC0, 5}, static_cast<int16_t>(0xE700)),
         "x.mid: bad midi file", nullptr, false},
        {"a tempo that leaves no ticks a second", smf({0, 0xFF, 0x51, 3, 0xFF, 0xFF, 0xFF, 0, 0xC0, 5}, 1),
         "x.mid: bad midi file", nullptr, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        send_seq("read keep.txt");
        h_->clear_asked();
        console_clear();
        put("x.mid", c.bytes);
        send_seq("read x.mid");
        if (c.alert) {
            EXPECT_EQ(alerts(), std::vector<std::string>{c.alert});
        } else {
            EXPECT_TRUE(alerts().empty());
        }
        if (c.line) {
            EXPECT_TRUE(posted(c.line)) << text();
        }
        if (!c.cleared) {
            EXPECT_EQ(events(), kept);
        }
    }
    // Damaged tracks keep what was read before the damage and say so.
    struct Damage {
        const char *what;
        Bytes bytes;
        Rows events;
        const char *line;
    };
    const std::vector<Damage> damaged = {
        {"a track longer than the file",
         smf({0, 0xC0, 5, 0, 0x90}),
         {{0, 192, 5, 0, 0}},
         "\u2022 error: x.mid: truncated midi file, read up to where it ends"},
        {"a chunk length past the end",
         [] {
             Bytes b = smf({0, 0xC0, 5});
             b[21] = 0x40;
             return b;
         }(),
         {{0, 192, 5, 0, 0}},
         "\u2022 error: x.mid: truncated midi file, read up to where it ends"},
        {"a status byte as data",
         smf({0, 0xC0, 5, 0, 0x90, 0x3C, 0x90}),
         {{0, 192, 5, 0, 0}},
         "\u2022 error: x.mid: bad midi file, read up to the fault"},
        {"running status before any status",
         smf({0, 0x3C, 0x40}),
         {},
         "\u2022 error: x.mid: bad midi file, read up to the fault"},
        {"a status byte inside a sysex",
         smf({0, 0xF0, 3, 1, 0x90, 2, 0, 0xC0, 5}),
         {{0, 240, 1, 247, 0}},
         "\u2022 error: x.mid: bad midi file, read up to the fault"},
        {"a sysex cut by the end",
         smf({0, 0xF0, 9, 1, 2}),
         {{0, 240, 1, 2, 247}},
         "\u2022 error: x.mid: truncated midi file, read up to where it ends"},
        {"a meta event longer than the track",
         smf({0, 0xC0, 5, 0, 0xFF, 0x01, 0x7F, 'a'}),
         {{0, 192, 5, 0, 0}},
         "\u2022 error: x.mid: truncated midi file, read up to where it ends"},
    };
    for (auto &c : damaged) {
        SCOPED_TRACE(c.what);
        console_clear();
        put("x.mid", c.bytes);
        send_seq("read x.mid");
        EXPECT_EQ(events(), c.events);
        EXPECT_TRUE(posted(c.line)) << text();
    }
    // A number of five bytes stops after four: the fifth is the event's first byte.
    put("x.mid", smf({0x80, 0x80, 0x80, 0x80, 0xC0, 5}));
    send_seq("read x.mid");
    EXPECT_EQ(events(), (Rows{{0, 192, 5, 0, 0}}));
    // Another type of file is not read as MIDI.
    spill(dir_ + "/notes.txt", "0 192 9;\n");
    EXPECT_EQ(midi::midiseq_readfrom(seq_, "notes.txt", path_), 1);
    EXPECT_TRUE(posted("notes.txt: not a MIDI file"));
}

// Every cut of a MIDI file, and every track length that claims less than the track holds, keeps
// the events read before the cut and says once what was cut: a line, or the alert for a head cut
// short. The fixtures, and two of the packaged files merged to one track when mido is there.
TEST_F(seq_files, midifile_truncated)
{
    std::vector<std::pair<std::string, Bytes>> files;
    for (const char *n : {"sysex.mid", "smpte.mid", "long_gap.mid", "seeds/chunks.mid", "seeds/meta.mid",
                          "seeds/running_status.mid", "seeds/sysex_packets.mid", "seeds/tempo.mid"}) {
        std::string s = slurp(fixture(n));
        files.emplace_back(n, Bytes(s.begin(), s.end()));
    }
    if (fs::is_directory(kPackaged) && have_mido()) {
        std::string cmd = std::string(kPython) + " " + fixture("seq_reference.py") + " prepare " + dir_;
        const char *packaged[] = {"5432gone_redfarn.mid", "busy_schedule.mid"};
        for (const char *n : packaged)
            cmd += std::string(" ") + kPackaged + "/" + n;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        for (const char *n : packaged)
            files.emplace_back(n, file(n));
    }
    // The channel messages of the reading, in order, with their times, one number each.
    auto channel = [this] {
        std::vector<uint64_t> out;
        midi::midiseq_each(seq_, [&](const msevt &e) {
            if (e.e_shit[0] >= 0x80 && e.e_shit[0] < 0xF0)
                out.push_back(uint64_t{e.e_time} << 32 | uint64_t{e.e_shit[0]} << 16 |
                              uint64_t{e.e_shit[1]} << 8 | e.e_shit[2]);
        });
        return out;
    };
    auto said = [&] {
        int n = static_cast<int>(alerts().size());
        for (const std::string &l : lines())
            n += l.find("truncated midi file") != std::string::npos ||
                 l.find("bad midi file") != std::string::npos ||
                 l.find("the rest is not read") != std::string::npos;
        return n;
    };
    // The fixtures go through the box's "read"; the packaged files, thousands of cuts each, are
    // handed to the same reader from memory.
    bool by_box = true;
    auto read = [&](const Bytes &b) {
        h_->clear_asked();
        console_clear();
        if (!by_box) {
            midi::midiseq_readbytes(seq_, "cut.mid", b.data(), b.size(), false);
            return;
        }
        put("cut.mid", b);
        send_seq("read cut.mid");
    };
    for (const auto &[name, whole] : files) {
        by_box = name.find(".mid") != std::string::npos && fs::exists(fixture(name));
        SCOPED_TRACE(name);
        read(whole);
        ASSERT_EQ(said(), 0) << text();
        const std::vector<uint64_t> all = channel();
        ASSERT_FALSE(all.empty());
        auto length = [&](std::size_t at) {
            return std::size_t{whole[at + 4]} << 24 | std::size_t{whole[at + 5]} << 16 |
                   std::size_t{whole[at + 6]} << 8 | std::size_t{whole[at + 7]};
        };
        std::size_t track = 14; // the first track chunk's head
        while (std::memcmp(whole.data() + track, "MTrk", 4) != 0)
            track += 8 + length(track);
        const std::size_t end = track + 8 + length(track);
        for (std::size_t cut = 14; cut < end; ++cut) {
            SCOPED_TRACE(cut);
            read(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
            EXPECT_EQ(said(), 1) << text();
            const std::vector<uint64_t> got = channel();
            ASSERT_LE(got.size(), all.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
            if (cut < track + 8)
                continue;
            // The track's length claims only the bytes up to the cut; the file holds them all.
            Bytes lying = whole;
            const std::size_t claimed = cut - (track + 8);
            for (int k = 0; k < 4; ++k)
                lying[track + 4 + k] = static_cast<unsigned char>(claimed >> (24 - 8 * k));
            read(lying);
            EXPECT_EQ(said(), 1) << text();
            const std::vector<uint64_t> kept = channel();
            ASSERT_LE(kept.size(), all.size());
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.begin()));
        }
    }
}

TEST_F(seq_files, headerless_track_form)
{
    const Bytes track = {0x60, 0xC0, 5, 0x60, 0xC0, 6, 0, 0xFF, 0x2F, 0, 0, 0xC0, 7};
    EXPECT_EQ(midi::midiseq_readbytes(seq_, "t", track.data(), track.size(), true), 0);
    EXPECT_EQ(events(), (Rows{{500, 192, 5, 0, 0}, {500, 192, 6, 0, 0}, {0, 254, 0, 0, 0}}));
    // Without an end event the form reads to the end of its bytes.
    EXPECT_EQ(midi::midiseq_readbytes(seq_, "t", track.data(), 6, true), 0);
    EXPECT_EQ(events(), (Rows{{500, 192, 5, 0, 0}, {500, 192, 6, 0, 0}}));
    // The writer's headerless form is the same track.
    const Bytes again = midi::midiseq_smfbytes(seq_, true, nullptr);
    EXPECT_EQ(again, (Bytes{0x60, 0xC0, 5, 0x60, 0xC0, 6, 0, 0xFF, 0x2F, 0}));
}

TEST_F(seq_files, text_form)
{
    struct Case {
        const char *what;
        const char *text;
        Rows events;
        const char *alert;
    };
    const std::vector<Case> cases = {
        {"negative deltas are 0",
         "1000 192 5;\n400 192 6;\n900 192 7;",
         {{1000, 192, 5, 0, 0}, {0, 192, 6, 0, 0}, {500, 192, 7, 0, 0}},
         nullptr},
        {"a sysex over three lines",
         "0 240 1 2 3;\n10 4 5 6 7;\n10 8 247;\n20 192 1;",
         {{0, 240, 1, 2, 3}, {10, 4, 5, 6, 7}, {0, 8, 247, 0, 0}, {10, 192, 1, 0, 0}},
         nullptr},
        {"a status value ends a sysex", "0 240 1 144 3;", {{0, 240, 1, 247, 0}}, nullptr},
        {"a status inside an open sysex",
         "0 240 1 2 3;\n0 144 60 64;",
         {{0, 240, 1, 2, 3}},
         "bad MIDI file (truncated)"},
        {"a missing data byte", "0 144 60;\n5 192 1;", {}, "bad MIDI file (truncated)"},
        {"a filler status", "0 254 0 0;", {}, "bad MIDI file (truncated)"},
        {"no semicolon at the end",
         "0 192 5;\n7 192 6",
         {{0, 192, 5, 0, 0}, {7, 192, 6, 0, 0}},
         "bad MIDI file (truncated)"},
        {"a gap longer than an event holds",
         "70000 192 5;",
         {{65535, 254, 0, 0, 0}, {4465, 192, 5, 0, 0}},
         nullptr},
        {"extra values and a missing time end quietly",
         "10 192 5 9 9 9;\nfoo 1 2;\n20 192 6;",
         {{10, 192, 5, 0, 0}},
         nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        h_->clear_asked();
        spill(dir_ + "/t.txt", c.text);
        send_seq("read t.txt");
        EXPECT_EQ(events(), c.events);
        if (c.alert) {
            EXPECT_EQ(alerts(), std::vector<std::string>{c.alert});
        } else {
            EXPECT_TRUE(alerts().empty());
        }
    }
    // Bytes no MIDI message holds stop the reading with the line that has them.
    for (const char *bad : {"0 192 5;\n1 60 1 2;", "0 192 5;\n1 144 200 1;", "0 192 5;\n1 300 1 2;"}) {
        SCOPED_TRACE(bad);
        console_clear();
        spill(dir_ + "/t.txt", bad);
        send_seq("read t.txt");
        EXPECT_EQ(events(), (Rows{{0, 192, 5, 0, 0}}));
        EXPECT_NE(text().find("t.txt: line 2:"), std::string::npos) << text();
    }
    // Written back: one line per event, fillers left out, times absolute.
    spill(dir_ + "/t.txt", "0 240 1 2 3;\n10 4 247;\n70000 192 5;\n70000 176 7 100;");
    send_seq("read t.txt");
    EXPECT_EQ(as_text("back.txt"),
              (Rows{{0, 240, 1, 2, 3}, {10, 4, 247}, {70000, 192, 5}, {70000, 176, 7, 100}}));
}

TEST_F(seq_files, commands_and_dialogs)
{
    put("a.mid", smf({0, 0xC0, 5}));
    // Without a name the open dialog asks; Cancel leaves the sequence.
    h_->answer_file("");
    send_seq("read");
    EXPECT_TRUE(events().empty());
    h_->answer_file(dir_ + "/a.mid");
    send_seq("read");
    EXPECT_EQ(events(), (Rows{{0, 192, 5, 0, 0}}));
    // A name that is not found asks too; the chosen text file goes to the text reader.
    spill(dir_ + "/b.txt", "3 192 6;");
    h_->answer_file(dir_ + "/b.txt");
    send_seq("read missing.mid");
    EXPECT_EQ(events(), (Rows{{3, 192, 6, 0, 0}}));
    // The save dialog proposes the box's file name, offers MIDI and text, and writes MIDI first.
    t_midiseq *named = reinterpret_cast<t_midiseq *>(box("seq a.mid"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->t_ninlast, 1);
    h_->answer_file(dir_ + "/c.mid", 0);
    send(&named->t_ob, "write");
    queue_flush();
    ASSERT_FALSE(h_->file_dialogs().empty());
    const host::FileDialogSpec &spec = h_->file_dialogs().back();
    EXPECT_TRUE(spec.save);
    EXPECT_EQ(spec.name, "a.mid");
    EXPECT_EQ(spec.formats, (std::vector<std::string>{"Midi", "Text"}));
    EXPECT_EQ(file("c.mid"), smf({0, 0xC0, 5, 0, 0xFF, 0x2F, 0}));
    h_->answer_file("");
    send(&named->t_ob, "write");
    queue_flush();
    // A read queued before a write still reads, and the write writes what was read.
    send(&seq_->t_ob, "read a.mid");
    send(&seq_->t_ob, "write d.mid");
    queue_flush();
    EXPECT_EQ(file("a.mid"), smf({0, 0xC0, 5}));
    EXPECT_EQ(file("d.mid"), smf({0, 0xC0, 5, 0, 0xFF, 0x2F, 0}));
    // A path name writes into its folder.
    fs::create_directory(dir_ + "/sub");
    send_seq("write " + dir_ + "/sub/f.mid");
    EXPECT_EQ(file("sub/f.mid"), smf({0, 0xC0, 5, 0, 0xFF, 0x2F, 0}));
    // A file that cannot be made is reported.
    fs::create_directory(dir_ + "/gone");
    const short gone = path_register(dir_ + "/gone");
    fs::remove(dir_ + "/gone");
    console_clear();
    EXPECT_EQ(midi::midiseq_writeto(seq_, "e.mid", gone), 1);
    EXPECT_TRUE(posted("e.mid: can't create")) << text();
}

TEST_F(seq_files, writer_leaves_out_system_messages)
{
    // Recorded system-common bytes have no place in the file: their time runs on.
    send_seq("record");
    send_seq("192 5");
    jump(500);
    send_seq("243 2");
    jump(500);
    send_seq("192 6");
    send_seq("stop");
    ASSERT_EQ(events().size(), 3u);
    console_clear();
    send_seq("write sys.mid");
    EXPECT_EQ(file("sys.mid"), smf({0, 0xC0, 5, 0x81, 0x40, 0xC0, 6, 0, 0xFF, 0x2F, 0}));
    EXPECT_NE(text().find("sys.mid: 1 system messages left out"), std::string::npos) << text();
}

TEST_F(seq_files, dump_shows_the_bytes)
{
    host::NativeWindow *before = h_->front_document();
    put("a.mid", smf({0, 0xC0, 5}));
    h_->answer_file(dir_ + "/a.mid");
    send_seq("dump");
    host::NativeWindow *nw = h_->front_document();
    ASSERT_NE(nw, nullptr);
    t_wind *w = syswindow_wind(nw);
    ASSERT_TRUE(w && is_editor(w->w_assoc));
    t_ed *ed = reinterpret_cast<t_ed *>(w->w_assoc);
    EXPECT_EQ(ed->e_txn->text(), "77 84 104 100 0 0 0 6 0 0 0 1 0 96 77 84 114 107 0 0 0 3 0 192 5 ");
    freeobject(&ed->e_ob);
    // Cancel opens nothing.
    h_->answer_file("");
    send_seq("dump");
    EXPECT_EQ(h_->front_document(), before);
}

// A read replaces the sequence: a recorder that was gathering a system-exclusive message stops
// instead of writing on before the first event read, and the events read stay as read.
TEST_F(seq_files, a_read_while_recording_ends_the_recording)
{
    spill(dir_ + "/x.txt", "0 144 60 100;\n10 144 62 100;\n");
    send_seq("record");
    send_seq("240");
    send_seq("1");
    send_seq("read x.txt");
    send_seq("5");
    send_seq("6");
    EXPECT_EQ(events(), (Rows{{0, 144, 60, 100, 0}, {10, 144, 62, 100, 0}}));
    take();
    send_seq("print");
    EXPECT_EQ(take_lines(), (std::vector<std::string>{"midiseq:", "(0) 144 60 100", "(10) 144 62 100"}));
}

} // namespace
} // namespace qib::test
