#pragma once
// WMV captures (output type 3): each frame the frame tick hands over is one
// video sample stamped with the elapsed recording time; sound follows on its
// own time line (CapTypeRootAsfClass.h); the writer allows the two 500 ms
// apart. Markers set with the marker hot key go into the finished file.

#include "capture/CapTypeRootAsfClass.h"

#include <string>

class TCapTypeWmvClass : public TCapTypeRootAsfClass {
public:
    TCapTypeWmvClass();

    void WriteVideoFrame() override;              // 4
    void WriteClickSound(bool newClick) override; // 5
    void SetFileName(const std::string& name) override; // 7
    void StartRecording() override;               // 15
    bool UsesMarkers() const override { return true; }

    // The message of a failed start ("" while none), as StartRecording shows it.
    static std::string AudioCodecMissingText();
    static std::string CreateFailedText();
    // The codec has no variable-rate formats (WMA here has none).
    static std::string VbrAudioMissingText();

protected:
    void ShutdownCapture() override;

private:
    // The start's steps after PrepareCapture; false with the message's text.
    [[nodiscard]] bool OpenWriter(std::string& error);
};

// Why a WMV recording with the present settings cannot start, said at Start
// before any game comes ("" when it can): sound to record in a mode the
// runtime has no formats for.
std::string WmvStartRefusal();

struct CaptureClassChoice;
// The factory of the WMV type (the bundle's `wmvType` slot).
std::unique_ptr<TCapTypeRootClass> MakeWmvCaptureType(const CaptureClassChoice& choice);
