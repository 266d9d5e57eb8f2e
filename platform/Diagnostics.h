#pragma once
// What a test of the whole program asks it to report: the platform's
// `diagnostics` slot. The shipped program leaves it empty and reports
// nothing.

#include <cstdint>
#include <string>

namespace plat {

class IDiagnostics {
public:
    virtual ~IDiagnostics() = default;
    // The application object exists (UI thread).
    virtual void ApplicationReady() {}
    // A video coder's first frame: its handler's FourCC and what it does as
    // ffmpeg options ("<pixel format fed in>\t<options>"). Any coding thread.
    virtual void CoderSettings(uint32_t /*handler*/, const std::string& /*text*/) {}
    // What the sound path met in one recording, told at its stop: `text` is
    // one line for a person. UI thread.
    virtual void SoundAccount(const std::string& /*fileName*/, const std::string& /*text*/) {}
    // A click sound went into the recording: when the button was pressed and
    // where the sound stands in the track, in ms of the recording. The
    // capture's sound or frame thread.
    virtual void ClickPlaced(int32_t /*pressedMs*/, int64_t /*placedMs*/) {}
};

} // namespace plat
