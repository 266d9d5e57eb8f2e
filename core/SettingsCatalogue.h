#pragma once
// The settings catalogue: one row per stored setting, in the order SaveSettings
// writes them. Value names, kinds and widths are a stored format: a row may
// not change them, or what an earlier run stored is lost. The load, the save,
// the defaults and the corrections are all driven from these rows.

#include "core/Settings.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

class SettingsContext;

enum class SettingKind : uint8_t { Int32, UInt16, Bool, String, Binary };

// The variable a row reads and writes. Binary rows name their record.
struct WaveBlockVar {
    uint8_t* block; // 129 bytes
};
struct CodecStateVar {}; // AviCompressOptions.lpParms / cbParms
using SettingVar = std::variant<int32_t*, uint32_t*, uint16_t*, bool*, std::string*, AVICOMPRESSOPTIONS*,
                                CodecStateVar, WaveBlockVar>;

// Missing covers a value that is absent or cannot be read as its kind.
enum class ReadOutcome { Read, Missing };

struct SettingRow;
// Applied right after the value was read or took its default.
using LoadFix = void (*)(SettingsContext&, const SettingRow&, ReadOutcome);
// Run before the value is written (form geometry, empty folder).
using SaveHook = void (*)(SettingsContext&);

enum SettingFlag : uint8_t {
    kTrimOnSave = 1, // written trimmed; the variable stays as it is
    kVistaOnly = 2,  // read and written only when VistaOrLater
    kNotRead = 4,    // written, but the load sets the default in its place
};

struct SettingRow {
    const char* setting;   // the variable's name
    const char* valueName; // 30 digits, a string: some begin with '0'
    SettingVar var;
    int64_t num = 0;        // default of the numeric kinds and bool
    const char* text = "";  // default of a string
    int64_t arg = 0;        // a number the correction uses (minimum, rate, low-class default)
    const char* argText = nullptr; // a text the correction uses (default file name)
    LoadFix fix = nullptr;
    SaveHook beforeSave = nullptr;
    uint32_t (*storedAs)(int32_t) = nullptr; // encoding of a 32-bit value on write
    uint8_t flags = 0;
    const char* readBefore = nullptr; // read just before this setting instead of in place
};

SettingKind KindOf(const SettingRow& row);
// Bytes of the stored value: 4 for the DWORD kinds, 44 or 129 for records,
// 0 where it varies (strings, the codec state).
size_t StoredBytesOf(const SettingRow& row);
// Puts the row's plain default into its variable; the record and block
// kinds are left as they are.
void SetRowDefault(const SettingRow& row);

std::span<const SettingRow> SettingsCatalogue();
// The rows in the order the load reads them (AreaMoveable and AreaStayOnTop
// included: they are set in place).
std::vector<const SettingRow*> SettingsReadOrder();
const SettingRow* FindSetting(std::string_view setting);
