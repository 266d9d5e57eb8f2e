/*
 * Overrides the registry settings of DivX and Xvid compressors, puts them back later, and brings
 * the state block of the compression record into line after either step. ApplyCodecOverrides first
 * tests that the compressor opens, then plans the new values as rows for ApplyRows; DivX also gets
 * its option string rewritten. RestoreCodecOverrides reads the backups from the same settings key.
 * That key has one backup per value, so an apply needs its restore before the next apply: a second
 * apply would back up the overridden values over the user's own.
 */
#include "media/CodecOverride.h"

#include "platform/vfw/CodecState.h"

#include "media/CompressOptions.h"
#include "platform/registry/Registry.h"
#include "platform/vfw/VideoCodecs.h"

#include <optional>
#include <vector>

namespace {

using plat::RegResult;
using plat::RegRoot;

constexpr RegRoot kUser = RegRoot::CurrentUser;

// One compressor value with its backup name and the fallback used when it
// (or, on restore, its backup) cannot be read.
struct Row {
    const char* value;
    // DivX and Xvid backups may share one settings key, so these names must differ from each
    // other. Changing one cuts off the backups already stored under it, and the restore would then
    // write the fallback.
    const char* backup;
    // Chooses string or DWORD access and the fallback that goes with it. Where it is true,
    // fallbackText must not be null, since it is assigned to a std::string.
    bool isString;
    uint32_t fallback;
    const char* fallbackText;
};

// KeysUnavailable and BackupFailed mean that no value of the compressor was changed; WriteFailed
// comes after the writes, from the last flush. ApplyCodecOverrides treats BackupFailed differently
// from the other two.
enum class Override { Done, KeysUnavailable, BackupFailed, WriteFailed };

// A row with its new value. row->isString decides whether `text` or `number` is written; the other
// is ignored.
struct Planned {
    const Row* row;
    uint32_t number;
    std::string text;
};

const Row kDivxVbrMode = {"VBR Mode", "509778093328898534464478020144", false, 0, nullptr};
const Row kDivxBitrate = {"Bitrate", "982875360830195964936476128937", false, 1000000, nullptr};
const Row kDivxMaxKey = {"Max Keyframe Interval", "547635743360536205732219674571", false, 300, nullptr};

const Row kXvidMode = {"mode", "941808184483103924326081412189", false, 0, nullptr};
const Row kXvidDisplay = {"display_status", "115578943167162140669096879964", false, 0, nullptr};
const Row kXvidQuality = {"quality", "917669962451219455921648414405", true, 0, "General purpose"};
const Row kXvidMotion = {"motion_search", "611592814345219506475613907021", false, 6, nullptr};
const Row kXvidVhq = {"vhq_mode", "996289355727465630890834516255", false, 1, nullptr};
const Row kXvidChroma = {"chromame", "719914604016398605547791538636", false, 1, nullptr};
const Row kXvidTrellis = {"trellis_quant", "735268619767408074929289250619", false, 1, nullptr};
const Row kXvid2Pass = {"use_2pass_bitrate", "359437509859152040530178499254", false, 1, nullptr};
// Counted in thousands, unlike the DivX bit rate: OverrideXvid divides by 1000, and the fallback
// uses the same unit.
const Row kXvidBitrate = {"bitrate", "969709118589984515676184861414", false, 1000, nullptr};
const Row kXvidMaxKey = {"max_key_interval", "670485672764971642999107223960", false, 300, nullptr};

bool OpenKeys(const std::string& settingsKey, const char* codecKey)
{
    plat::IRegistry& reg = plat::Registry();
    // The settings key comes first and && stops at its failure, so the compressor's key is left
    // alone when there is no place for backups.
    return reg.CreateKey(kUser, settingsKey) && reg.CreateKey(kUser, codecKey);
}

// Backs up every planned value first; only when all backups stand are the
// compressor's values overwritten (each write on its own, errors ignored).
Override ApplyRows(const std::string& settingsKey, const char* codecKey, const std::vector<Planned>& plan)
{
    if (!OpenKeys(settingsKey, codecKey))
        return Override::KeysUnavailable;
    plat::IRegistry& reg = plat::Registry();
    // The first failed backup ends the call. Backups written before it remain, but the
    // compressor's own values are still untouched.
    for (const Planned& p : plan) {
        RegResult w;
        if (p.row->isString) {
            std::string current;
            if (reg.ReadString(kUser, codecKey, p.row->value, current) != RegResult::Ok)
                current = p.row->fallbackText;
            w = reg.WriteString(kUser, settingsKey, p.row->backup, current);
        } else {
            uint32_t current = 0;
            // A value that cannot be read is backed up as its fallback, so the later restore
            // writes that fallback into the compressor's key.
            if (reg.ReadDWord(kUser, codecKey, p.row->value, current) != RegResult::Ok)
                current = p.row->fallback;
            w = reg.WriteDWord(kUser, settingsKey, p.row->backup, current);
        }
        if (w != RegResult::Ok)
            return Override::BackupFailed;
    }
    // the backup must be kept before the codec's own values change
    if (reg.Flush() != RegResult::Ok)
        return Override::BackupFailed;
    // A value the codec's key refuses is skipped: the others still apply,
    // and its backup puts the old one back at the restore.
    for (const Planned& p : plan)
        (void)(p.row->isString ? reg.WriteString(kUser, codecKey, p.row->value, p.text)
                               : reg.WriteDWord(kUser, codecKey, p.row->value, p.number));
    // The result speaks for the flush alone; a single refused write does not turn Done into a
    // failure.
    if (reg.Flush() != RegResult::Ok)
        return Override::WriteFailed;
    return Override::Done;
}

// Restores are best effort: a value that cannot be put back keeps its
// backup in the settings key for the next restore.
void RestoreRow(const std::string& settingsKey, const char* codecKey, const Row& row)
{
    // The backup is left in place after a successful restore as well, so restoring twice writes
    // the same value twice.
    plat::IRegistry& reg = plat::Registry();
    if (row.isString) {
        std::string saved;
        if (reg.ReadString(kUser, settingsKey, row.backup, saved) != RegResult::Ok)
            saved = row.fallbackText;
        (void)reg.WriteString(kUser, codecKey, row.value, saved);
    } else {
        uint32_t saved = 0;
        if (reg.ReadDWord(kUser, settingsKey, row.backup, saved) != RegResult::Ok)
            saved = row.fallback;
        (void)reg.WriteDWord(kUser, codecKey, row.value, saved);
    }
}

Override OverrideDivx4(const std::string& settingsKey, uint32_t bitRate, uint32_t keyInterval)
{
    // Zero for bitRate or keyInterval means "leave as it is": 1500000 and 0 plan VBR Mode and
    // Bitrate, and the key-frame value is neither backed up nor written.
    std::vector<Planned> plan = {{&kDivxVbrMode, 0, {}}};
    if (bitRate)
        plan.push_back({&kDivxBitrate, bitRate, {}});
    if (keyInterval)
        plan.push_back({&kDivxMaxKey, keyInterval, {}});
    return ApplyRows(settingsKey, kDivx4Key, plan);
}

Override OverrideXvid(const std::string& settingsKey, uint32_t bitRate, uint32_t keyInterval, int32_t speedStep)
{
    std::vector<Planned> plan = {{&kXvidMode, 0, {}}, {&kXvidDisplay, 0, {}}};
    if (speedStep) {
        // Steps 2, 3 and 4 give motion 2, 3 and 5, and other non-zero steps give 1. Step 3 thus
        // plans motion 3 and vhq_mode 1, with chromame and trellis_quant 0; step 4 turns all three
        // on.
        const uint32_t motion = speedStep == 2 ? 2 : speedStep == 3 ? 3 : speedStep == 4 ? 5 : 1;
        plan.push_back({&kXvidQuality, 0, "(User defined)"});
        plan.push_back({&kXvidMotion, motion, {}});
        plan.push_back({&kXvidVhq, uint32_t(speedStep == 3 || speedStep == 4), {}});
        plan.push_back({&kXvidChroma, uint32_t(speedStep == 4), {}});
        plan.push_back({&kXvidTrellis, uint32_t(speedStep == 4), {}});
    }
    if (bitRate) {
        plan.push_back({&kXvid2Pass, 1, {}});
        // Integer division drops the remainder: 1500999 is written as 1500.
        plan.push_back({&kXvidBitrate, bitRate / 1000, {}});
    }
    if (keyInterval)
        plan.push_back({&kXvidMaxKey, keyInterval, {}});
    return ApplyRows(settingsKey, kXvidKey, plan);
}

// Deletes the option at p: its "-", then everything up to the next "-".
void RemoveOptionAt(std::string& s, size_t p)
{
    if (p >= s.size())
        return;
    // Taken out before the loop, which would otherwise stop at once on this "-". Removing at the
    // start of "-key 300 -b 1" leaves "-b 1".
    s.erase(p, 1);
    while (p < s.size() && s[p] != '-')
        s.erase(p, 1);
}

void RemoveOptionIfPresent(std::string& s, const char* option)
{
    // Plain substring search, first occurrence only. The blank at the end of names such as "-b "
    // matters: without it "-bv1" would match too.
    const size_t p = s.find(option);
    if (p != std::string::npos)
        RemoveOptionAt(s, p);
}

// The name of the value holding the option string is itself stored in the registry, so it is
// looked up at each use. An empty result covers a failed read, and both callers give up on it.
std::string Divx5OptionName()
{
    std::string name;
    if (plat::Registry().ReadString(kUser, kDivx5StateKey, "", name) != RegResult::Ok)
        name.clear();
    return name;
}

// Opens the compressor and copies its current state into the record's block.
// The encoder options the user set in the settings window stay: only the
// overridden registry values are new.
void RefreshStateBlock(AVICOMPRESSOPTIONS& options)
{
    auto codec = plat::VideoCodecs().Open(plat::kVideoCodecType, options.fccHandler, plat::CodecMode::Compress);
    if (!codec)
        return;
    plat::CodecSettings previous;
    // The old options have to be decoded and handed over before the block is resized or
    // overwritten below, as that block is where they are kept.
    if (options.lpParms &&
        plat::DecodeCodecState(options.fccHandler, options.lpParms, options.cbParms, previous) == plat::ICERR_OK)
        for (const auto& [name, value] : previous.options)
            (void)codec->SetOption(name, value); // one the encoder no longer takes keeps its default
    // Asked after the options are set, because the length of the state can depend on them.
    const uint32_t size = codec->GetStateSize();
    if (size != options.cbParms || !options.lpParms) {
        AllocCompressParms(options.lpParms, size);
        // Pointer and length must agree: when no block could be allocated, the length is 0.
        options.cbParms = options.lpParms ? size : 0;
    }
    // If the state cannot be read, the record ends up with no block instead of one with unfilled
    // contents.
    if (options.lpParms && codec->GetState(options.lpParms, options.cbParms) != plat::ICERR_OK) {
        FreeCompressParms(options.lpParms);
        options.cbParms = 0;
    }
}

// Compares exact codes, so the all-lower and all-upper spellings match and a mixed one such as
// "Divx" does not.
bool IsDivx(uint32_t fcc) { return fcc == plat::MakeFourCC("divx") || fcc == plat::MakeFourCC("DIVX"); }
bool IsXvid(uint32_t fcc) { return fcc == plat::MakeFourCC("xvid") || fcc == plat::MakeFourCC("XVID"); }

} // namespace

bool OverrideDivx4Settings(const std::string& settingsKey, uint32_t bitRate, uint32_t keyInterval)
{
    return OverrideDivx4(settingsKey, bitRate, keyInterval) == Override::Done;
}

void RestoreDivx4Settings(const std::string& settingsKey, CodecRestore restore)
{
    if (!OpenKeys(settingsKey, kDivx4Key))
        return;
    RestoreRow(settingsKey, kDivx4Key, kDivxVbrMode);
    // Must fit what the override wrote. Without RateAndKey both values stay as they are; with it,
    // a value that has no readable backup is set to its fallback, 1000000 or 300.
    if (restore == CodecRestore::RateAndKey) {
        RestoreRow(settingsKey, kDivx4Key, kDivxBitrate);
        RestoreRow(settingsKey, kDivx4Key, kDivxMaxKey);
    }
    (void)plat::Registry().Flush(); // best effort like RestoreRow
}

bool OverrideXvidSettings(const std::string& settingsKey, uint32_t bitRate, uint32_t keyInterval, int32_t speedStep)
{
    return OverrideXvid(settingsKey, bitRate, keyInterval, speedStep) == Override::Done;
}

void RestoreXvidSettings(const std::string& settingsKey, CodecRestore restore, int32_t speedStep)
{
    if (!OpenKeys(settingsKey, kXvidKey))
        return;
    RestoreRow(settingsKey, kXvidKey, kXvidMode);
    RestoreRow(settingsKey, kXvidKey, kXvidDisplay);
    // Pass the speedStep given to the override: 0 skips these five rows, so overridden values
    // would stay, while a non-zero step after an override with 0 would write old backups or
    // fallbacks.
    if (speedStep) {
        for (const Row* r : {&kXvidQuality, &kXvidMotion, &kXvidVhq, &kXvidChroma, &kXvidTrellis})
            RestoreRow(settingsKey, kXvidKey, *r);
    }
    if (restore == CodecRestore::RateAndKey) {
        for (const Row* r : {&kXvid2Pass, &kXvidBitrate, &kXvidMaxKey})
            RestoreRow(settingsKey, kXvidKey, *r);
    }
    (void)plat::Registry().Flush(); // best effort like RestoreRow
}

// Edits the option string by cutting words out and appending new ones at the end, so their order
// changes. With bitRate 1500000, keyInterval 250 and speedStep 2, "-bv 900000 -key 300 -pq 5"
// becomes "-bv1 900000 -key 300 -pq 5" at first and ends as "-pq 7110 -bv1 1500000 -key 250".
std::string RewriteDivx5Options(std::string s, uint32_t bitRate, uint32_t keyInterval, int32_t speedStep,
                                int32_t width, int32_t height, int32_t fps)
{
    // Bit-rate mode: whatever -bv word stands there becomes -bv1, its value kept.
    size_t p = s.find("-bv");
    if (p != std::string::npos) {
        bool blankDeleted = false;
        // Erases the word, the blank after it and further blanks, then stops at the first
        // character of the value. The inserted "-bv1 " brings its own blank.
        while (p < s.size() && (s[p] == ' ' || !blankDeleted)) {
            if (s[p] == ' ')
                blankDeleted = true;
            s.erase(p, 1);
        }
        s.insert(p, "-bv1 ");
    } else {
        // This rate stands only when bitRate is 0; otherwise the bit-rate step below replaces it.
        s = "-bv1 780000 " + s;
    }

    RemoveOptionIfPresent(s, "-use_presets");

    // The limits are inclusive and the later test overrides the earlier: 720x480 at 4000000 stays
    // at 3, 720x576 gives 4, 1280x720 at 30 fps is still 4, and 31 fps gives 9.
    int level = 3;
    if (width > 720 || height > 480 || bitRate > 4000000)
        level = 4;
    if (width > 1280 || height > 720 || bitRate > 8000000 || fps > 30)
        level = 9;

    p = s.find("-profile=");
    if (p == std::string::npos)
        p = s.find("-profile ");
    // The level takes effect only if the string already names a profile, in either spelling;
    // otherwise its "-vbv" and "-b" words stay too.
    if (p != std::string::npos) {
        RemoveOptionAt(s, p);
        RemoveOptionIfPresent(s, "-vbv ");
        RemoveOptionIfPresent(s, "-b ");
        // Level 9 gets no profile word, just the widest "-vbv" and "-b" values below.
        if (level < 9)
            s += " -profile=" + std::to_string(level);
        if (level == 3)
            s += " -vbv 4854000,3145728,2359296 -b 1";
        else if (level == 4)
            s += " -vbv 9708400,6291456,4718592 -b 2";
        else
            s += " -vbv 27336400,100663296,75497472 -b 3";
    }

    // Step 0 keeps the present "-pq" word, while step 3 removes it and adds none.
    if (speedStep != 0) {
        RemoveOptionIfPresent(s, "-pq ");
        if (speedStep == 2)
            s += " -pq 7110";
        else if (speedStep == 4)
            s += " -pq 7670";
        else if (speedStep != 3)
            s += " -pq 6950";
    }

    // Drops the "-bv1" word made above together with its value; with bitRate 0 that word and its
    // value stay.
    if (bitRate != 0) {
        RemoveOptionIfPresent(s, "-bv");
        s += " -bv1 " + std::to_string(bitRate);
    }

    if (keyInterval != 0) {
        RemoveOptionIfPresent(s, "-key ");
        s += " -key " + std::to_string(keyInterval);
    }
    return s;
}

bool OverrideDivx5Options(const std::string& settingsKey, uint32_t bitRate, uint32_t keyInterval, int32_t speedStep,
                          int32_t width, int32_t height, int32_t fps)
{
    if (!OpenKeys(settingsKey, kDivx5StateKey))
        return false;
    plat::IRegistry& reg = plat::Registry();
    const std::string name = Divx5OptionName();
    if (name.empty())
        return false;
    std::string s;
    if (reg.ReadString(kUser, kDivx5StateKey, name, s) != RegResult::Ok)
        s.clear();
    // Leaves before the backup is written, so an empty or unreadable string does not replace an
    // earlier backup.
    if (s.empty())
        return false;
    if (reg.WriteString(kUser, settingsKey, kDivx5Backup, s) != RegResult::Ok)
        return false;
    const RegResult w = reg.WriteString(kUser, kDivx5StateKey, name,
                                        RewriteDivx5Options(s, bitRate, keyInterval, speedStep, width, height, fps));
    // The flush stands first in the condition so that it runs even when the write failed; the
    // backup is then flushed as well.
    return reg.Flush() == RegResult::Ok && w == RegResult::Ok;
}

void RestoreDivx5Options(const std::string& settingsKey)
{
    if (!OpenKeys(settingsKey, kDivx5StateKey))
        return;
    plat::IRegistry& reg = plat::Registry();
    const std::string name = Divx5OptionName();
    if (name.empty())
        return;
    std::string saved;
    // Unlike RestoreRow there is no fallback: without a backup the present string stays.
    if (reg.ReadString(kUser, settingsKey, kDivx5Backup, saved) != RegResult::Ok || saved.empty())
        return;
    // best effort like RestoreRow: the backup stays
    (void)reg.WriteString(kUser, kDivx5StateKey, name, saved);
    (void)reg.Flush();
}

bool ApplyCodecOverrides(const std::string& settingsKey, AVICOMPRESSOPTIONS& options, uint32_t bitRate,
                         uint32_t keyInterval, int32_t speedStep, int32_t width, int32_t height, int32_t fps)
{
    if (!IsDivxOrXvid(options.fccHandler))
        return false;
    {
        // A trial run before anything in the registry changes. This compressor is limited to the
        // inner block; RefreshStateBlock opens another one after the writes.
        auto codec = plat::VideoCodecs().Open(plat::kVideoCodecType, options.fccHandler, plat::CodecMode::Compress);
        if (!codec)
            return false;
        // Only a block of the length the compressor reports is tried; one of another length is
        // passed over and does not stop the override.
        if (options.lpParms && codec->GetStateSize() == options.cbParms &&
            codec->SetState(options.lpParms, options.cbParms) != plat::ICERR_OK)
            return false;
    }
    bool result = false;
    if (IsDivx(options.fccHandler)) {
        const Override d4 = OverrideDivx4(settingsKey, bitRate, keyInterval);
        // For DivX it is enough that either the separate values or the option string were changed.
        // Keys that could not be opened, or a failed last flush, do not prevent the second
        // attempt.
        result = d4 == Override::Done;
        // With a backup already refused, leave the option string alone too.
        if (d4 != Override::BackupFailed &&
            OverrideDivx5Options(settingsKey, bitRate, keyInterval, speedStep, width, height, fps))
            result = true;
    } else if (IsXvid(options.fccHandler)) {
        result = OverrideXvidSettings(settingsKey, bitRate, keyInterval, speedStep);
    }
    // Runs on failure too, since some values may have been written by then.
    RefreshStateBlock(options);
    return result;
}

void RestoreCodecOverrides(const std::string& settingsKey, AVICOMPRESSOPTIONS& options, CodecRestore restore,
                           int32_t speedStep)
{
    if (!IsDivxOrXvid(options.fccHandler))
        return;
    // The other branch can assume Xvid because of the test above. Both put the registry back
    // first, so that the refresh below reads the restored values.
    if (IsDivx(options.fccHandler)) {
        RestoreDivx4Settings(settingsKey, restore);
        RestoreDivx5Options(settingsKey);
    } else {
        RestoreXvidSettings(settingsKey, restore, speedStep);
    }
    RefreshStateBlock(options);
}
