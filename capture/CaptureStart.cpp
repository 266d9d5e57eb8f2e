/*
 * Turns an output type code and the current settings into a capture object and sets it going.
 * BeginCapture drops the current capture, picks a class, creates and installs the object, and then
 * fills it in step by step. For the next file of a run that object starts directly. For a new run
 * its values arm the engine, and a waiting placeholder takes its place. The objects are owned
 * through Captures(), and a Hold keeps one alive while calls on it may serve a stop.
 */
#include "capture/CaptureStart.h"

#include "capture/CapType3DClass.h"
#include "capture/CaptureResources.h"
#include "capture/CapTypeImageClass.h"
#include "capture/CaptureOwner.h"
#include "core/LanguageFile.h"
#include "core/MainWindowServices.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/engine/Engine.h"
#include "platform/messages/Clock.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Graphics.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

// A null result means that the kind needs no factory, which is different from a slot that is there
// but not installed. Both callers test for null before they touch the slot.
OptionalSlot<CaptureTypeFactory>* CaptureTypeSlot(ProgramServices& services, CaptureClassKind kind)
{
    switch (kind) {
    case CaptureClassKind::Avi: return &services.aviType;
    case CaptureClassKind::Avi2: return &services.avi2Type;
    case CaptureClassKind::Wmv: return &services.wmvType;
    case CaptureClassKind::Rm: return &services.rmType;
    case CaptureClassKind::Mov: return &services.movType;
    case CaptureClassKind::Image: break;
    }
    return nullptr;
}

namespace {

uint32_t g_lastCookie = 0;

// timeGetTime at creation; two objects made within one millisecond (or a
// clock reading of 0) must still be told apart.
uint32_t NextCaptureCookie()
{
    // The result is never 0: a clock reading of 0, or one equal to the last cookie, is replaced by
    // the last cookie plus 1, and where that wraps round to 0 it becomes 1. With a last cookie of
    // 500 and a clock still at 500, the new one is 501.
    uint32_t cookie = plat::timeGetTime();
    if (cookie == 0 || cookie == g_lastCookie)
        cookie = g_lastCookie + 1 == 0 ? 1 : g_lastCookie + 1;
    g_lastCookie = cookie;
    return cookie;
}

// A sound that is switched off becomes an empty name, so the object needs no flags of its own.
// BeginCapture uses this for the configured object and again for the placeholder, which inherits
// nothing from it.
void StampSoundNames(TCapTypeRootClass& object)
{
    object.StartSoundName = UseStartSound ? StartSoundFile : std::string();
    object.StopSoundName = UseStopSound ? StopSoundFile : std::string();
    object.PauseSoundName = UsePauseSound ? PauseSoundFile : std::string();
}

// The logo as 32-bit bottom-up rows; the engine copies them during the call.
void ArmLogo(plat::IEngine& engine)
{
    IMainWindowServices* main = MainWindowServices();
    plat::TPicture* logo = main ? main->LogoPicture() : nullptr;
    // The engine is told even when there is no logo to draw, with a size of 0 and no pixels,
    // rather than the call being left out.
    if (!LogoAdd || !logo || logo->Width() <= 0 || logo->Height() <= 0) {
        engine.EngineSetLogo(0, 0, 0, nullptr, LogoImageOpacity, LogoImageOutline, LogoImageTransparent,
                             LogoImageInvert);
        return;
    }
    plat::TBitmap bitmap(logo->Bitmap());
    if (bitmap.PixelFormat() != plat::TPixelFormat::pf32bit)
        bitmap.SetPixelFormat(plat::TPixelFormat::pf32bit);
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    // Rows of 32-bit pixels need no padding, so they can be packed without gaps: a width of 3
    // gives 12 bytes.
    const size_t row = size_t(w) * 4;
    std::vector<uint8_t> pixels(row * size_t(h));
    // Scan lines count from the top, while the buffer starts with the bottom row: with a height of
    // 3, row 0 is filled from ScanLine(2).
    for (int r = 0; r < h; ++r)
        std::memcpy(pixels.data() + size_t(r) * row, bitmap.ScanLine(h - 1 - r), row);
    engine.EngineSetLogo(32, w, h, pixels.data(), LogoImageOpacity, LogoImageOutline, LogoImageTransparent,
                         LogoImageInvert);
}

// Needs an object whose configuration is finished, because the colour depth is read from it and
// not from CapColorBits. Everything else comes straight from the settings.
void ArmEngine(plat::IEngine& engine, const TCapTypeRootClass& configured, bool ownCodec)
{
    if (ownCodec)
        engine.EngineSetCodecMode(1, EngineCodecModeFor(TqmxEncType));
    else
        engine.EngineSetCodecMode(0, 0);
    engine.EngineSetCursorFlag(MouseCursorAdd);
    ArmLogo(engine);
    engine.EngineSetLogoText(LogoAdd, LogoText, LogoFontName, LogoFontSize, LogoFontStyle, LogoFontColor,
                             LogoTextOutline, LogoTextOutlineColor, LogoTextShadow, LogoTextShadowSize,
                             LogoTextShadowColor, LogoAlignH, LogoAlignV, LogoEdgeMarginX, LogoEdgeMarginY,
                             LogoTextVertPos, LogoTextSpacing);
    engine.EngineSetTimeStamp(DateStampAdd, DateStampType, DateFontName, DateFontSize, DateFontStyle,
                              DateFontColor, DateOutline, DateOutlineColor, DateShadow, DateShadowSize,
                              DateShadowColor, DateAlignH, DateAlignV, DateEdgeMarginX, DateEdgeMarginY);
    // Only one of percent and width counts, as scaleByPercent says; the other is a filler value.
    const EngineScaleArgs scale = EngineScaleForSettings(ResampleType, ResamplePercent, ResampleWidth);
    engine.EngineSetCapture(1, CapFps, configured.ColorBits, scale.scaleByPercent, scale.percent, scale.width, 6, 1);
}

} // namespace

CaptureClassChoice ChooseCaptureClass(int32_t typeCode, bool aviOpenDml, uint32_t fccHandler)
{
    switch (typeCode) {
    case 2: return {CaptureClassKind::Avi, 2, false};
    case 3: return {CaptureClassKind::Wmv, 3, false};
    case 6: return {CaptureClassKind::Image, 6, false};
    case 7: return {CaptureClassKind::Image, 7, false};
    case 8: return {CaptureClassKind::Avi2, 8, true};
    case 11: return {CaptureClassKind::Rm, 11, false};
    case 13: return {CaptureClassKind::Mov, 13, false};
    default: break;
    }
    // Only the all-capital and all-small spellings match; a mixed one such as 'Tqmx' counts as any
    // other codec.
    const bool tqmx = fccHandler == MakeFourCC('T', 'Q', 'M', 'X') || fccHandler == MakeFourCC('t', 'q', 'm', 'x');
    const bool dib = fccHandler == MakeFourCC('D', 'I', 'B', ' ') || fccHandler == MakeFourCC('d', 'i', 'b', ' ');
    // OpenDML alone selects Avi2 but not the own codec: with aviOpenDml set and some other codec's
    // handler, the result is Avi2, code 1, ownCodec false. Type code 8 has the own codec whatever
    // the handler is.
    if (aviOpenDml || dib || tqmx)
        return {CaptureClassKind::Avi2, 1, tqmx};
    return {CaptureClassKind::Avi, 1, false};
}

std::string CaptureTypeNotAvailableText() { return LangStr("QX_Start", "TypeNotAvailable"); }

bool CaptureTypeAvailable(CaptureClassKind kind)
{
    const OptionalSlot<CaptureTypeFactory>* slot = CaptureTypeSlot(ProgramServicesBundle(), kind);
    return !slot || slot->Installed();
}

// Passes the same settings to ChooseCaptureClass as BeginCapture does, so the two agree as long as
// the settings do not change in between.
CaptureClassKind CaptureKindForTypeCode(int32_t typeCode)
{
    return ChooseCaptureClass(typeCode, AviOpenDml, AviCompressOptions.fccHandler).kind;
}

std::unique_ptr<TCapTypeRootClass> CreateCaptureObject(const CaptureClassChoice& choice)
{
    const OptionalSlot<CaptureTypeFactory>* slot = CaptureTypeSlot(ProgramServicesBundle(), choice.kind);
    if (!slot)
        return std::make_unique<TCapTypeImageClass>();
    // An installed factory may still return null. That case falls through to the same root object
    // as a missing factory, so the caller gets an object either way and finds the reason in
    // StartError.
    if (slot->Installed()) {
        if (auto object = slot->Get()(choice))
            return object;
    }
    auto object = std::make_unique<TCapTypeRootClass>();
    object->StartError = CaptureTypeNotAvailableText();
    return object;
}

EngineScaleArgs EngineScaleForSettings(int32_t resampleType, int32_t resamplePercent, int32_t resampleWidth)
{
    // The percent setting is held in thousandths and the division drops the rest: 75000 gives 75,
    // and 75900 gives 75 too.
    if (resampleType == 1)
        return {1, resamplePercent / 1000, 320};
    if (resampleType == 2)
        return {0, 100, resampleWidth};
    return {1, 100, 320};
}

int32_t EngineCodecModeFor(int32_t tqmxEncType)
{
    return tqmxEncType == 0 ? plat::ENGINE_TQMX_YUV : tqmxEncType == 1 ? plat::ENGINE_TQMX_RGB : 0;
}

void DeleteCaptureObject(TCapTypeRootClass* object) { Captures().Delete(object); }

void DeleteCurrentCapType() { Captures().DeleteCurrent(); }

void BeginCapture(plat::HWND ownerWindow, const std::string& fileName, int32_t typeCode, bool newRun,
                  StopReasonReceiver onStopped)
{
    // The old capture has to go before the new one is made and installed as current.
    DeleteCurrentCapType();

    const CaptureClassChoice choice = ChooseCaptureClass(typeCode, AviOpenDml, AviCompressOptions.fccHandler);
    if (choice.formatCode == 1 && typeCode != 1)
        CapTypeCode = 1;
    // The unique_ptr gives up the object here; from Install on it must be removed through
    // Captures() and never deleted directly.
    TCapTypeRootClass* object = CreateCaptureObject(choice).release();
    // Stamped before it is current: an audio thread finds its capture by it.
    object->CaptureCookie = NextCaptureCookie();
    Captures().Install(object);
    TCapType3DClass* placeholder = nullptr;
    {
        // The configuration and the start may show message boxes, whose
        // loop may serve a stop or an engine notice that deletes this
        // object: it goes when this block is done with it.
        TCapTypeRootClass::Hold hold(*object);

        object->FormatCode = choice.formatCode;
        object->ImageFormat = ImgSaveFmt;
        object->OwnerWindow = ownerWindow;
        object->OnStopped = std::move(onStopped);
        object->ColorBits = CapColorBits;
        StampSoundNames(*object);

        plat::IEngine& engine = plat::Engine();
        object->SetFileName(fileName);
        object->CalcOutputSize();
        object->CopyFileInfoStrings();
        {
            const uint8_t* info = nullptr;
            uint8_t* bits = nullptr;
            // When the engine already has a frame, its real size replaces the output size, so this
            // comes after CalcOutputSize. Without a readable header the size stays as it was. A
            // negative height marks a top-down bitmap: -720 is taken as 720.
            engine.EngineGetFrameBits(0, info, bits);
            if (const auto header = info ? plat::DibHeader::Read(info, plat::DibHeader::Size) : std::nullopt) {
                object->OutWidth = header->biWidth;
                object->OutHeight = header->biHeight < 0 ? -header->biHeight : header->biHeight;
            }
        }
        object->PrepareLensPreview();
        object->PrepareCursor();
        object->AdjustColorDepth();
        object->SelectAudioFormat();
        object->NormalizeAudioFormat();
        object->ApplyAutoBitrate();

        // The next file of a run needs neither arming nor a placeholder. Leaving here also skips
        // the message about unusable files, which is thus posted for new runs only.
        if (!newRun) {
            object->StartRecording();
            return;
        }
        // A stop served during the configuration ended this run.
        if (object->DeletePending())
            return;

        // Has to run before the object is given up below, since it reads the object's colour
        // depth.
        ArmEngine(engine, *object, choice.ownCodec);

        placeholder = new TCapType3DClass();
        placeholder->FormatCode = choice.formatCode;
        StampSoundNames(*placeholder);
        // The configured object only carried the arming values; it goes quietly.
        object->StopSoundName.clear();
        DeleteCaptureObject(object);
    }
    // Installed only after the block has ended, when the hold on the configured object is
    // released.
    Captures().Install(placeholder);
    // StartRecording gets the same protection as the configuration above: a stop served inside it
    // must not free the placeholder while the call is running.
    TCapTypeRootClass::Hold hold(*placeholder);
    placeholder->StartRecording();
    // Files that cannot be used are told once the recording runs, from the
    // UI thread's own loop: a box here would hold the start, and the keys
    // and timers served behind it, until it is answered.
    plat::Dialogs().PostToUiThread([] { TellUnusableChosenFiles(); });
}
