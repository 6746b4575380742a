#include "MediaFixtures.h"

#include "media/MovieEditList.h"

#include <vector>

using namespace tavlin::media;
using tavlin::test::ScratchFolder;

namespace
{
using Bytes = std::vector<uint8_t>;

void put32 (Bytes& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back ((uint8_t) (v >> shift));
}

void put64 (Bytes& b, uint64_t v)
{
    put32 (b, (uint32_t) (v >> 32));
    put32 (b, (uint32_t) v);
}

/** A box: its 32-bit size, its type and its body. */
Bytes box (const char* type, const Bytes& body)
{
    Bytes b;
    put32 (b, (uint32_t) (body.size() + 8));
    b.insert (b.end(), type, type + 4);
    b.insert (b.end(), body.begin(), body.end());
    return b;
}

Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes all;

    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());

    return all;
}

/** The start of a movie or media header of version 0: dates, then the timescale and a duration. */
Bytes header (uint32_t timescale)
{
    Bytes b;
    put32 (b, 0); // version 0, no flags
    put32 (b, 0); // created
    put32 (b, 0); // modified
    put32 (b, timescale);
    put32 (b, 0); // duration
    return b;
}

/** An edit list of version 0 with a leading empty edit of 500 and 2000 of media from 1024. */
Bytes edits()
{
    Bytes b;
    put32 (b, 0);
    put32 (b, 2);

    for (auto [duration, mediaTime] : { std::pair<uint32_t, uint32_t> { 500, 0xffffffffu }, { 2000, 1024 } })
    {
        put32 (b, duration);
        put32 (b, mediaTime);
        put32 (b, 0x00010000);
    }

    return b;
}

Bytes wideEdits()
{
    Bytes b;
    put32 (b, 0x01000000);
    put32 (b, 1);
    put64 (b, 3000);
    put64 (b, 2048);
    put32 (b, 0x00010000);
    return b;
}

Bytes track (const Bytes& elst, const Bytes& mdhd)
{
    return box ("trak", join ({ box ("edts", elst), box ("mdia", mdhd) }));
}

/** A file of an "ftyp" box and the given movie box. */
Bytes movieFile (const Bytes& moov)
{
    Bytes ftyp;
    ftyp.insert (ftyp.end(), { 'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm' });
    return join ({ box ("ftyp", ftyp), moov });
}

Bytes fine()
{
    return box ("moov",
                join ({ box ("mvhd", header (1000)), track (box ("elst", edits()), box ("mdhd", header (44100))) }));
}

/** The box cut to its first bytes, its size saying so. */
Bytes cut (const Bytes& whole, size_t length)
{
    Bytes b (whole.begin(), whole.begin() + (std::ptrdiff_t) length);
    b[0] = b[1] = 0;
    b[2] = (uint8_t) (length >> 8);
    b[3] = (uint8_t) length;
    return b;
}

struct EditListCase
{
    const char* name;
    Bytes file;
    bool readable;
    int64_t shown; // in the movie's timescale, when readable
    bool startsEmpty;
};

std::vector<EditListCase> editListCases()
{
    Bytes bigCount = edits();
    bigCount[4] = 0x40; // claims over a billion edits

    Bytes mvhdV1Short = header (1000);
    mvhdV1Short[0] = 1; // version 1 puts the timescale 8 bytes later, past this box's end

    Bytes moovPastEnd = fine();
    moovPastEnd[2] += 1; // claims 256 bytes more than the file holds

    return {
        { "well formed", movieFile (fine()), true, 2000, true },
        { "wide edits",
          movieFile (box ("moov", join ({ box ("mvhd", header (600)),
                                          track (box ("elst", wideEdits()), box ("mdhd", header (48000))) }))),
          true, 3000, false },
        { "elst cut to its header at the end of moov",
          movieFile (box ("moov", join ({ box ("mvhd", header (1000)),
                                          box ("trak", join ({ box ("mdia", box ("mdhd", header (44100))),
                                                               box ("edts", box ("elst", {})) })) }))),
          false, 0, false },
        { "elst without its count",
          movieFile (box ("moov", join ({ box ("mvhd", header (1000)),
                                          track (box ("elst", Bytes (4, 0)), box ("mdhd", header (44100))) }))),
          false, 0, false },
        { "elst count past its end",
          movieFile (box ("moov", join ({ box ("mvhd", header (1000)),
                                          track (box ("elst", bigCount), box ("mdhd", header (44100))) }))),
          false, 0, false },
        { "mvhd holding 4 bytes",
          movieFile (box ("moov", join ({ box ("mvhd", Bytes (4, 0)),
                                          track (box ("elst", edits()), box ("mdhd", header (44100))) }))),
          false, 0, false },
        { "empty mvhd",
          movieFile (
              box ("moov", join ({ box ("mvhd", {}), track (box ("elst", edits()), box ("mdhd", header (44100))) }))),
          false, 0, false },
        { "version 1 mvhd of version 0's size",
          movieFile (box ("moov", join ({ box ("mvhd", mvhdV1Short),
                                          track (box ("elst", edits()), box ("mdhd", header (44100))) }))),
          false, 0, false },
        { "mdhd cut before its timescale, last in moov",
          movieFile (box ("moov", join ({ box ("mvhd", header (1000)),
                                          track (box ("elst", edits()), cut (box ("mdhd", header (44100)), 20)) }))),
          false, 0, false },
        { "empty mdhd",
          movieFile (
              box ("moov", join ({ box ("mvhd", header (1000)), track (box ("elst", edits()), box ("mdhd", {})) }))),
          false, 0, false },
        { "moov claiming more than the file holds", movieFile (moovPastEnd), false, 0, false },
        { "moov cut to its header", movieFile (box ("moov", {})), false, 0, false },
        { "no movie box", Bytes (64, 0), false, 0, false },
    };
}

bool writeBytes (const juce::File& file, const Bytes& bytes)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && out.write (bytes.data(), bytes.size());
}
} // namespace

// Every box is read only within itself and the movie box's copy: the sanitizers' build runs these crafted
// boxes too, and any read past a box's end fails there.
TEST (MovieEditListTest, CraftedBoxesAreReadWithinTheirBounds)
{
    ScratchFolder scratch;

    for (const auto& c : editListCases())
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.file ("crafted.mp4");
        ASSERT_TRUE (writeBytes (file, c.file));

        int64_t value = -1, timescale = -1;
        bool startsEmpty = false;
        ASSERT_EQ (MovieEditList::shownDuration (file, 0, value, timescale, startsEmpty), c.readable);

        if (c.readable)
        {
            EXPECT_EQ (value, c.shown);
            EXPECT_EQ (startsEmpty, c.startsEmpty);
        }

        // Mending reads the same boxes, and refuses what it cannot read without touching the file.
        juce::String error;
        const bool mended = MovieEditList::hidePriming (file, 0, 4096, error);

        if (!c.readable)
        {
            EXPECT_FALSE (mended);
            EXPECT_TRUE (error.isNotEmpty());

            juce::MemoryBlock after;
            ASSERT_TRUE (file.loadFileAsData (after));
            EXPECT_TRUE (after.matches (c.file.data(), c.file.size()));
        }
    }
}

TEST (MovieEditListTest, MendedEditsAreReadBack)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("movie.mp4");
    ASSERT_TRUE (writeBytes (file, movieFile (fine())));

    // 4096 samples of priming at 44.1 kHz; the edit showed from 1024, so 3072 samples move into the empty
    // edit: 3072 / 44100 s is 70 ms in the movie's milliseconds.
    juce::String error;
    ASSERT_TRUE (MovieEditList::hidePriming (file, 0, 4096, error)) << error;

    int64_t value = 0, timescale = 0;
    bool startsEmpty = false;
    ASSERT_TRUE (MovieEditList::shownDuration (file, 0, value, timescale, startsEmpty));
    EXPECT_EQ (timescale, 1000);
    EXPECT_TRUE (startsEmpty);
    EXPECT_EQ (value, 2000 - 70);

    // Hidden already: nothing more to do.
    ASSERT_TRUE (MovieEditList::hidePriming (file, 0, 4096, error)) << error;
    ASSERT_TRUE (MovieEditList::shownDuration (file, 0, value, timescale, startsEmpty));
    EXPECT_EQ (value, 2000 - 70);
}
