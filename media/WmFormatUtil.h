#pragma once
// Small functions over the Windows Media layer that several places share:
// a text attribute of a file's header, one codec's name, subtype and
// modes, and the default video codec, audio codec and audio format.
// User-interface thread; no state between calls.

#include "platform/wmformat/WmFormat.h"

#include <cstdint>
#include <string>

// Writes `value` (one blank when empty) as a text attribute. No writer: E_FAIL.
plat::wm::HRESULT SetWmStringAttribute(plat::wm::IWMWriter* header, const std::string& name, uint16_t stream,
                                       const std::string& value);

// The codec's name (as listed), whether it has constant- and variable-bit-rate
// formats, and the subtype of its first format. Leaves the codec enumerating
// its constant-bit-rate formats when it has any, else its variable ones.
plat::wm::HRESULT GetWmCodecInfo(plat::wm::IWMCodecInfo3* codecInfo, uint32_t codecIndex, std::string& name,
                                 const plat::wm::GUID& majorType, bool& cbrCapable, bool& vbrCapable,
                                 plat::wm::GUID& subtype);

// The constant-bit-rate codec to use by default: WMV2 before WMV1 before WMV3
// before WMVA/WVC1, the last listed of a kind; -1 and "" for none. Outputs
// may be null.
void ChooseDefaultWmVideoCodec(plat::wm::IWMCodecInfo3* codecInfo, int32_t* index, std::string* name);
// The same for sound: WMA 8 before WMA 9.
void ChooseDefaultWmAudioCodec(plat::wm::IWMCodecInfo3* codecInfo, int32_t* index, std::string* name);
// The codec's first stereo 22050 Hz format in its current mode; -1, "" and
// 32000 when there is none.
void ChooseDefaultWmAudioFormat(plat::wm::IWMCodecInfo3* codecInfo, int32_t codecIndex, int32_t* formatIndex,
                                std::string* formatName, int32_t* bitrate);

struct SettingsEnv;
// The settings loader's Windows Media defaults, chosen on the installed
// runtime's codec list (nothing chosen without one).
void InstallWmDefaultChoosers(SettingsEnv& env);
