// The layout format and its loader: every compiled-in layout loads, a
// fixture with every kind builds what it says, and each kind of mistake
// stops the load with the file and line.
#include "VclTestForms.h"

#include "forms/FormResources.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

using namespace plat;
using vcltest::CountingForm;

namespace {

// Kinds that higher layers register with the loader for their own
// controls; stand-ins here let their layouts be checked without them.
class StandInGraphic : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    // Names not handled here go on to TGraphicControl, so the inherited properties keep working
    // and an unknown name still meets the base class's own check.
    bool SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx) override
    {
        if (name == "LineColor") {
            // The converted colour is dropped. The call is made for the conversion itself, so the
            // layout's value is still read as a colour although this class has nowhere to keep it.
            v.AsColor();
            return true;
        }
        return TGraphicControl::SetProperty(name, v, ctx);
    }
};

// Derives straight from TComponent, not from a control class, because it has nothing to draw. It
// takes the two mixer events and leaves the other properties to the base.
class StandInMixer : public TComponent {
public:
    using TComponent::TComponent;
    bool SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx) override
    {
        if (name == "OnLineChange" || name == "OnControlChange") {
            // Looks the name up as a handler taking the sender and two ints, then discards the
            // result. The template argument matters even so: it is the shape that the table entry
            // is asked to fit.
            ctx.Handler<std::function<void(TObject*, int, int)>>(v, name);
            return true;
        }
        return TComponent::SetProperty(name, v, ctx);
    }
};

// Adds the two outside kinds to the loader's registry. Call it before loading a layout that uses
// them, since an unregistered kind stops the load with "unknown kind".
void RegisterOutsideKinds()
{
    // The check keeps a kind that is already registered, whether by the real control or by an
    // earlier call, so calling this function again changes nothing.
    if (!IsComponentKind("TAllWaveGrapView"))
        RegisterComponentKind("TAllWaveGrapView", [](TComponent* o) -> TComponent* { return new StandInGraphic(o); });
    if (!IsComponentKind("TTavoMixer"))
        RegisterComponentKind("TTavoMixer", [](TComponent* o) -> TComponent* { return new StandInMixer(o); });
}

// The tests below check this text number by number, so a changed value here needs its expectation
// changed too. Order matters as well: the form's PopupMenu names MainPopup, and PageCtl's
// ActivePage names TabAudio, before either object appears. Both references must therefore be
// resolved after the objects exist, not while the property is being read.
const char* kEveryKind = R"(
// One of each kind, with the properties the program's forms use.
object FixtureWin: TForm
  Caption = 'Fixture ' + 'Window'
  ClientWidth = 400
  ClientHeight = 300
  BorderStyle = bsSingle
  BorderIcons = [biSystemMenu]
  Position = poScreenCenter
  Color = clBlack
  Font.Style = [fsBold]
  PopupMenu = MainPopup
  OnShow = FormShow
  OnCloseQuery = FormCloseQuery
  OnClose = FormClose
  Tag = 7
  object ClientPan: TPanel
    Align = alClient
    BevelOuter = bvNone
    BevelInner = bvRaised
    BorderWidth = 5
    Color = $00CEF0ED
    Caption = ''
    object Sta_FileName: TLabel
      Left = 40 Top = 56
      Caption = 'It''s'#13'here'
      Transparent = True
      Constraints.MaxWidth = 162
      ShowHint = True
      Hint = 'file'
      Font.Color = clWhite
    end
    object ImageMain: TImage Left = 0 Top = 0 Picture = 'big.png' AutoSize = True end
    object ImageStart: TJImageBtn
      Left = 120 Top = 283
      AutoSize = True
      PicDef = 'def.png' PicOver = 'over.png' PicDown = 'down.png' PicDis = 'dis.png'
      Cursor = crHandPoint
      OnClick = OnStartClick
    end
    object MarkShpL: TShape Left = 2 Top = 2 Width = 20 Height = 20 Shape = stRoundRect Brush.Color = clRed Pen.Color = clBlue end
    object Bevel1: TBevel Left = 0 Top = 200 Width = 300 Height = 2 Shape = bsTopLine end
    object WaveBox: TPaintBox Left = 0 Top = 0 Width = 10 Height = 10 end
  end
  object Ok: TButton Left = 300 Top = 260 Width = 75 Height = 25 Caption = 'OK' ModalResult = mrOk Default = True Anchors = [akRight, akBottom] end
  object Cancel: TButton Left = 220 Top = 260 Width = 75 Height = 25 Caption = 'Cancel' Cancel = True ModalResult = 2 end
  object StopScreenSaverChk: TCheckBox Left = 8 Top = 8 Caption = 'Stop' Checked = True OnClick = ChkClick end
  object Radio1: TRadioButton Left = 8 Top = 30 Caption = 'One' end
  object CapFpsGp: TRadioGroup
    Left = 8 Top = 50 Width = 150 Height = 100
    Caption = 'Fps'
    Columns = 2
    Items = ('Custom' '6' '10' '15')
    ItemIndex = 2
    OnClick = GpClick
  end
  object Img8BitOptsGp: TGroupBox
    Left = 160 Top = 50 Width = 100 Height = 60 Caption = 'Options'
    object ImageDitherChk: TCheckBox Left = 4 Top = 20 Caption = 'Dither' end
  end
  object DateFormatEdit: TEdit Left = 8 Top = 160 Text = 'yyyy' MaxLength = 20 OnKeyPress = EditKeyPress OnExit = EditExit end
  object CheckMsgs: TMemo Left = 8 Top = 190 Lines = ('first' 'second') ReadOnly = True ScrollBars = ssBoth end
  object WaveInDevice: TComboBox
    Left = 200 Top = 160
    Style = csOwnerDrawFixed
    ItemHeight = 18
    Items = ('a' 'b')
    ItemIndex = 1
    OnChange = ComboChange
  end
  object CodecList: TListBox Left = 200 Top = 190 Style = lbOwnerDrawVariable Items = ('x' 'y' 'z') end
  object WaveInSrcList: TCheckListBox Left = 200 Top = 230 Items = ('m' 'n') OnClickCheck = SrcCheck end
  object PageCtl: TPageControl
    Left = 10 Top = 10 Width = 200 Height = 150
    ActivePage = TabAudio
    OnChange = PageCtlChange
    object TabVideo: TTabSheet Caption = 'Video'
      object CapFpsEdit: TCSpinEdit Left = 4 Top = 4 MinValue = 1 MaxValue = 60 Value = 15 OnChange = SpinChange end
      object CapFpsEdit_TBar: TTrackBar Left = 4 Top = 40 Min = 1 Max = 60 Position = 15 Frequency = 5 OnChange = TrackChange end
    end
    object TabAudio: TTabSheet Caption = 'Audio'
      object NoteAsfTypeV: TNotebook
        Left = 0 Top = 0 Width = 100 Height = 50
        ActivePage = 'compress'
        object TPage Caption = 'Uncompress' end
        object TPage Caption = 'Compress' end
      end
    end
    object TabDX: TTabSheet Caption = 'DX' TabVisible = False end
  end
  object TabCtlType: TTabControl Left = 0 Top = 0 Width = 120 Height = 80 Tabs = ('Image' 'Text') TabIndex = 0 OnChange = TabChange end
  object AudioProgressLeft: TProgressBar Left = 0 Top = 0 Width = 6 Height = 100 Orientation = pbVertical Min = 0 Max = 100 Position = 30 Smooth = True end
  object VolumeBar: TTrackBar Orientation = trVertical Max = 65535 LineSize = 500 PageSize = 500 TickMarks = tmTopLeft TickStyle = tsManual ThumbLength = 30 Enabled = False end
  object AutoOptionList: TListView
    ViewStyle = vsReport RowSelect = True ReadOnly = True
    Columns = <
      item Caption = 'Codec' Width = 120 end
      item Caption = 'Bitrate' Width = 85 Alignment = taRightJustify end
    >
  end
  object HotKeyStart: THotKey HotKey = 'Shift+F4' OnExit = EditExit end
  object MarkColor: TCColorGrid Width = 128 Height = 32 ForegroundIndex = 9 BackgroundIndex = 15 OnMouseUp = GridMouseUp OnChange = GridChange end
  object MainPopup: TPopupMenu
    OnPopup = MainPopupPopup
    object MpStart: TMenuItem Caption = 'Start' ShortCut = 'F5' OnClick = OnStartClick end
    object N1: TMenuItem Caption = '-' end
    object MpCapFps: TMenuItem
      Caption = 'Frame rate'
      OnClick = MpCapFpsClick
      object MpFps10: TMenuItem Caption = '10' RadioItem = True GroupIndex = 3 Checked = True Tag = 10 end
      object MpFps15: TMenuItem Caption = '15' RadioItem = True GroupIndex = 3 Tag = 15 end
    end
    object MpHelp: TMenuItem Caption = 'Help' ShortCut = 112 Enabled = False end
  end
  object FirstTimer: TTimer Interval = 20 Enabled = False OnTimer = FirstTimerTimer end
  object TrayImgList: TImageList Width = 16 Height = 16 Pictures = ('red16.png' 'blue16.png') end
  object TrayIcon: TTrayIcon Icons = TrayImgList Hint = 'tray' Visible = True PopupMenu = MainPopup OnDblClick = TrayDbl end
end
)";

// FormCloseQuery, FormClose, EditKeyPress and GridMouseUp are used by the layout but are not
// listed. The fixture still loads and FormCloseQuery is counted, so CountingForm has to supply
// those itself. A name belongs here when its event passes nothing but the sender.
std::initializer_list<const char*> kFixtureHandlers = {
    "FormShow", "OnStartClick", "ChkClick", "GpClick", "EditExit", "ComboChange", "SrcCheck", "PageCtlChange", "SpinChange",
    "TrackChange", "TabChange", "GridChange", "MainPopupPopup", "MpCapFpsClick", "FirstTimerTimer", "TrayDbl"};

} // namespace

TEST(FormResources, EveryCompiledInLayoutLoads)
{
    // Handlers belong to the form classes; their own tests bind them. Here
    // every kind, property and reference of every layout must be known.
    RegisterOutsideKinds();
    // The names come from the resource list itself, so a newly compiled-in layout is covered
    // without touching this test.
    const std::vector<std::string> names = ListFormResources();
    for (const std::string& name : names) {
        // Adds the layout's name to failures inside this iteration; without it a failed
        // expectation would not tell which layout was being loaded.
        SCOPED_TRACE(name);
        // A new form for each layout, because component names must be unique within a form and two
        // layouts may well use the same ones.
        TForm form(nullptr);
        // This table takes whatever handler name it is asked for, so a layout cannot fail here
        // just because its form class is absent.
        const HandlerTable any = HandlerTable::AcceptingAny();
        // EXPECT rather than ASSERT: after one broken layout the loop goes on, and a single run
        // reports them all.
        EXPECT_NO_THROW(form.LoadFormResource(name, any));
        EXPECT_FALSE(ReadFormResource(name).empty());
    }
}

TEST(FormResources, MissingLayoutIsAnError)
{
    TForm form(nullptr);
    try {
        form.LoadFormResource("NoSuchForm", HandlerTable{});
        // Reached when the load returns normally. FAIL leaves the test at once, so a missing
        // exception cannot pass unnoticed.
        FAIL() << "no error";
    } catch (const FormLoadError& e) {
        // The message has the file name but no line number, as there is no text to point into. The
        // loader adds ".form" to the resource name it was given.
        EXPECT_STREQ(e.what(), "NoSuchForm.form: no such form layout");
    }
}

class FixtureTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the layout is loaded afresh and a
    // test may resize or click without affecting the next one.
    void SetUp() override
    {
        form = std::make_unique<CountingForm>();
        // The picture folder already exists at this point, being a member built before SetUp runs.
        // The layout needs it for big.png, the button pictures and the image list.
        form->LoadLayout(kEveryKind, "fixture.form", form->Handlers(kFixtureHandlers));
    }
    // Shorthand for a typed lookup by layout name. Callers use the result without a null check, so
    // T has to fit the component's class and the name has to be in kEveryKind.
    template <class T>
    T* C(const char* name)
    {
        return form->Find<T>(name);
    }
    // Keep this above the form. Members are built in order and destroyed in reverse, so the folder
    // is there before the form is loaded and outlives it.
    vcltest::PictureFolder pictures;
    std::unique_ptr<CountingForm> form;
};

TEST_F(FixtureTest, BuildsWhatTheLayoutSays)
{
    EXPECT_EQ(form->Name(), "FixtureWin");
    // The layout writes two strings joined by a plus sign; they arrive as one caption, and the
    // next line checks that it also reached the Qt window title.
    EXPECT_EQ(form->Caption(), "Fixture Window");
    EXPECT_EQ(form->Widget()->windowTitle().toStdString(), "Fixture Window");
    // The layout sets ClientWidth and ClientHeight, yet Width and Height read back the same 400
    // and 300: the form's size is its client area, without the window frame.
    EXPECT_EQ(form->Width(), 400);
    EXPECT_EQ(form->Height(), 300);
    EXPECT_EQ(form->Tag(), 7);
    EXPECT_EQ(form->BorderStyle(), bsSingle);
    EXPECT_EQ(form->PopupMenu(), C<TPopupMenu>("MainPopup"));
    EXPECT_FALSE(form->Showing()) << "a layout never shows its form by itself";

    auto* label = C<TLabel>("Sta_FileName");
    // The doubled quote stands for one quote, and #13 between the two quoted parts puts a carriage
    // return in the text without any plus sign.
    EXPECT_EQ(label->Caption(), "It's\rhere");
    EXPECT_EQ(label->Left(), 40);
    EXPECT_EQ(label->Top(), 56);
    EXPECT_EQ(label->Parent(), C<TPanel>("ClientPan"));
    EXPECT_EQ(label->Widget()->toolTip().toStdString(), "file");
    // Less-or-equal, because Constraints.MaxWidth sets an upper limit and the actual width depends
    // on the text and font.
    EXPECT_LE(label->Width(), 162);

    // The layout gives ImageMain no Width, so the 20 can come from nowhere but big.png.
    EXPECT_EQ(C<TImage>("ImageMain")->Width(), 20) << "AutoSize follows the picture";
    auto* btn = C<TJImageBtn>("ImageStart");
    EXPECT_EQ(btn->PicDown().Width(), 8);
    EXPECT_STREQ(btn->ClassName(), "TJImageBtn");
    EXPECT_STREQ(C<TShape>("MarkShpL")->ClassName(), "TShape");
    // Colours keep red in the lowest byte, so clRed is 0x0000FF, the reverse of the usual RGB
    // order.
    EXPECT_EQ(C<TShape>("MarkShpL")->BrushColor(), 0x0000FF);

    EXPECT_EQ(C<TButton>("Ok")->ModalResult(), mrOk);
    // The layout writes this one as the bare number 2 where the OK button uses a name, so both
    // spellings of a modal result are covered.
    EXPECT_EQ(C<TButton>("Cancel")->ModalResult(), mrCancel);
    EXPECT_TRUE(C<TCheckBox>("StopScreenSaverChk")->Checked());
    auto* gp = C<TRadioGroup>("CapFpsGp");
    EXPECT_EQ(gp->ItemCount(), 4);
    // Indexes start at 0: item 3 is the fourth entry, '15', and ItemIndex 2 below selects '10'.
    EXPECT_EQ(gp->Item(3), "15");
    EXPECT_EQ(gp->ItemIndex(), 2);
    // The parent is the group box that directly encloses the object in the layout, not the form.
    EXPECT_EQ(C<TCheckBox>("ImageDitherChk")->Parent(), C<TGroupBox>("Img8BitOptsGp"));
    EXPECT_EQ(C<TEdit>("DateFormatEdit")->Text(), "yyyy");
    EXPECT_EQ(C<TMemo>("CheckMsgs")->LineCount(), 2);
    EXPECT_EQ(C<TMemo>("CheckMsgs")->Line(1), "second");
    EXPECT_EQ(C<TComboBox>("WaveInDevice")->ItemIndex(), 1);
    EXPECT_EQ(C<TListBox>("CodecList")->ItemCount(), 3);
    EXPECT_EQ(C<TCheckListBox>("WaveInSrcList")->ItemCount(), 2);

    auto* pc = C<TPageControl>("PageCtl");
    EXPECT_EQ(pc->PageCount(), 3);
    // ActivePage is written before any of the sheets, so this passes only if the reference is
    // resolved once they exist.
    EXPECT_EQ(pc->ActivePage(), C<TTabSheet>("TabAudio"));
    EXPECT_EQ(C<TTabSheet>("TabDX")->PageIndex(), 2) << "a hidden tab stays a page";
    EXPECT_FALSE(C<TTabSheet>("TabDX")->TabVisible());
    // The layout's kind is TCSpinEdit but the C++ class is TSpinEdit. The colour grid differs in
    // the same way, TCColorGrid against TColorGrid.
    EXPECT_EQ(C<TSpinEdit>("CapFpsEdit")->Value(), 15);
    EXPECT_EQ(C<TTrackBar>("CapFpsEdit_TBar")->Max(), 60);
    EXPECT_EQ(C<TNotebook>("NoteAsfTypeV")->ActivePage(), "Compress") << "pages are found by name, ignoring case";
    EXPECT_EQ(C<TTabControl>("TabCtlType")->Tab(1), "Text");
    EXPECT_EQ(C<TProgressBar>("AudioProgressLeft")->Position(), 30);
    EXPECT_FALSE(C<TTrackBar>("VolumeBar")->Enabled());
    EXPECT_EQ(C<TListView>("AutoOptionList")->ColumnCount(), 2);
    // Virtual key codes: F1 is 0x70, so F4 is 0x73, with the shift flag added on top of the key.
    EXPECT_EQ(C<THotKey>("HotKeyStart")->HotKey(), 0x73 | scShift);
    EXPECT_EQ(C<TColorGrid>("MarkColor")->ForegroundColor(), 0x0000FF);

    auto* popup = C<TPopupMenu>("MainPopup");
    // ASSERT, because the following lines index into the items. The four are MpStart, N1, MpCapFps
    // and MpHelp; the two frame rates are nested and count under MpCapFps.
    ASSERT_EQ(popup->Items()->Count(), 4);
    // N1 has no special kind. Its caption '-' is what makes it a separator line.
    EXPECT_TRUE(popup->Items()->Items(1)->IsLine());
    auto* fps = C<TMenuItem>("MpCapFps");
    ASSERT_EQ(fps->Count(), 2);
    EXPECT_EQ(fps->Items(1)->Tag(), 15);
    EXPECT_TRUE(C<TMenuItem>("MpFps10")->Checked());
    // 'F5' written as text becomes the key code 0x74. MpHelp gives its shortcut as the number 112
    // instead, which is F1.
    EXPECT_EQ(C<TMenuItem>("MpStart")->ShortCut(), 0x74);
    EXPECT_FALSE(C<TMenuItem>("MpHelp")->Enabled());

    auto* timer = C<TTimer>("FirstTimer");
    EXPECT_EQ(timer->Interval(), 20);
    EXPECT_FALSE(timer->Enabled());
    EXPECT_EQ(C<TImageList>("TrayImgList")->Count(), 2);
    auto* tray = C<TTrayIcon>("TrayIcon");
    EXPECT_EQ(tray->Icons(), C<TImageList>("TrayImgList"));
    EXPECT_EQ(tray->PopupMenu(), popup);
    EXPECT_TRUE(tray->Visible());
}

TEST_F(FixtureTest, BoundHandlersRunWithTheirSender)
{
    C<TMenuItem>("MpStart")->Click();
    C<TJImageBtn>("ImageStart")->Click();
    EXPECT_EQ(form->Count("OnStartClick"), 2) << "one handler may serve several components";
    // The button was clicked last, so it is the sender expected here. Keep this before the tick
    // below, whose handler may record a sender of its own.
    EXPECT_EQ(form->lastSender, C<TJImageBtn>("ImageStart"));
    // The layout leaves the timer disabled. Calling Tick directly runs its handler without an
    // event loop or a wait.
    C<TTimer>("FirstTimer")->Tick();
    EXPECT_EQ(form->Count("FirstTimerTimer"), 1);
    bool can = true;
    // The event is called directly, so nothing is closed. Its second argument is what sets it
    // apart from the events in kFixtureHandlers.
    form->OnCloseQuery(form.get(), can);
    EXPECT_EQ(form->Count("FormCloseQuery"), 1);
}

TEST_F(FixtureTest, BindFindsTypedComponentsAndRefusesOthers)
{
    TLabel* label = nullptr;
    // Bind takes the pointer by reference and works out the wanted class from its type, so the
    // declaration of the variable decides what is accepted.
    form->Bind(label, "Sta_FileName");
    EXPECT_NE(label, nullptr);
    TButton* wrong = nullptr;
    // The name exists but belongs to a TLabel, so the class is refused; the next line fails
    // because the name itself is missing.
    EXPECT_THROW(form->Bind(wrong, "Sta_FileName"), FormLoadError);
    EXPECT_THROW(form->Bind(wrong, "NoSuchButton"), FormLoadError);
}

TEST_F(FixtureTest, AlignAndAnchorsFollowTheForm)
{
    auto* pan = C<TPanel>("ClientPan");
    // An alClient panel fills the whole form, though the layout gives it no position or size.
    EXPECT_EQ(pan->BoundsRect(), QRect(0, 0, 400, 300));
    auto* ok = C<TButton>("Ok");
    // The layout made the form bsSingle. The style is changed first, so that the new size is
    // applied to a form with a sizeable border.
    form->SetBorderStyle(bsSizeable);
    form->SetBounds(form->Left(), form->Top(), 500, 350);
    EXPECT_EQ(pan->BoundsRect(), QRect(0, 0, 500, 350));
    // Ok spans 300 to 375 in a 400 wide form, a gap of 25. At width 500 the same gap puts its left
    // edge at 500 - 25 - 75 = 400. Vertically the gap is 300 - 285 = 15, giving 350 - 15 - 25 =
    // 310.
    EXPECT_EQ(ok->Left(), 400) << "right-anchored: keeps its distance to the right edge";
    EXPECT_EQ(ok->Top(), 310);
    // BorderWidth 5 plus one pixel for the raised inner bevel makes 6 on each side; the outer
    // bevel is bvNone and adds nothing. So 500 - 12 = 488 and 350 - 12 = 338.
    EXPECT_EQ(pan->ClientRectForAlign(), QRect(6, 6, 488, 338)) << "border width and one bevel";
}

// ---- values of the syntax

struct ValueCase {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters and digits.
    const char* name;
    const char* text; // one property value
    // PrintTo is found by GoogleTest when it prints a parameter, which then shows as the case name
    // instead of raw bytes.
    const char* expected;    friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
};

// Empty on purpose: it ties the parameter type to the suite, and each test builds its own form.
class ValueSyntaxTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueSyntaxTest, CaptionReadsAs)
{
    const ValueCase& c = GetParam();
    CountingForm form;
    // The value is pasted in as written, quotes included, so a case can hold several pieces or a
    // line break. For Plain the text is: object F: TForm object L: TLabel Caption = 'abc' end end.
    form.LoadLayout(std::string("object F: TForm object L: TLabel Caption = ") + c.text + " end end", "v.form", HandlerTable{});
    EXPECT_EQ(form.Find<TLabel>("L")->Caption(), c.expected);
}

// A # gives one character by its code, decimal or, after $, hexadecimal: #$41 is 65, an 'A', and
// #252 is the Unicode character ü, which must equal the literal in this source. Joined shows that
// a plus sign may begin the next line.
INSTANTIATE_TEST_SUITE_P(Strings, ValueSyntaxTest,
                         ::testing::Values(ValueCase{"Plain", "'abc'", "abc"}, ValueCase{"Quote", "'it''s'", "it's"},
                                           ValueCase{"Codes", "'a'#13#10'b'", "a\r\nb"}, ValueCase{"HexCode", "#$41", "A"},
                                           ValueCase{"Joined", "'a' + 'b'\n + 'c'", "abc"}, ValueCase{"Empty", "''", ""},
                                           ValueCase{"Utf8", "'Größe'", "Größe"}, ValueCase{"NonAscii", "#252", "ü"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ValueSyntax, NumbersInEveryWrittenForm)
{
    CountingForm form;
    // $ and 0x both mark hexadecimal, so $10 is 16 and 0x20 is 32. The Tag is the largest 32-bit
    // signed value, which must survive without overflow.
    form.LoadLayout("object F: TForm\n object A: TPanel Left = -5 Top = $10 Width = 0x20 Tag = 2147483647 Color = $00FFFFFF end end", "n.form",
                    HandlerTable{});
    auto* p = form.Find<TPanel>("A");
    EXPECT_EQ(p->Left(), -5);
    EXPECT_EQ(p->Top(), 16);
    EXPECT_EQ(p->Width(), 32);
    EXPECT_EQ(p->Tag(), 2147483647);
    EXPECT_EQ(p->Color(), 0xFFFFFF);
}

// ---- errors

struct ErrorCase {
    const char* name;
    // Each \n starts a new line and the first line is 1. Moving a break in a case therefore
    // changes the number its message must begin with.
    const char* layout;
    // Starts with the line number. It is compared as a prefix, so it may stop where the fixed
    // wording ends.
    const char* message; // the whole text after "bad.form:"    friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class LoadErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(LoadErrorTest, StopsWithFileAndLine)
{
    const ErrorCase& c = GetParam();
    // Needed by the two picture cases: one asks for a file that is not in the folder, the other
    // for big.png, which is 20 wide where the list wants 16.
    vcltest::PictureFolder pictures;
    CountingForm form;
    try {
        // Known is the one name passed in. The handler cases depend on that: Unknown must not be
        // found, and Known must be found but not fit OnCloseQuery.
        form.LoadLayout(c.layout, "bad.form", form.Handlers({"Known"}));
        FAIL() << "loaded without an error";
    } catch (const FormLoadError& e) {
        // A few messages end in a temporary path: compare what the case gives.
        const std::string expected = std::string("bad.form:") + c.message;
        // Cuts the message to the length of the expected text. substr accepts a message that is
        // shorter, which then simply compares unequal, and the full text is printed on failure.
        EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, LoadErrorTest,
    ::testing::Values(
        ErrorCase{"UnknownKind", "object F: TForm\n object X: TFancyButton end\nend", "2: unknown kind 'TFancyButton'"},
        ErrorCase{"UnknownProperty", "object F: TForm\n object L: TLabel\n  Captoin = 'x'\n end\nend", "3: a TLabel has no property 'Captoin'"},
        ErrorCase{"PropertyOfAnotherKind", "object F: TForm\n object T: TTimer\n  Caption = 'x'\n end\nend", "3: a TTimer has no property 'Caption'"},
        ErrorCase{"UnknownHandler", "object F: TForm\n object B: TButton\n  OnClick = Unknown\n end\nend",
                  "3: OnClick of B: no handler 'Unknown' for OnClick in the form's handler table"},
        ErrorCase{"HandlerOfAnotherShape", "object F: TForm\n OnCloseQuery = Known\nend",
                  "2: OnCloseQuery of F: handler 'Known' does not fit OnCloseQuery (other parameters)"},
        ErrorCase{"HandlerAsString", "object F: TForm\n OnShow = 'Known'\nend", "2: OnShow of F: a name is expected, not the string 'Known'"},
        ErrorCase{"UnknownReference", "object F: TForm\n PopupMenu = Nowhere\nend", "2: no component 'Nowhere'"},
        ErrorCase{"ReferenceOfWrongKind", "object F: TForm\n PopupMenu = T\n object T: TTimer end\nend",
                  "2: 'T' is a TTimer, not the kind this property takes"},
        ErrorCase{"DuplicateName", "object F: TForm\n object A: TLabel end\n object A: TPanel end\nend", "3: a second component named 'A'"},
        ErrorCase{"PropertyTwice", "object F: TForm\n object A: TLabel\n  Left = 1\n  Left = 2\n end\nend", "4: 'Left' of A is set twice"},
        ErrorCase{"ControlInLabel", "object F: TForm\n object A: TLabel\n  object B: TLabel end\n end\nend", "3: B: a TLabel cannot sit inside a TLabel"},
        ErrorCase{"ControlInRadioGroup", "object F: TForm\n object G: TRadioGroup\n  object B: TButton end\n end\nend",
                  "3: B: a TRadioGroup cannot hold a TButton"},
        ErrorCase{"MenuItemInPanel", "object F: TForm\n object P: TPanel\n  object M: TMenuItem end\n end\nend",
                  "3: M: a TMenuItem cannot sit inside a TPanel"},
        ErrorCase{"ControlInPopupMenu", "object F: TForm\n object P: TPopupMenu\n  object B: TButton end\n end\nend",
                  "3: B: a TButton cannot sit inside a TPopupMenu"},
        ErrorCase{"SheetOutsidePageControl", "object F: TForm\n object S: TTabSheet end\nend",
                  "2: S: a TTabSheet can only sit in a TPageControl, not in a TForm"},
        ErrorCase{"PanelInPageControl", "object F: TForm\n object P: TPageControl\n  object X: TPanel end\n end\nend",
                  "3: X: a TPageControl cannot hold a TPanel"},
        ErrorCase{"BadEnum", "object F: TForm\n BorderStyle = bsRound\nend",
                  "2: BorderStyle of F: one of bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin is expected, not 'bsRound'"},
        ErrorCase{"BadBool", "object F: TForm\n object L: TLabel Visible = 1 end\nend", "2: Visible of L: True or False is expected, not the number 1"},
        ErrorCase{"BadSetMember", "object F: TForm\n object L: TLabel Anchors = [akLeft, akMiddle] end\nend",
                  "2: Anchors of L: one of akLeft, akTop, akRight, akBottom is expected, not 'akMiddle'"},
        ErrorCase{"StringForNumber", "object F: TForm\n object L: TLabel Left = '5' end\nend", "2: Left of L: a number is expected, not the string '5'"},
        ErrorCase{"BadShortCut", "object F: TForm\n object P: TPopupMenu\n  object I: TMenuItem ShortCut = 'Ctrl+Banana' end\n end\nend",
                  "3: ShortCut of I: 'Ctrl+Banana' is not a shortcut"},
        ErrorCase{"MissingPicture", "object F: TForm\n object I: TImage\n  Picture = 'none.png'\n end\nend",
                  "3: Picture of I: cannot read the picture '"},
        ErrorCase{"ImageOfOtherSize", "object F: TForm\n object L: TImageList Width = 16 Height = 16 Pictures = ('big.png') end\nend",
                  "2: Pictures of L: '"},
        ErrorCase{"UnknownColumnProperty", "object F: TForm\n object V: TListView Columns = < item Title = 'x' end > end\nend",
                  "2: Columns of V: a column has no property 'Title'"},
        ErrorCase{"RootNotForm", "object P: TPanel\nend", "1: the root object must be a TForm, not 'TPanel'"},
        ErrorCase{"MissingEnd", "object F: TForm\n object L: TLabel\n Left = 1\nend", "1: object 'F' has no 'end'"},
        ErrorCase{"UnclosedString", "object F: TForm\n Caption = 'abc\nend", "2: a string is not closed on its line"},
        ErrorCase{"Float", "object F: TForm\n object L: TLabel Left = 1.5 end\nend", "2: numbers are whole decimal or $hex numbers"},
        ErrorCase{"TextAfterEnd", "object F: TForm\nend\nobject G: TForm\nend", "3: text after the last 'end'"},
        ErrorCase{"Empty", "// nothing\n", "2: the layout is empty"},
        ErrorCase{"NestedForm", "object F: TForm\n object G: TForm end\nend", "2: unknown kind 'TForm'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two error texts carry a temporary path; they are checked by their start.
TEST(LoadErrors, PathsInMessagesAreTheResolvedOnes)
{
    // Must exist before the load, because the loader resolves 'none.png' against this folder and
    // the expected path is built from it.
    vcltest::PictureFolder pictures;
    CountingForm form;
    try {
        form.LoadLayout("object F: TForm\n object I: TImage Picture = 'none.png' end\nend", "p.form", HandlerTable{});
        FAIL();
    } catch (const FormLoadError& e) {
        // Searches for the full path, so a message repeating just the bare 'none.png' from the
        // layout would not pass.
        EXPECT_NE(std::string(e.what()).find(pictures.Dir().file("none.png")), std::string::npos) << e.what();
    }
}

TEST(LoadErrors, AcceptingAnyTableRecordsHandlerNames)
{
    CountingForm form;
    // The object is const yet gathers names during the load, so NamesSeen must be read from this
    // same table afterwards.
    const HandlerTable any = HandlerTable::AcceptingAny();
    form.LoadLayout("object F: TForm OnShow = A object B: TButton OnClick = B2 end end", "a.form", any);
    // The names come in the order the layout mentions them: the form's own OnShow first, then the
    // button inside it.
    EXPECT_EQ(any.NamesSeen(), (std::vector<std::string>{"A", "B2"}));
    form.Find<TButton>("B")->Click(); // bound to a do-nothing handler
}
