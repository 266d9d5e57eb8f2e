#pragma once
// The start of a recording or of its next file: BeginCapture creates the
// capture object for the output type, stamps and configures it, and either
// arms the 3D engine and parks the waiting placeholder, or starts the object
// at once. User-interface thread only.

#include "capture/FileStop.h"
#include "capture/CapTypeRootClass.h"
#include "capture/CaptureOwner.h"
#include "core/ProgramServices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The capture classes BeginCapture chooses between.
enum class CaptureClassKind { Avi, Avi2, Wmv, Image, Rm, Mov };

struct CaptureClassChoice {
    CaptureClassKind kind = CaptureClassKind::Avi;
    int32_t formatCode = 1; // the type code, audio-only and unknown codes turned into 1
    bool ownCodec = false;  // Avi2 with the engine's TQMX frames
};

// The class for a type code: 2 Avi, 3 Wmv, 6 and 7 Image, 8 Avi2 with the own
// codec, 11 Rm, 13 Mov; any other code is AVI (code 1): Avi2 with OpenDML or
// an uncompressed or TQMX codec (the own codec for TQMX), else Avi.
CaptureClassChoice ChooseCaptureClass(int32_t typeCode, bool aviOpenDml, uint32_t fccHandler);

// Makes an object of a class whose code lives beside this one: the AVI,
// Windows Media, RealMedia and QuickTime types' factories are the kind's
// slot of the program-services bundle (app/main.cpp fills them). The image
// type is built in.
// A kind can record when its factory is installed (the image type always).
// The main window refuses a Start of a kind that cannot, with a message.
bool CaptureTypeAvailable(CaptureClassKind kind);
// The kind's factory slot; null for the built-in image type.
OptionalSlot<CaptureTypeFactory>* CaptureTypeSlot(ProgramServices& services, CaptureClassKind kind);
// The kind that records the output type `typeCode` with the current settings.
CaptureClassKind CaptureKindForTypeCode(int32_t typeCode);
// The reason a type without a factory gives at Start.
std::string CaptureTypeNotAvailableText();
// An output type without a factory gets a root object, which never starts;
// its StartError says that the type is not available.
std::unique_ptr<TCapTypeRootClass> CreateCaptureObject(const CaptureClassChoice& choice);

// The start driver. `ownerWindow` is the main form's window (receiver of the
// capture's messages); `fileName` the full output path with extension;
// `typeCode` normally CapTypeCode (an audio-only or unknown code sets
// CapTypeCode to 1); `newRun` true arms the engine and installs the waiting
// placeholder, false starts the configured object. Afterwards CurrentCapType
// is the new object, whether it started shows in its Recording flag; it is
// null only when a stop was served during the start (a message box's loop),
// and that stop deleted the object once the start was done with it.
// `onStopped` receives the capture's stop reason once it is shut down.
void BeginCapture(plat::HWND ownerWindow, const std::string& fileName, int32_t typeCode, bool newRun,
                  StopReasonReceiver onStopped = {});

// The engine's arming values for the resampling settings: (scale by
// percent, percent, width).
struct EngineScaleArgs {
    int32_t scaleByPercent = 1;
    int32_t percent = 100;
    int32_t width = 320;
};
EngineScaleArgs EngineScaleForSettings(int32_t resampleType, int32_t resamplePercent, int32_t resampleWidth);
// The codec mode for TqmxEncType: 402, 102, or 0 for any other value.
int32_t EngineCodecModeFor(int32_t tqmxEncType);

// Opens the compressor the next AVI recording would open, for the screen's
// size (a game's usual one) and the current settings, codes one frame with it
// and keeps it for that start (platform/vfw's CompressKeep): what a coder
// sets up once is paid here, before the start key, not by the recording's
// first frame. Nothing for other types, the own codec, uncompressed frames
// or resampled ones. Call when the program is ready and after the settings
// or a recording changed. User-interface thread (defined beside the AVI types).
void PrepareCaptureCoder();

// Captures().Delete(object) (capture/CaptureOwner.h): shut down and
// deleted, no longer current; an object inside its own frame tick goes when
// the tick ends. Null does nothing.
void DeleteCaptureObject(TCapTypeRootClass* object);
// Captures().DeleteCurrent().
void DeleteCurrentCapType();
