// LoadSettings and SaveSettings: value by value over the catalogue, every
// registry error absorbed by the value it concerns.
#include "core/ProgramServices.h"
#include "core/RunState.h"
#include "core/SettingsCatalogue.h"
#include "core/SettingsContext.h"
#include "core/SettingsStore.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "platform/file/FileIo.h"
#include "platform/registry/FileRegistry.h"
#include "platform/riff/RiffBytes.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

using plat::riff::GetU32;
using plat::riff::PutU32;

bool IsAbsent(plat::RegResult r)
{
    return r == plat::RegResult::Missing || r == plat::RegResult::NoKey;
}

// Reads one value into its variable; a value that is missing or of another
// kind leaves the default.
ReadOutcome ReadValue(SettingsContext& c, const SettingRow& row)
{
    using plat::RegResult;
    const char* name = row.valueName;
    uint32_t u = 0;
    if (auto v = std::get_if<int32_t*>(&row.var)) {
        if (c.ReadDWord(name, u) != RegResult::Ok)
            return SetRowDefault(row), ReadOutcome::Missing;
        **v = int32_t(u);
    } else if (auto v = std::get_if<uint32_t*>(&row.var)) {
        if (c.ReadDWord(name, u) != RegResult::Ok)
            return SetRowDefault(row), ReadOutcome::Missing;
        **v = u;
    } else if (auto v = std::get_if<uint16_t*>(&row.var)) {
        if (c.ReadDWord(name, u) != RegResult::Ok)
            return SetRowDefault(row), ReadOutcome::Missing;
        **v = uint16_t(u & 0xFFFF);
    } else if (auto v = std::get_if<bool*>(&row.var)) {
        if (c.ReadDWord(name, u) != RegResult::Ok)
            return SetRowDefault(row), ReadOutcome::Missing;
        **v = u != 0;
    } else if (auto v = std::get_if<std::string*>(&row.var)) {
        std::string text;
        const RegResult r = c.ReadString(name, text);
        if (IsAbsent(r)) {
            (*v)->clear(); // a missing string reads as empty; the correction fills it
        } else if (r != RegResult::Ok) {
            return SetRowDefault(row), ReadOutcome::Missing;
        } else {
            **v = text.substr(0, text.find('\0'));
        }
    } else if (auto v = std::get_if<AVICOMPRESSOPTIONS*>(&row.var)) {
        std::vector<uint8_t> data;
        const RegResult r = c.ReadBinary(name, data, kCompressOptionsBytes);
        DecodeCompressOptions(data.data(), r == RegResult::Ok ? data.size() : 0, **v);
        if (r != RegResult::Ok && !IsAbsent(r))
            return ReadOutcome::Missing;
    } else if (std::holds_alternative<CodecStateVar>(row.var)) {
        AVICOMPRESSOPTIONS& rec = AviCompressOptions;
        c.AllocCompressParms(rec.lpParms, rec.cbParms);
        if (!rec.lpParms) {
            rec.cbParms = 0;
            return ReadOutcome::Read;
        }
        std::vector<uint8_t> data;
        const RegResult r = c.ReadBinary(name, data, rec.cbParms);
        if (r == RegResult::Ok) {
            std::memcpy(rec.lpParms, data.data(), std::min<size_t>(data.size(), rec.cbParms));
        } else if (!IsAbsent(r)) {
            std::free(rec.lpParms);
            rec.lpParms = nullptr;
            rec.cbParms = 0;
            return ReadOutcome::Missing;
        }
    } else if (auto v = std::get_if<WaveBlockVar>(&row.var)) {
        std::fill_n(v->block, kWaveFormatBlockBytes, uint8_t(0));
        std::vector<uint8_t> data;
        const RegResult r = c.ReadBinary(name, data, kWaveFormatBlockBytes);
        if (r == RegResult::Ok)
            std::memcpy(v->block, data.data(), std::min(data.size(), kWaveFormatBlockBytes));
        else if (!IsAbsent(r))
            return ReadOutcome::Missing;
    }
    return ReadOutcome::Read;
}

void LoadRow(SettingsContext& c, const SettingRow& row)
{
    if (((row.flags & kVistaOnly) && !VistaOrLater) || (row.flags & kNotRead)) {
        SetRowDefault(row);
        return;
    }
    ReadOutcome outcome = ReadOutcome::Missing;
    try {
        outcome = ReadValue(c, row);
    } catch (...) {
        SetRowDefault(row);
    }
    if (row.fix) {
        try {
            row.fix(c, row, outcome);
        } catch (...) {
        }
    }
}

// False when the value could not be written.
[[nodiscard]] bool SaveRow(SettingsContext& c, const SettingRow& row)
{
    if ((row.flags & kVistaOnly) && !VistaOrLater)
        return true;
    if (row.beforeSave)
        row.beforeSave(c);
    const char* name = row.valueName;
    if (auto v = std::get_if<int32_t*>(&row.var)) {
        return c.WriteDWord(name, row.storedAs ? row.storedAs(**v) : uint32_t(**v));
    } else if (auto v = std::get_if<uint32_t*>(&row.var)) {
        return c.WriteDWord(name, **v);
    } else if (auto v = std::get_if<uint16_t*>(&row.var)) {
        return c.WriteDWord(name, **v);
    } else if (auto v = std::get_if<bool*>(&row.var)) {
        return c.WriteDWord(name, **v ? 1u : 0u);
    } else if (auto v = std::get_if<std::string*>(&row.var)) {
        const std::string text = (row.flags & kTrimOnSave) ? TrimSettingText(**v) : **v;
        return c.WriteString(name, text.substr(0, text.find('\0')));
    } else if (auto v = std::get_if<AVICOMPRESSOPTIONS*>(&row.var)) {
        const auto bytes = EncodeCompressOptions(**v);
        return c.WriteBinary(name, bytes.data(), bytes.size());
    } else if (std::holds_alternative<CodecStateVar>(row.var)) {
        // A state that is not stored must not be sized by the next load.
        AVICOMPRESSOPTIONS& rec = AviCompressOptions;
        if (!rec.lpParms)
            rec.cbParms = 0;
        else if (!c.WriteBinary(name, rec.lpParms, rec.cbParms))
            return rec.cbParms = 0, false;
    } else if (auto v = std::get_if<WaveBlockVar>(&row.var)) {
        return c.WriteBinary(name, v->block, kWaveFormatBlockBytes);
    }
    return true;
}

// A row's value as bytes, only to see whether the migration changed it.
std::vector<uint8_t> RowImage(const SettingRow& row)
{
    std::vector<uint8_t> out;
    // resize and copy: GCC 12 takes the range insert here for an overread.
    auto put = [&out](const void* p, size_t n) {
        if (n == 0)
            return;
        const size_t at = out.size();
        out.resize(at + n);
        std::memcpy(out.data() + at, p, n);
    };
    if (auto v = std::get_if<int32_t*>(&row.var)) {
        put(*v, sizeof **v);
    } else if (auto v = std::get_if<uint32_t*>(&row.var)) {
        put(*v, sizeof **v);
    } else if (auto v = std::get_if<uint16_t*>(&row.var)) {
        put(*v, sizeof **v);
    } else if (auto v = std::get_if<bool*>(&row.var)) {
        out.push_back(**v ? 1 : 0);
    } else if (auto v = std::get_if<std::string*>(&row.var)) {
        put((*v)->data(), (*v)->size());
    } else if (auto v = std::get_if<AVICOMPRESSOPTIONS*>(&row.var)) {
        const auto bytes = EncodeCompressOptions(**v);
        put(bytes.data(), bytes.size());
    } else if (std::holds_alternative<CodecStateVar>(row.var)) {
        const AVICOMPRESSOPTIONS& rec = AviCompressOptions;
        out.push_back(rec.lpParms ? 1 : 0);
        if (rec.lpParms)
            put(rec.lpParms, rec.cbParms);
    } else if (auto v = std::get_if<WaveBlockVar>(&row.var)) {
        put(v->block, kWaveFormatBlockBytes);
    }
    return out;
}

void CopyInstallPath(SettingsContext& c)
{
    plat::IRegistry& reg = c.Registry();
    if (!reg.KeyExists(plat::RegRoot::LocalMachine, kSettingsKey))
        return;
    std::string path;
    if (reg.ReadString(plat::RegRoot::LocalMachine, kSettingsKey, "InstPath", path) != plat::RegResult::Ok)
        path.clear();
    if (path.empty())
        return;
    c.OpenKey();
    c.WriteString("InstPath", path);
}

} // namespace

std::array<uint8_t, kCompressOptionsBytes> EncodeCompressOptions(const AVICOMPRESSOPTIONS& rec)
{
    const uint32_t fields[11] = {rec.fccType,  rec.fccHandler, rec.dwKeyFrameEvery, rec.dwQuality,
                                 rec.dwBytesPerSecond, rec.dwFlags, rec.lpFormat, rec.cbFormat,
                                 0 /* lpParms */, rec.cbParms, rec.dwInterleaveEvery};
    std::array<uint8_t, kCompressOptionsBytes> out{};
    for (size_t i = 0; i < 11; ++i)
        PutU32(out.data() + 4 * i, fields[i]);
    return out;
}

void DecodeCompressOptions(const uint8_t* data, size_t size, AVICOMPRESSOPTIONS& rec)
{
    uint8_t raw[kCompressOptionsBytes] = {};
    if (data && size)
        std::memcpy(raw, data, std::min(size, kCompressOptionsBytes));
    uint8_t* const block = rec.lpParms;
    rec = AVICOMPRESSOPTIONS{};
    rec.lpParms = block;
    rec.fccType = GetU32(raw + 0);
    rec.fccHandler = GetU32(raw + 4);
    rec.dwKeyFrameEvery = GetU32(raw + 8);
    rec.dwQuality = GetU32(raw + 12);
    rec.dwBytesPerSecond = GetU32(raw + 16);
    rec.dwFlags = GetU32(raw + 20);
    rec.cbParms = GetU32(raw + 36);
    rec.dwInterleaveEvery = GetU32(raw + 40);
}

SettingsEnv& InstalledSettingsEnv() { return ProgramServicesBundle().settings; }

void LoadSettings(const SettingsEnv& env)
{
    SettingsContext c(env);
    try {
        CopyInstallPath(c);
    } catch (...) {
    }
    c.OpenKey();
    for (const SettingRow* row : SettingsReadOrder())
        LoadRow(c, *row);

    int32_t version = 0;
    uint32_t stored = 0;
    if (c.ReadDWord(kSettingsVersionValueName, stored) == plat::RegResult::Ok)
        version = int32_t(stored);
    // The new version is stored only together with what the migration
    // changed: a run that ends before its save must not leave a store that
    // claims the upgrade without its values (the next load would skip it).
    const std::span<const SettingRow> rows = SettingsCatalogue();
    const bool upgrading = version < kSettingsVersion;
    std::vector<std::vector<uint8_t>> before;
    if (upgrading)
        for (const SettingRow& row : rows)
            before.push_back(RowImage(row));
    MigrateSettings(version, env);
    bool migratedStored = true;
    for (size_t i = 0; i < before.size(); ++i) {
        if (RowImage(rows[i]) == before[i])
            continue;
        try {
            migratedStored = SaveRow(c, rows[i]) && migratedStored;
        } catch (...) {
            migratedStored = false;
        }
    }
    if (migratedStored)
        c.WriteDWord(kSettingsVersionValueName, uint32_t(kSettingsVersion));
    // One flush holds the values and the version together. A store that
    // cannot be written now keeps them pending: the save at the end writes
    // the values or tells the user, and the next load migrates again.
    (void)c.Flush();
}

void LoadSettings()
{
    LoadSettings(InstalledSettingsEnv());
}

bool SaveSettingsTo(const SettingsEnv& env)
{
    SettingsContext c(env);
    c.OpenKey();
    bool allRows = true;
    for (const SettingRow& row : SettingsCatalogue()) {
        try {
            // A row that cannot be written is lost; the others still go in.
            allRows = SaveRow(c, row) && allRows;
        } catch (...) {
            allRows = false;
        }
    }
    // A save that lost a row is not flushed: the previous store stays whole
    // rather than becoming one that no save ever wrote.
    return allRows && c.Flush();
}

namespace {
std::atomic<bool> g_saveFailed{false};
std::atomic<bool> g_saveFailureTold{false};
} // namespace

void SaveSettings(const SettingsEnv& env)
{
    if (SaveSettingsTo(env)) {
        // A store that works again is news no more; its next failure is.
        g_saveFailed = false;
        g_saveFailureTold = false;
        return;
    }
    g_saveFailed = true;
    if (!g_saveFailureTold.exchange(true))
        ShowMsgBox("", LangStr("QX_Faults", "SettingsNotSaved") + "\r\n\r\n" + plat::DefaultRegistryPaths().currentUser,
                   1);
}

void SaveSettings()
{
    SaveSettings(InstalledSettingsEnv());
}

bool SettingsSaveFailed() { return g_saveFailed.load(); }

namespace {
constexpr const char* kUnfinishedRecordingValue = "UnfinishedRecording";
} // namespace

bool NoteUnfinishedRecording(const std::string& path)
{
    SettingsContext c(InstalledSettingsEnv());
    // Only the trim at the next start needs it; the caller logs a failure,
    // and the save at the end tells the user of a store that cannot be written.
    const bool written = c.WriteString(kUnfinishedRecordingValue, path);
    return c.Flush() && written;
}

bool ForgetUnfinishedRecording()
{
    SettingsContext c(InstalledSettingsEnv());
    const plat::RegResult r = c.Registry().DeleteValue(plat::RegRoot::CurrentUser, kSettingsKey, kUnfinishedRecordingValue);
    if (r == plat::RegResult::Ok)
        return c.Flush();
    return r == plat::RegResult::Missing || r == plat::RegResult::NoKey;
}

bool TrimUnfinishedRecording()
{
    SettingsContext c(InstalledSettingsEnv());
    std::string path;
    if (c.ReadString(kUnfinishedRecordingValue, path) != plat::RegResult::Ok)
        return true;
    // A file that is gone, or never began, has nothing to give back; one
    // that could not be trimmed now is tried again at the next start.
    if (!path.empty()) {
        if (const plat::ErrorOr<void> trimmed = plat::file::TrimReservation(path);
            trimmed.IsError() && trimmed.GetError().ErrnoOr() != ENOENT) {
            std::fprintf(stderr, "space reserved ahead of %s not given back: %s\n", path.c_str(),
                         trimmed.GetError().Describe().c_str());
            return false;
        }
    }
    if (!ForgetUnfinishedRecording()) {
        std::fprintf(stderr, "the note of the unfinished recording %s stays: the store cannot be written\n",
                     path.c_str());
        return false;
    }
    return true;
}
