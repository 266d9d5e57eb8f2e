#pragma once
// What the WMV page's rows and its list code share: the records behind the
// three lists' items and the sound format the lists are filled for.
#include "core/Settings.h"
#include "options/pages/AsfPages.h"
#include "platform/acm/WaveFormat.h"
#include "platform/riff/RiffFormats.h"
#include "platform/vcl/StdControls.h"
#include "platform/wmformat/WmFormat.h"

#include <vector>

// The records of the three lists' items (an item's data is its index here).
struct opt::AsfPage::AsfLists {
    struct Codec {
        uint32_t index = 0;
        plat::wm::GUID subtype;
    };
    struct Format {
        uint32_t index = 0; // position in the codec's list, + 5000 x passes for VBR
        uint32_t bitrate = 0;
        uint32_t quality = 0;
    };
    std::vector<Codec> videoCodecs, audioCodecs;
    std::vector<Format> formats;
};

namespace opt::asf {

inline plat::riff::WaveFormatEx AsfWave() { return plat::riff::ReadWaveFormat(AsfWaveFormat, plat::riff::kWaveFormatExBytes); }

inline void WriteAsfPcm(uint32_t rate, uint16_t channels, uint16_t bits)
{
    plat::riff::WriteWaveFormat(AsfWaveFormat, plat::MakePcmFormat(rate, channels, bits), plat::riff::kWaveFormatExBytes);
}

// The first item whose record has `subtype`; -1 for none.
inline int FirstItemWith(const std::vector<AsfPage::AsfLists::Codec>& records, plat::TComboBox* list,
                         const plat::wm::GUID& subtype)
{
    for (int i = 0; i < list->ItemCount(); ++i) {
        const auto r = size_t(list->ItemData(i));
        if (r < records.size() && records[r].subtype == subtype)
            return i;
    }
    return -1;
}

} // namespace opt::asf
