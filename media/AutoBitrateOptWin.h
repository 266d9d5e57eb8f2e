#pragma once
// The dialog in which the user picks the automatic bit-rate level (0 to 9)
// of one output format. It lists the size table's rows with the key-frame
// interval and bit rate at the chosen level and works one example size out.
// OK stores the level into the format's setting; Cancel changes nothing.
// UI thread only.
#include "platform/vcl/Form.h"

#include <string>

namespace plat {
class TButton;
class TLabel;
class TListView;
class TPanel;
class TRadioGroup;
class TSpinEdit;
}

// The formats InitForFormat takes.
enum TAutoBitrateFormat : int {
    kAutoBpsAsf = 0,
    kAutoBpsRm = 1,
    kAutoBpsMov = 2,
    kAutoBpsAvi = 3,
};

class TAutoBitrateOptWin : public plat::TForm {
public:
    explicit TAutoBitrateOptWin(plat::TComponent* owner);

    void InitForFormat(int format);

    void BpsTypeGpClick(plat::TObject* Sender);
    void UserSizeWidthChange(plat::TObject* Sender);
    void AddMaxKeyIntervalKeyPress(plat::TObject* Sender, char& Key);
    void DefaultButClick(plat::TObject* Sender);
    void OkClick(plat::TObject* Sender);

    int Format() const { return m_format; }
    // The level chosen now (the radio group's item).
    int Level() const;

    plat::TListView* AutoOptionList = nullptr;
    plat::TPanel* OptionPan = nullptr;
    plat::TRadioGroup* BpsTypeGp = nullptr;
    plat::TSpinEdit* UserSizeWidth = nullptr;
    plat::TSpinEdit* UserSizeHeight = nullptr;
    plat::TLabel* VideoColLab = nullptr;
    plat::TLabel* ScreenColLab = nullptr;
    plat::TLabel* KeyIntervalLab = nullptr;
    plat::TLabel* BitrateLab = nullptr;
    plat::TLabel* UserSizeKeyIntervalV = nullptr;
    plat::TLabel* UserSizeBitrateV = nullptr;
    plat::TLabel* UserSizeKeyIntervalS = nullptr;
    plat::TLabel* UserSizeBitrateS = nullptr;
    plat::TButton* DefaultBut = nullptr;
    plat::TButton* Ok = nullptr;
    plat::TButton* Cancel = nullptr;

private:
    void FillList();
    void AddListRow(const std::string& caption, int row, bool screen, bool withSmoothness);
    void UpdateExample(bool selectRow);
    void SetLevelGuarded(int level);

    int m_format = -1;
};

// The dialog while it is shown.
extern TAutoBitrateOptWin* AutoBitrateOptWin;

// Creates the dialog for `format` with `owner` as owner, places it near the
// owner, shows it modally and frees it; returns the modal result.
int ShowAutoBitrateOptWin(plat::TForm* owner, int format);
