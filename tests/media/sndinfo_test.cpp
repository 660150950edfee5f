// Sound-file headers: real files checked against Python's own readers, and small made files for
// the edge cases of each format.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <qib/qib_media.h>

#include "platform/files/posix_fs.h"
#include "program_fixture.h"
#include "sound_bytes.h"

namespace qib::test {
namespace {

// Unpacks from the high byte down, so a code reads in the order its characters were packed by fc.
std::string fourcc_text(t_fourcc t) { return {char(t >> 24), char(t >> 16), char(t >> 8), char(t)}; }

// The array size of 5 admits only literals of four characters plus the terminator; a shorter or
// longer code doesn't compile.
constexpr t_fourcc fc(const char (&s)[5]) { return QIB_FOURCC(s[0], s[1], s[2], s[3]); }

// Ties two names of one folder together: files are written through the text path dir_ and read
// back through the number path_, so both must mean the same scratch folder.
class SndInfo : public ProgramTest {
protected:
    void SetUp() override
    {
        // This override replaces the base SetUp, so the base has to be called by hand, and before
        // the folder is asked for.
        ProgramTest::SetUp();
        path_ = scratch_folder();
        ASSERT_NE(path_, 0);
    }
    // Writes the bytes as a file of the scratch folder and reads its header.
    short info_of(const std::string &name, const std::string &bytes, t_fourcc type, t_sndfileinfo &info)
    {
        spill(dir_ + "/" + name, bytes);
        // Zeroing leaves inst and markers null, which asks for neither, and clears the results of
        // an earlier call, so a test can pass the same info again and again.
        std::memset(&info, 0, sizeof info);
        return sndfile_info(name.c_str(), path_, type, &info);
    }
    short path_ = 0;
};

using sndinfo_real_files = SndInfo;

// Each table row is a file followed either by the word "refused" or by rate, channels, frames,
// sample size, encoding and byte swap. The rows are read in that order, so a change to the table's
// columns must be matched here.
TEST_F(sndinfo_real_files, each_file_reads_as_pythons_readers_say)
{
    std::ifstream table(std::string(QIB_FIXTURES) + "/media/sndinfo_expected.txt");
    ASSERT_TRUE(table) << "the table made by tests/media/make_sndinfo_table.py";
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        // The second field is read as text because it can be a word or a number.
        std::string file, first;
        in >> file >> first;
        ASSERT_TRUE(std::ifstream(file)) << file << " is missing: scripts/deps installs it";
        short path = 0;
        char name[QIB_MAX_FILENAME_CHARS];
        // Splits the full path into the folder number and bare name that sndfile_info takes.
        ASSERT_EQ(path_frompathname(file.c_str(), &path, name), 0) << file;
        t_sndfileinfo info;
        std::memset(&info, 0, sizeof info);
        // Type 0 names no format, so the reader has to recognise it from the file.
        short err = sndfile_info(name, path, 0, &info);
        ++rows;
        // A refused row has no further fields; leaving here also keeps stol from throwing on the
        // word.
        if (first == "refused") {
            EXPECT_EQ(err, -1) << file;
            continue;
        }
        long rate = std::stol(first);
        long chans, frames, sampsize, swap;
        std::string enc;
        in >> chans >> frames >> sampsize >> enc >> swap;
        ASSERT_EQ(err, 0) << file;
        EXPECT_EQ(info.sr, rate) << file;
        EXPECT_EQ(info.nchans, chans) << file;
        EXPECT_EQ(info.frames, frames) << file;
        EXPECT_EQ(info.sampsize, sampsize) << file;
        EXPECT_EQ(fourcc_text(info.comptype), enc) << file;
        EXPECT_EQ(info.byteswap, swap) << file;
        // A frame is one sample for each channel: 3-byte samples in stereo make 6 bytes.
        EXPECT_EQ(info.framesize, sampsize * chans) << file;
        EXPECT_STREQ(info.name, name);
    }
    // Without a lower bound, an empty or badly cut table would pass with nothing compared.
    EXPECT_GE(rows, 30);
}

using sndinfo_fixtures = SndInfo;

TEST_F(sndinfo_fixtures, sixteen_bit_stereo_wave)
{
    // 176400 bytes are 44100 frames of 2 channels at 2 bytes, exactly one second.
    std::string bytes = riff(chunk("fmt ", wave_fmt(1, 2, 44100, 16), false) +
                             chunk("data", std::string(176400, '\0'), false));
    t_sndfileinfo info;
    ASSERT_EQ(info_of("stereo.wav", bytes, 0, info), 0);
    EXPECT_EQ(info.frames, 44100);
    EXPECT_EQ(info.framesize, 4);
    EXPECT_EQ(info.byteswap, 0);
    EXPECT_EQ(info.comptype, fc("NONE"));
    EXPECT_EQ(info.filetype, fc("WAVE")); // sniffed: the suffix maps to no type
    // The sample data starts after 12 bytes of RIFF header, 24 of fmt chunk (8 + 16) and 8 of data
    // chunk header.
    EXPECT_EQ(info.offset, 44);
    EXPECT_EQ(info.length, 176400);
}

TEST_F(sndinfo_fixtures, wave_encodings)
{
    struct Case {
        const char *what;
        std::string fmt;
        int sampsize;
        const char *enc;
    } cases[] = {
        {"8-bit PCM", wave_fmt(1, 1, 8000, 8), 1, "UNSN"},
        {"float 32", wave_fmt(3, 1, 8000, 32), 4, "FL32"},
        {"float 64", wave_fmt(3, 1, 8000, 64), 8, "FL64"},
        {"a-law", wave_fmt(6, 1, 8000, 8), 1, "ALAW"},
        {"mu-law", wave_fmt(7, 1, 8000, 8), 1, "ULAW"},
        {"extensible PCM 24", wave_fmt_ext(1, 2, 8000, 24), 3, "NONE"},
        {"extensible float", wave_fmt_ext(3, 2, 8000, 32), 4, "FL32"},
        {"extensible unknown", wave_fmt_ext(0x55, 2, 8000, 16), 2, "????"},
    };
    for (auto &c : cases) {
        t_sndfileinfo info;
        std::string bytes = riff(chunk("fmt ", c.fmt, false) + chunk("data", std::string(64, '\0'), false));
        // The type is passed in here, unlike in the stereo test, so these cases don't depend on
        // recognition.
        ASSERT_EQ(info_of("enc.wav", bytes, fc("WAVE"), info), 0) << c.what;
        EXPECT_EQ(info.sampsize, c.sampsize) << c.what;
        EXPECT_EQ(fourcc_text(info.comptype), c.enc) << c.what;
    }
}

TEST_F(sndinfo_fixtures, an_odd_data_chunk_is_padded_before_the_next)
{
    // The format comes after odd-sized data: the walk must skip the pad byte to find it.
    std::string bytes = riff(chunk("data", "abc", false) + chunk("fmt ", wave_fmt(1, 1, 22050, 8), false));
    t_sndfileinfo info;
    ASSERT_EQ(info_of("odd.wav", bytes, fc("WAVE"), info), 0);
    // The pad byte moves the next chunk from offset 23 to 24 but isn't counted as sound: three
    // bytes of 8-bit mono are three frames.
    EXPECT_EQ(info.length, 3);
    EXPECT_EQ(info.sr, 22050);
    EXPECT_EQ(info.frames, 3);
}

TEST_F(sndinfo_fixtures, aiff_and_aifc_forms)
{
    // The two zero words are the chunk's offset and block size. They come before the sound and
    // must not be counted, hence the length of 48 expected below and not 56.
    std::string ssnd = chunk("SSND", be32s(0) + be32s(0) + std::string(48, '\0'), true);
    // swap is 0 only for "sowt", whose samples are stored low byte first. The ULAW case declares
    // 16 bits but must report one byte per sample, and the 5-byte ANNO hides COMM unless its pad
    // byte is skipped.
    struct Case {
        const char *what;
        std::string bytes;
        int sampsize, swap;
        const char *enc;
    } cases[] = {
        {"plain AIFF", form("AIFF", chunk("COMM", aiff_comm(2, 12, 16, 44100), true) + ssnd), 2, 1, "NONE"},
        {"AIFC sowt", form("AIFC", chunk("COMM", aiff_comm(2, 12, 16, 44100) + "sowt" + "\0", true) + ssnd),
         2, 0, "NONE"},
        {"AIFC NONE 24", form("AIFC", chunk("COMM", aiff_comm(2, 8, 24, 44100) + "NONE" + "\0", true) + ssnd),
         3, 1, "NONE"},
        {"AIFC fl32", form("AIFC", chunk("COMM", aiff_comm(2, 6, 32, 44100) + "fl32" + "\0", true) + ssnd), 4,
         1, "FL32"},
        {"AIFC ULAW upper",
         form("AIFC", chunk("COMM", aiff_comm(2, 24, 16, 44100) + "ULAW" + "\0", true) + ssnd), 1, 1, "ULAW"},
        {"odd ANNO first",
         form("AIFF", chunk("ANNO", "hello", true) + chunk("COMM", aiff_comm(2, 12, 16, 44100), true) + ssnd),
         2, 1, "NONE"},
    };
    for (auto &c : cases) {
        t_sndfileinfo info;
        ASSERT_EQ(info_of("form.aif", c.bytes, fc("AIFF"), info), 0) << c.what;
        EXPECT_EQ(info.sr, 44100) << c.what;
        EXPECT_EQ(info.nchans, 2) << c.what;
        EXPECT_EQ(info.sampsize, c.sampsize) << c.what;
        EXPECT_EQ(info.byteswap, c.swap) << c.what;
        EXPECT_EQ(fourcc_text(info.comptype), c.enc) << c.what;
        EXPECT_EQ(info.length, 48) << c.what;
        // The frames follow from the bytes: 48 / (2 * 2) = 12 for 16-bit stereo, 48 / (3 * 2) = 8
        // for 24-bit and 48 / (1 * 2) = 24 for mu-law.
        EXPECT_EQ(info.frames, 48 / (c.sampsize * 2)) << c.what;
    }
}

TEST_F(sndinfo_fixtures, an_unknown_aifc_compression_is_reported_and_kept)
{
    std::string bytes = form("AIFC", chunk("COMM", aiff_comm(1, 4, 16, 8000) + "ima4" + "\0", true) +
                                         chunk("SSND", be32s(0) + be32s(0) + std::string(8, '\0'), true));
    t_sndfileinfo info;
    // An unknown compression isn't an error: the call answers 0, hands back the code as stored and
    // leaves the complaint in the console text.
    ASSERT_EQ(info_of("ima.aifc", bytes, fc("AIFC"), info), 0);
    EXPECT_EQ(fourcc_text(info.comptype), "ima4");
    EXPECT_NE(text().find("Unsupported AIFF format"), std::string::npos);
}

TEST_F(sndinfo_fixtures, aiff_instrument_and_markers_are_copied_when_asked)
{
    // Twenty bytes: six single-byte fields, then seven 16-bit ones. 0xFFFA is -6 as a signed
    // value, which shows whether the gain was swapped with its sign intact; the last three words
    // are the release loop.
    std::string inst = std::string("\x3C\x00\x24\x60\x01\x7F", 6) + be16s(0xFFFA) + be16s(1) + be16s(1) +
                       be16s(2) + be16s(0) + be16s(3) + be16s(4);
    // Two markers of ten bytes each: id, 32-bit position and a name led by its length. "one" with
    // its length byte fills 4 bytes, while "tw" needs the closing zero to come out even.
    std::string mark = be16s(2) + be16s(1) + be32s(100) + std::string("\x03one", 4) + be16s(2) + be32s(2000) +
                       std::string("\x02tw\0", 4);
    std::string bytes = form("AIFF", chunk("COMM", aiff_comm(1, 4, 16, 8000), true) +
                                         chunk("INST", inst, true) + chunk("MARK", mark, true) +
                                         chunk("SSND", be32s(0) + be32s(0) + std::string(8, '\0'), true));
    t_sndfileinfo info;
    spill(dir_ + "/inst.aif", bytes);
    std::memset(&info, 0, sizeof info);
    char ask = 0;
    // On entry these pointers are flags: non-null asks for a copy. On return they hold new blocks
    // that the caller frees, so the address of a local must not survive the call.
    info.inst = info.markers = &ask;
    ASSERT_EQ(sndfile_info("inst.aif", path_, fc("AIFF"), &info), 0);
    ASSERT_NE(info.inst, nullptr);
    ASSERT_NE(info.markers, nullptr);
    ASSERT_NE(info.inst, &ask);
    // At least 28 bytes: an 8-byte id and size header, then the 20 bytes of chunk data.
    EXPECT_GE(sysmem_ptrsize(info.inst), 28u);
    EXPECT_GE(sysmem_ptrsize(info.markers), 272u);
    // memcpy is used because fields can lie at odd alignments, such as the 32-bit position at
    // offset 22.
    auto u16 = [](const char *p) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    };
    auto u32 = [](const char *p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    EXPECT_EQ(std::memcmp(info.inst, "INST", 4), 0);
    // The stored size is in native order too. Because of the header, every field lies 8 bytes
    // further on than in the chunk: the gain at 6 is found at 14.
    EXPECT_EQ(u32(info.inst + 4), 20u);
    EXPECT_EQ(info.inst[8], 0x3C);                    // base note
    EXPECT_EQ(std::int16_t(u16(info.inst + 14)), -6); // gain, native
    EXPECT_EQ(u16(info.inst + 16), 1);                // sustain loop, native
    EXPECT_EQ(u16(info.inst + 20), 2);
    EXPECT_EQ(std::memcmp(info.inst + 24, "\x00\x03\x00\x04", 4), 0); // release loop stays as stored
    EXPECT_EQ(u16(info.markers + 8), 2);
    EXPECT_EQ(u16(info.markers + 10), 1);
    EXPECT_EQ(u32(info.markers + 12), 100u);
    EXPECT_EQ(u16(info.markers + 20), 2); // the second marker, after "one" padded to even
    EXPECT_EQ(u32(info.markers + 22), 2000u);
    sysmem_freeptr(info.inst);
    sysmem_freeptr(info.markers);

    // Not asked: nothing is copied.
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(sndfile_info("inst.aif", path_, fc("AIFF"), &info), 0);
    EXPECT_EQ(info.inst, nullptr);
    EXPECT_EQ(info.markers, nullptr);
}

TEST_F(sndinfo_fixtures, next_sun_headers)
{
    // The declared data size and the real number of data bytes are separate arguments, so a header
    // can disagree with its file.
    auto au = [](std::uint32_t enc, std::uint32_t chans, std::uint32_t data_size, std::size_t data) {
        return std::string(".snd") + be32s(24) + be32s(data_size) + be32s(enc) + be32s(8000) + be32s(chans) +
               std::string(data, '\0');
    };
    t_sndfileinfo info;
    ASSERT_EQ(info_of("a.au", au(2, 1, 16, 16), fc("NxTS"), info), 0);
    EXPECT_EQ(info.comptype, fc("NONE"));
    EXPECT_EQ(info.sampsize, 1);
    EXPECT_EQ(info.byteswap, 1);
    EXPECT_EQ(info.offset, 24);
    ASSERT_EQ(info_of("b.au", au(3, 2, 0xFFFFFFFF, 40), fc("NxTS"), info), 0);
    EXPECT_EQ(info.length, 40); // size not given: the rest of the file
    // 40 bytes at 2 channels of 2 bytes make 10 frames.
    EXPECT_EQ(info.frames, 10);
    // Channels that would make the frame size wrap, an unknown encoding, a wrong magic.
    EXPECT_EQ(info_of("c.au", au(7, 0x20000000, 64, 64), fc("NxTS"), info), -1);
    EXPECT_EQ(info_of("d.au", au(23, 1, 16, 16), fc("NxTS"), info), -1);
    // substr(4) keeps the rest of a header that was accepted above, so the magic alone causes the
    // refusal.
    EXPECT_EQ(info_of("e.au", "xsnd" + au(2, 1, 16, 16).substr(4), fc("NxTS"), info), -1);
}

TEST_F(sndinfo_fixtures, sound_designer_two_takes_its_format_from_resource_strings)
{
    t_sndfileinfo info;
    // With no resource strings the reader falls back to 16-bit mono at 44100 and takes the whole
    // file as sound from offset 0.
    ASSERT_EQ(info_of("plain.sd2", std::string(1000, '\0'), fc("Sd2f"), info), 0);
    EXPECT_EQ(info.sr, 44100);
    EXPECT_EQ(info.sampsize, 2);
    EXPECT_EQ(info.nchans, 1);
    EXPECT_EQ(info.length, 1000);
    EXPECT_EQ(info.offset, 0);
    EXPECT_EQ(info.byteswap, 1);

    // The sidecar carries the name of the sound file after "._" and must exist before info_of
    // reads the header. String 1000 gives the sample size, 1001 the rate and 1002 the channels.
    spill(dir_ + "/._strings.sd2",
          appledouble(resource_fork({{1000, "3"}, {1001, "48000.000"}, {1002, "2"}})));
    ASSERT_EQ(info_of("strings.sd2", std::string(600, '\0'), fc("Sd2f"), info), 0);
    EXPECT_EQ(info.sampsize, 3);
    EXPECT_EQ(info.sr, 48000);
    EXPECT_EQ(info.nchans, 2);
    // 600 bytes / (3 bytes * 2 channels) = 100 frames.
    EXPECT_EQ(info.frames, 100);
}

TEST_F(sndinfo_fixtures, other_types_and_missing_files_answer_errors)
{
    t_sndfileinfo info;
    EXPECT_EQ(info_of("movie.mov", std::string(64, 'x'), fc("MooV"), info), -1);
    EXPECT_EQ(info_of("noise.bin", std::string(64, 'x'), 0, info), -1);
    // Called directly because info_of would create the file. A missing file answers -43, the
    // classic Mac OS "file not found", and not the -1 of an unreadable header.
    EXPECT_EQ(sndfile_info("nothing.wav", path_, fc("WAVE"), &info), -43);
    // A foreign form type stops the walk before anything is found.
    EXPECT_EQ(
        info_of("x.aif", form("8SVX", chunk("COMM", aiff_comm(1, 4, 16, 8000), true)), fc("AIFF"), info), -1);
    // A format chunk longer than the limit ends the walk.
    EXPECT_EQ(info_of("long.wav",
                      riff(chunk("fmt ", wave_fmt(1, 1, 8000, 16) + std::string(40, '\0'), false)),
                      fc("WAVE"), info),
              -1);
}

TEST_F(sndinfo_fixtures, every_cut_of_a_file_is_read_safely)
{
    std::string wav = riff(chunk("fmt ", wave_fmt_ext(1, 2, 8000, 16), false) +
                           chunk("data", std::string(32, '\1'), false));
    // MARK claims 40 markers but carries only one id, so the marker walk must stop at the chunk's
    // end even in the uncut file.
    std::string aif = form("AIFC", chunk("COMM", aiff_comm(2, 8, 16, 8000) + "sowt" + "\0", true) +
                                       chunk("MARK", be16s(40) + be16s(1), true) +
                                       chunk("SSND", be32s(0) + be32s(0) + std::string(32, '\0'), true));
    for (std::size_t n = 0; n <= wav.size(); ++n) {
        t_sndfileinfo info;
        short err = info_of("cut.wav", wav.substr(0, n), fc("WAVE"), info);
        if (err == 0) {
            // A cut header may still be accepted, but the sound it reports must lie within the n
            // bytes that exist.
            EXPECT_LE(info.offset + info.length, static_cast<long>(n));
        }
    }
    for (std::size_t n = 0; n <= aif.size(); ++n) {
        t_sndfileinfo info;
        spill(dir_ + "/cut.aif", aif.substr(0, n));
        std::memset(&info, 0, sizeof info);
        char ask = 0;
        info.markers = &ask;
        short err = sndfile_info("cut.aif", path_, fc("AIFF"), &info);
        if (err == 0) {
            EXPECT_LE(info.offset + info.length, static_cast<long>(n));
        }
        // Freed whatever err says, so a failed call also has to replace &ask, either with null or
        // with a block of its own; ask itself was never allocated.
        if (info.markers)
            sysmem_freeptr(info.markers);
    }
}

TEST(sndinfo_numbers, extended_rates_and_identifiers)
{
    EXPECT_EQ(aiff_extended80ToDouble(reinterpret_cast<const unsigned char *>(ext80(44100).data())), 44100.0);
    EXPECT_EQ(aiff_extended80ToDouble(reinterpret_cast<const unsigned char *>(ext80(8012).data())), 8012.0);
    // The first two bytes hold sign and exponent, biased by 16383. 0xC000 is negative with
    // exponent 16384 - 16383 = 1, and the mantissa 0x80... is 1.0, so neg is -2.
    const unsigned char zero[10] = {}, inf[10] = {0x7F, 0xFF, 0x80}, neg[10] = {0xC0, 0x00, 0x80};
    EXPECT_EQ(aiff_extended80ToDouble(zero), 0.0);
    // An exponent of all ones is answered as 1.0, not as infinity, so callers get a finite rate.
    EXPECT_EQ(aiff_extended80ToDouble(inf), 1.0);
    EXPECT_EQ(aiff_extended80ToDouble(neg), -2.0);
    unsigned char g[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char h[16];
    std::memcpy(h, g, 16);
    sf_guid_swapbyteorder(h);
    // The first four bytes are reversed as one group and the next two pairs each on their own; the
    // last eight stay put, as h[8] shows.
    EXPECT_EQ(h[0], 4);
    EXPECT_EQ(h[4], 6);
    EXPECT_EQ(h[6], 8);
    EXPECT_EQ(h[8], 9);
    EXPECT_FALSE(sf_guid_equal(g, h));
    // Swapping twice restores the identifier, so one function serves both directions.
    sf_guid_swapbyteorder(h);
    EXPECT_TRUE(sf_guid_equal(g, h));
}

} // namespace
} // namespace qib::test
