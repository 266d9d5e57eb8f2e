/*
 * Picks a RealAudio codec name, flavour and bit rate from three fixed tables: mode and channel
 * count choose the table, the sample rate its row, and the level the column. With adjust set, the
 * caller's format is rewritten on the way, channels and sample size before the lookup and the rate
 * after it. The table choice therefore sees the adjusted channels, while the row is found by the
 * rate as it was given.
 */
#include "media/RealAudioCodec.h"

namespace {

struct Cell {
    int32_t flavour, bitrate;
};
// lowestRate is the threshold for matching a row; rateSet is the rate written into an adjusted
// format.
struct Row {
    uint32_t lowestRate, rateSet;
    const char* name;
    Cell levels[4]; // 0, 1, 2, other
};

// Voice, mono music and stereo music, highest rate first.
const Row kVoice[] = {
    {44100, 44100, "cook", {{14, 64000}, {14, 64000}, {14, 64000}, {14, 64000}}},
    {22050, 22050, "cook", {{7, 32000}, {7, 32000}, {7, 32000}, {7, 32000}}},
    {16000, 16000, "sipr", {{3, 16000}, {3, 16000}, {3, 16000}, {3, 16000}}},
    {0, 8000, "sipr", {{2, 5000}, {0, 6500}, {1, 8500}, {0, 6500}}},
};
const Row kMonoMusic[] = {
    {44100, 44100, "cook", {{15, 20000}, {6, 64000}, {16, 32000}, {6, 64000}}},
    {22050, 22050, "cook", {{2, 16000}, {3, 20000}, {3, 20000}, {3, 20000}}},
    {11025, 11025, "cook", {{1, 11000}, {1, 11000}, {1, 11000}, {1, 11000}}},
    {0, 8000, "cook", {{8, 6000}, {0, 8000}, {0, 8000}, {0, 8000}}},
};
const Row kStereoMusic[] = {
    {44100, 44100, "cook", {{21, 32000}, {23, 44000}, {25, 96000}, {23, 44000}}},
    {22050, 22050, "cook", {{17, 16000}, {19, 20000}, {20, 32000}, {19, 20000}}},
    {0, 11025, "cook", {{26, 12000}, {9, 20000}, {9, 20000}, {9, 20000}}},
};

// Takes the first row whose threshold the rate reaches, so rows must stay in falling order: 32000
// misses 44100 and gets the 22050 row. A last row starting at 0 catches the rest.
template <size_t N>
const Row& Pick(const Row (&table)[N], uint32_t rate)
{
    for (const Row& row : table)
        if (rate >= row.lowestRate)
            return row;
    return table[N - 1];
}

void Recompute(plat::riff::WaveFormatEx& f)
{
    f.nBlockAlign = uint16_t(f.nChannels * f.wBitsPerSample / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
}

} // namespace

RealAudioChoice ChooseRealAudioCodec(int32_t codec, int32_t mode, int32_t level, plat::riff::WaveFormatEx& f,
                                     bool adjust)
{
    RealAudioChoice choice;
    const bool voice = mode == 1;
    if (adjust) {
        f.nChannels = voice ? 1 : 2;
        if (f.wBitsPerSample != 16 && f.wBitsPerSample != 32)
            f.wBitsPerSample = 16;
        // Needed here too, because a non-zero codec returns before the second call.
        Recompute(f);
    }
    if (codec != 0)
        return choice;
    const Row& row = voice ? Pick(kVoice, f.nSamplesPerSec)
                     : f.nChannels == 1 ? Pick(kMonoMusic, f.nSamplesPerSec)
                                        : Pick(kStereoMusic, f.nSamplesPerSec);
    if (adjust)
        f.nSamplesPerSec = row.rateSet;
    const Cell& cell = row.levels[level >= 0 && level <= 2 ? level : 3];
    choice.codecName = row.name;
    choice.flavour = cell.flavour;
    choice.bitrate = cell.bitrate;
    // The rate may have changed with the row, and the bytes per second with it.
    if (adjust)
        Recompute(f);
    return choice;
}
