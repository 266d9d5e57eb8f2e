// The movie encoder's estimates and codec lists.
#include "media/QtEncoderClass.h"

#include "core/SystemInfo.h"

#include <algorithm>
#include <cmath>

namespace qt = plat::qt;
using qt::Fcc;

// Gives bits per second. Dividing by the bytes per sample makes the result independent of the PCM
// sample size, as if the source had 8 bits. For 16-bit stereo at 44100 Hz, p is 1411200, which
// gives 235200 for MAC3 and 705600 for alaw. Unknown codecs give 0.
uint32_t TQtEncoderClass::EstimateAudioBitrate(uint32_t codec, const plat::riff::WaveFormatEx& f)
{
    const uint32_t p = f.nAvgBytesPerSec * 8;
    const double b = f.wBitsPerSample;
    // A sample size of zero would make the divisions below divide by zero.
    if (b <= 0)
        return 0;
    switch (codec) {
    case Fcc("MAC3"): return uint32_t(std::trunc(double(p / 3) / (b * 0.125)));
    case Fcc("MAC6"): return uint32_t(std::trunc(double(p / 6) / (b * 0.125)));
    // The second term adds the packet headers: the same stereo source gives 352800 + 22050 =
    // 374850, which is 34 bytes for every 64 samples of a channel.
    case Fcc("ima4"):
        return uint32_t(std::trunc(double(p / 4) / (b * 0.0625)))
               + ((uint32_t(f.nChannels) * f.nSamplesPerSec * 8) >> 5);
    case Fcc("alaw"):
    case Fcc("ulaw"): return uint32_t(std::trunc(double(p) / (b * 0.125)));
    default: return 0;
    }
}

// A null list is ignored, and names are cut to 29 characters.
void TQtEncoderClass::AddCodecRecord(QtCodecList* list, const std::string& name, uint32_t code)
{
    if (list)
        list->push_back({name.substr(0, 29), code});
}

// With no list of available codes to check against, the record is added anyway, so an empty or
// skipped query yields the full choice instead of none.
void TQtEncoderClass::AddCodecIfAvailable(QtCodecList* list, uint32_t code, const std::string& name,
                                          const uint32_t* available, int count)
{
    if (!available || count < 1 || std::find(available, available + count, code) != available + count)
        AddCodecRecord(list, name, code);
}

void TQtEncoderClass::FreeCodecList(QtCodecList* list)
{
    if (list)
        list->clear();
}

int TQtEncoderClass::FindCodecIndex(const QtCodecList* list, uint32_t code)
{
    if (!list)
        return -1;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].code == code)
            return int(i);
    return -1;
}

// Returns 0 for a null list or an index out of range, including the -1 that FindCodecIndex gives
// for a missing code.
uint32_t TQtEncoderClass::GetCodecCode(const QtCodecList* list, int index)
{
    if (!list || index < 0 || size_t(index) >= list->size())
        return 0;
    return (*list)[size_t(index)].code;
}

void TQtEncoderClass::BuildAudioCodecList(QtCodecList* list)
{
    if (!list)
        return;
    FreeCodecList(list);
    std::vector<uint32_t> available;
    if (QtAvailable) {
        ResetAffinityAndFpu();
        available = qt::AvailableAudioFormats();
    }
    // An empty answer becomes a null pointer, which AddCodecIfAvailable takes as "no check". That
    // also covers the case where QtAvailable is false and nothing was asked.
    const uint32_t* a = available.empty() ? nullptr : available.data();
    const int n = int(available.size());
    // The order of these calls is the order of the list, and so decides the indexes and which
    // entry is the last-resort default.
    AddCodecIfAvailable(list, Fcc("MAC3"), "MACE 3:1", a, n);
    AddCodecIfAvailable(list, Fcc("ima4"), "IMA 4:1", a, n);
    AddCodecIfAvailable(list, Fcc("alaw"), "A-Law 2:1", a, n);
    AddCodecIfAvailable(list, Fcc("ulaw"), "uLaw 2:1", a, n);
    AddCodecIfAvailable(list, Fcc("MAC6"), "MACE 6:1", a, n);
}

// Prefers MAC3, then ima4, then whatever stands first; -1 means there is nothing to choose.
int TQtEncoderClass::GetDefaultAudioCodecIndex(const QtCodecList* list)
{
    if (!list)
        return -1;
    for (uint32_t code : {Fcc("MAC3"), Fcc("ima4")})
        if (int i = FindCodecIndex(list, code); i >= 0)
            return i;
    return list->empty() ? -1 : 0;
}

void TQtEncoderClass::BuildVideoCodecList(QtCodecList* list)
{
    if (!list)
        return;
    FreeCodecList(list);
    std::vector<uint32_t> installed;
    if (QtAvailable)
        installed = qt::InstalledVideoCodecs();
    const uint32_t* a = installed.empty() ? nullptr : installed.data();
    const int n = int(installed.size());
    // Rows go into the list in this order, less those the installed codecs lack. Codes are four
    // characters long, so short ones carry a trailing blank.
    static const struct {
        const char* name;
        uint32_t code;
    } kRows[] = {
        {"H.264", Fcc("avc1")},
        {"H.263", Fcc("h263")},
        {"MPEG-4 Video", Fcc("mp4v")},
        {"Sorenson Video 3", Fcc("SVQ3")},
        {"Animation", Fcc("rle ")},
        {"Motion JPEG A", Fcc("mjpa")},
        {"Motion JPEG B", Fcc("mjpb")},
        {"JPEG", Fcc("jpeg")},
        {"Targa", Fcc("tga ")},
        {"PNG", Fcc("png ")},
        {"Planar RGB", Fcc("8BPS")},
        {"TechSmith EnSharpen", Fcc("tscc")},
        {"Indeo Video 4", Fcc("IV41")},
        {"BMP", Fcc("WRLE")},
        {"TIFF", Fcc("tiff")},
        {"Component Video", Fcc("yuv2")},
        {"DV/DVCPRO - NTSC", Fcc("dvc ")},
        {"DV - PAL", Fcc("dvcp")},
        {"DVCPRO - PAL", Fcc("dvpp")},
    };
    for (const auto& row : kRows)
        AddCodecIfAvailable(list, row.code, row.name, a, n);
}

// avc1 is preferred only with two or more processors. Otherwise the first of mp4v, SVQ3 and rle
// that is listed wins, then entry 0.
int TQtEncoderClass::GetDefaultVideoCodecIndex(const QtCodecList* list) const
{
    if (!list)
        return -1;
    if (processorCount >= 2)
        if (int i = FindCodecIndex(list, Fcc("avc1")); i >= 0)
            return i;
    for (uint32_t code : {Fcc("mp4v"), Fcc("SVQ3"), Fcc("rle ")})
        if (int i = FindCodecIndex(list, code); i >= 0)
            return i;
    return list->empty() ? -1 : 0;
}

// Builds a list of its own and picks the default from it. Kind 1 is sound and 2 is video; any
// other kind leaves index at -1 and returns 0 without touching name.
uint32_t TQtEncoderClass::GetDefaultCodec(int32_t kind, std::string* name)
{
    QtCodecList list;
    int index = -1;
    if (kind == 1) {
        BuildAudioCodecList(&list);
        index = GetDefaultAudioCodecIndex(&list);
    } else if (kind == 2) {
        BuildVideoCodecList(&list);
        index = GetDefaultVideoCodecIndex(&list);
    }
    if (index < 0 || size_t(index) >= list.size())
        return 0;
    if (name)
        *name = list[size_t(index)].name;
    return list[size_t(index)].code;
}
