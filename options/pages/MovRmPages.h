#pragma once
// What the MOV and RM pages keep while the options window is open.
#include "media/QtEncoderClass.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct MovRmPageState {
    // Asked for codec lists, defaults and estimates.
    TQtMp3EncoderClass encoder;
    QtCodecList video;
    QtCodecList audio;
    // The FourCCs that really encode here, the program's own MP3 among the
    // sound codecs; the lists keep only these. Replaceable for tests.
    std::function<std::vector<uint32_t>()> installedVideo = [] { return plat::qt::InstalledVideoCodecs(); };
    std::function<std::vector<uint32_t>()> availableAudio = [] {
        std::vector<uint32_t> codes = plat::qt::AvailableAudioFormats();
        codes.push_back(kQtMp3Codec);
        return codes;
    };
    // The codec id of each item of the RM video list, -1 for none.
    std::array<int32_t, 5> rmVideoIds{-1, -1, -1, -1, -1};
};
