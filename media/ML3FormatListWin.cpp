/*
 * Runs a modal list dialog and turns the chosen row back into a sound format. ChoosePcmFormat and
 * ChooseMp3Format each build a vector of texts in the order of their formats, so the row index
 * RunFormatList gives back also indexes the formats. The dialog marks acceptance in the Ok
 * button's tag, which is read after ShowModal returns and before the form is freed. The global
 * pointer is set only while RunFormatList is at work.
 */
#include "media/ML3FormatListWin.h"

#include "core/FormPlacement.h"
#include "media/Mp3VbrEncoderClass.h"
#include "platform/vcl/StdControls.h"

#include <QString>

#include <cstring>

TML3FormatListWin* ML3FormatListWin = nullptr;

TML3FormatListWin::TML3FormatListWin(plat::TComponent* owner) : TForm(owner, "TML3FORMATLISTWIN")
{
    LoadFormResource("ML3FormatListWin",
                     {
                         plat::Handler("OkClick", &TML3FormatListWin::OkClick),
                         plat::Handler("FormatListDblClick", &TML3FormatListWin::FormatListDblClick),
                     });
    // The pointers are null until bound, and the form must be loaded before its controls can be
    // found; the code below and RunFormatList use FormatList without a check.
    Bind(FormatList, "FormatList");
    Bind(Ok, "Ok");
    Bind(Cancel, "Cancel");
    SetDefaultFormFont(*this);
    SetCaption("MPEG Layer 3 Formats");
    // Rows must start at 0, because RunFormatList takes a row number as an index into its texts.
    FormatList->ClearItems();
}

bool TML3FormatListWin::Accepted() const { return Ok && Ok->Tag() == 1; }

void TML3FormatListWin::OkClick(plat::TObject*)
{
    // Leaving without a tag or a modal result keeps the dialog open, so OK works only with a row
    // selected.
    const int i = FormatList->ItemIndex();
    if (i < 0 || i >= FormatList->ItemCount())
        return; // nothing chosen: the dialog stays
    Ok->SetTag(1);
    SetModalResult(plat::mrOk);
}

void TML3FormatListWin::FormatListDblClick(plat::TObject* Sender) { OkClick(Sender); }

namespace {

// Creates the dialog with `texts`, selects `selected` when it is an entry,
// shows it and gives back the index chosen, or -1.
int RunFormatList(plat::TForm* owner, const std::vector<std::string>& texts, int selected, const std::string* caption)
{
    ML3FormatListWin = new TML3FormatListWin(owner);
    for (const std::string& t : texts)
        ML3FormatListWin->FormatList->AddItem(t);
    // A selection of -1, for a stored format that is not in the list, opens the dialog with no row
    // preselected here.
    if (selected >= 0 && selected < int(texts.size()))
        ML3FormatListWin->FormatList->SetItemIndex(selected);
    // Null keeps the caption set by the constructor.
    if (caption)
        ML3FormatListWin->SetCaption(QString::fromStdString(*caption).trimmed().toStdString());
    if (owner)
        PlaceFormNear(ML3FormatListWin, owner, true, true);
    int chosen = -1;
    try {
        ML3FormatListWin->ShowModal();
        const int i = ML3FormatListWin->FormatList->ItemIndex();
        // A row may be selected when the user cancels, so the index counts only together with
        // Accepted().
        if (ML3FormatListWin->Accepted() && i >= 0 && i < int(texts.size()))
            chosen = i;
    } catch (...) {
        // The form is freed and the global reset on this path too, so that an exception leaves no
        // dangling pointer behind.
        ML3FormatListWin->Free();
        ML3FormatListWin = nullptr;
        throw;
    }
    ML3FormatListWin->Free();
    ML3FormatListWin = nullptr;
    return chosen;
}

} // namespace

std::vector<PcmFormatChoice> PcmFormatChoices()
{
    std::vector<PcmFormatChoice> out;
    for (uint32_t rate : {8000u, 11025u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
        plat::riff::WaveFormatEx f;
        f.wFormatTag = plat::riff::kWaveFormatPcm;
        f.nChannels = 2;
        f.nSamplesPerSec = rate;
        // 2 channels of 16 bits make 4 bytes a frame, so 44100 Hz gives 176400 bytes a second.
        f.nAvgBytesPerSec = rate * 4;
        f.nBlockAlign = 4;
        f.wBitsPerSample = 16;
        f.cbSize = 0;
        out.push_back({f, "PCM, " + std::to_string(rate) + " Hz, 16bit, Stereo"});
    }
    return out;
}

int ChoosePcmFormat(plat::TForm* owner, const std::string& caption, plat::riff::WaveFormatEx& format)
{
    const std::vector<PcmFormatChoice> choices = PcmFormatChoices();
    std::vector<std::string> texts;
    int selected = -1;
    for (size_t i = 0; i < choices.size(); ++i) {
        texts.push_back(choices[i].text);
        // The whole structure is compared, so a format with the same rate but, for example,
        // another cbSize is not preselected.
        if (selected < 0 && std::memcmp(&choices[i].format, &format, sizeof format) == 0)
            selected = int(i);
    }
    const int chosen = RunFormatList(owner, texts, selected, &caption);
    if (chosen < 0)
        return 1;
    format = choices[size_t(chosen)].format;
    return 0;
}

bool ChooseMp3Format(plat::TForm* owner, const TMp3EncoderClass& encoder, uint8_t* waveFormat,
                     uint16_t& bitrateKbps)
{
    std::vector<std::string> texts;
    for (const Mp3FormatItem& item : encoder.FormatList())
        texts.push_back(item.text);
    // Reads 18 bytes, so the caller's block must be filled to that length even before the first
    // choice.
    const int selected = encoder.FindFormat(waveFormat, plat::riff::kWaveFormatExBytes, bitrateKbps);
    const int chosen = RunFormatList(owner, texts, selected, nullptr);
    plat::riff::WaveFormatEx format;
    uint16_t kbps = 0;
    // GetFormat fills locals, so the caller's format and bit rate change only after both checks
    // passed.
    if (chosen < 0 || !encoder.GetFormat(chosen, format, kbps))
        return false;
    plat::riff::WriteWaveFormat(waveFormat, format, plat::riff::kWaveFormatExBytes);
    bitrateKbps = kbps;
    return true;
}
