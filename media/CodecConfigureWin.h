#pragma once
// The settings and about windows of our compressors (plat::ICodecDialogs):
// TCodecConfigureWin lists the encoder's own options; choosing one shows its
// help, range and default, and "Set" or "Default" changes it on the open
// compressor at once (a value the encoder refuses is said and changes
// nothing). OK keeps the changes; Cancel gives the compressor back the state
// it came with. The about box names the encoder, the coding library's
// version and its licence. Both run through the dialog services. UI thread only.
#include "platform/vcl/Form.h"
#include "platform/vfw/VideoCodecs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {
class TButton;
class TComboBox;
class TEdit;
class TLabel;
class TListBox;
class TMemo;
}

class TCodecConfigureWin : public plat::TForm {
public:
    TCodecConfigureWin(plat::TComponent* owner, plat::IVideoCodec& codec);

    void OptionListClick(plat::TObject* Sender);
    void BtnSetValueClick(plat::TObject* Sender);
    void BtnOptionDefaultClick(plat::TObject* Sender);
    void OkBtnClick(plat::TObject* Sender);

    // The option shown, or null.
    const plat::CodecOption* SelectedOption() const;
    // Selects the option of that name; false when the list has none.
    [[nodiscard]] bool SelectOption(const std::string& name);
    // The value the user entered or chose for the option shown.
    void EnterValue(const std::string& value);
    bool Accepted() const;

    plat::TListBox* OptionList = nullptr;
    plat::TLabel* OptionName = nullptr;
    plat::TMemo* OptionHelp = nullptr;
    plat::TLabel* RangeLabel = nullptr;
    plat::TLabel* DefaultLabel = nullptr;
    plat::TLabel* ValueLabel = nullptr;
    plat::TEdit* ValueEdit = nullptr;
    plat::TComboBox* ValueChoice = nullptr;
    plat::TButton* BtnSetValue = nullptr;
    plat::TButton* BtnOptionDefault = nullptr;
    plat::TButton* OkBtn = nullptr;
    plat::TButton* CancelBtn = nullptr;

private:
    void Refill(int select);
    void ShowOption();
    bool Apply(const std::string& value); // a refusal shows its own message

    plat::IVideoCodec& m_codec;
    std::vector<plat::CodecOption> m_options;
};

class CodecDialogsWin final : public plat::ICodecDialogs {
public:
    [[nodiscard]] int32_t Configure(void* parentWindow, plat::IVideoCodec& codec) override;
    int32_t About(void* parentWindow, plat::IVideoCodec& codec) override;
};

// The text of the about box of a compressor.
std::string CodecAboutText(const plat::CodecAboutInfo& info);
