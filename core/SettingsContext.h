#pragma once
// One pass of the load or the save: the environment with its fall-backs
// resolved, and the registry calls on the settings key. Internal to the
// settings files and their tests.

#include "core/Settings.h"
#include "platform/registry/Registry.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Removes leading and trailing characters with codes up to 32.
std::string TrimSettingText(std::string_view text);

// Writes stereo 16-bit PCM at `rate` into a 129-byte block (the rest untouched).
void WritePcmWaveFormat(uint8_t* block, uint32_t rate);

// The 44-byte stored record, little-endian, field by field. The pointer slot
// of lpParms is written as 0.
std::array<uint8_t, kCompressOptionsBytes> EncodeCompressOptions(const AVICOMPRESSOPTIONS& rec);
// Zeroes every field but lpParms, then takes up to 44 stored bytes; lpParms
// keeps its block and lpFormat/cbFormat are cleared (nothing uses them).
void DecodeCompressOptions(const uint8_t* data, size_t size, AVICOMPRESSOPTIONS& rec);

class SettingsContext {
public:
    explicit SettingsContext(const SettingsEnv& env);

    const SettingsEnv& env;

    // HKCU settings key.
    plat::RegResult ReadDWord(const char* name, uint32_t& out);
    plat::RegResult ReadString(const char* name, std::string& out);
    plat::RegResult ReadBinary(const char* name, std::vector<uint8_t>& out, size_t maxBytes);
    bool WriteDWord(const char* name, uint32_t value);
    bool WriteString(const char* name, const std::string& value);
    bool WriteBinary(const char* name, const void* data, size_t size);
    void OpenKey(); // create the key; the result is not looked at
    // False when the store could not be written (its changes stay pending).
    [[nodiscard]] bool Flush();
    plat::IRegistry& Registry() const { return m_reg; }

    const std::string& AppDir();
    std::string DocumentsFolder();
    void CreateDirTree(const std::string& path);
    std::string CurrentDir();
    void SetCurrentDir(const std::string& path);
    std::optional<int32_t> ScreenWidth();
    std::optional<int32_t> ScreenHeight();

    void SetPcmFormat(uint8_t* block, uint32_t rate);
    void SetDefaultPcmFormat(uint8_t* block);
    void AllocCompressParms(uint8_t*& field, uint32_t size);

private:
    plat::IRegistry& m_reg;
    std::optional<std::string> m_appDir;
};
