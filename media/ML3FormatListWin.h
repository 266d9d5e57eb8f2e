#pragma once
// A small dialog that lists sound formats and gives back the one picked:
// the MP3 formats of the encoder (ChooseMp3Format) and, in place of a system
// format chooser, the PCM capture formats (ChoosePcmFormat). An empty list
// shows empty and keeps the stored format. UI thread only.
#include "platform/riff/RiffFormats.h"
#include "platform/vcl/Form.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {
class TButton;
class TListBox;
}
class TMp3EncoderClass;

class TML3FormatListWin : public plat::TForm {
public:
    explicit TML3FormatListWin(plat::TComponent* owner);

    void OkClick(plat::TObject* Sender);
    void FormatListDblClick(plat::TObject* Sender);

    // Whether the user accepted a selected entry (Ok's tag is 1).
    bool Accepted() const;

    plat::TListBox* FormatList = nullptr;
    plat::TButton* Ok = nullptr;
    plat::TButton* Cancel = nullptr;
};

extern TML3FormatListWin* ML3FormatListWin;

// The seven PCM formats the capture offers: 16-bit stereo at 8000 .. 48000 Hz.
struct PcmFormatChoice {
    plat::riff::WaveFormatEx format;
    std::string text;
};
std::vector<PcmFormatChoice> PcmFormatChoices();

// 0 when the user chose a format (written into `format`), 1 otherwise.
[[nodiscard]] int ChoosePcmFormat(plat::TForm* owner, const std::string& caption, plat::riff::WaveFormatEx& format);

// Lets the user pick one of the encoder's formats; on OK writes the wave
// format (18 bytes) into `waveFormat` and the bit rate into `bitrateKbps`.
// False, nothing written, on Cancel or with an empty list.
[[nodiscard]] bool ChooseMp3Format(plat::TForm* owner, const TMp3EncoderClass& encoder, uint8_t* waveFormat,
                     uint16_t& bitrateKbps);
