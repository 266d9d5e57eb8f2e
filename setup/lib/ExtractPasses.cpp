/*
 * Unpacks the package in two passes that each open it afresh and start after the title record. The
 * records are read strictly in sequence: a group, the flag record with an optional check program,
 * then a second group. The first pass stops before that second group, so the check program can run
 * before the rest is unpacked; the second pass repeats the start and goes on to the end. Both
 * collect the names of the files written in the caller's set and report failures through the
 * front-end.
 */
#include "setup/lib/ExtractPasses.h"

#include "setup/lib/LauncherTexts.h"
#include "setup/lib/LauncherUi.h"
#include "setup/lib/PackageFile.h"

#include <cstdint>

namespace {

constexpr int kWaitBeforeFileMs = 100;

// The name enters the set only after the whole file was written. On failure `name` may still be
// filled, which the log line and ExtractCheckProgram make use of.
bool ExtractOne(PackageFile& file, LauncherUi& ui, bool withProgress, int folderFd, uint64_t& done,
                uint64_t total, std::set<std::string>& extracted, std::string& name)
{
    std::string error;
    const auto progress = [&ui](int percent) { ui.SetProgress(percent); };
    // An empty function makes ExtractFileRecord skip its progress calls.
    if (!ExtractFileRecord(file, withProgress ? std::function<void(int)>(progress) : std::function<void(int)>(),
                           folderFd, done, total, name, &error)) {
        ui.Log("extracting \"" + name + "\": " + error);
        return false;
    }
    extracted.insert(name);
    return true;
}

bool ExtractGroup(PackageFile& file, LauncherUi& ui, int folderFd, std::set<std::string>& extracted)
{
    uint32_t count = 0, total = 0;
    if (!ReadGroupHeader(file, count, total)) {
        ui.Log("bad group header");
        return false;
    }
    // Runs on across the files, so the bar shows the share of the whole group: with a total of
    // 4000, a first file of 1000 bytes ends at 25.
    uint64_t done = 0;
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        ui.Wait(kWaitBeforeFileMs);
        std::string name;
        ok = ExtractOne(file, ui, true, folderFd, done, total, extracted, name);
    }
    // Also reached after a failure and for a group without files, where no chunk would have moved
    // the bar.
    ui.SetProgress(100);
    return ok;
}

// The flag record and, when it says so, the check program. `name` is set
// when there is one.
bool ExtractCheckProgram(PackageFile& file, LauncherUi& ui, int folderFd, std::set<std::string>& extracted,
                         std::optional<std::string>& name, bool& programFailed)
{
    programFailed = false;
    uint32_t flag = 0;
    if (!ReadFlagRecord(file, flag)) {
        ui.Log("bad flag record");
        return false;
    }
    // Any value but 1 means that no check program follows, so the next record is already the next
    // group's header.
    if (flag != 1)
        return true;
    std::string named, stored;
    uint64_t done = 0;
    const bool namedOk = ReadTextRecord(file, named);
    // The order of the tests is the order of the records. The total of 100 has no effect here
    // because progress is off.
    if (!namedOk || !ExtractOne(file, ui, false, folderFd, done, 100, extracted, stored) || named != stored) {
        if (namedOk && !stored.empty() && named != stored)
            ui.Log("check program \"" + named + "\" is not the file that follows it (\"" + stored + "\")");
        // Tells the caller that the program itself failed, as opposed to an unreadable flag
        // record.
        programFailed = true;
        return false;
    }
    name = stored;
    return true;
}

// Both passes start after the title record.
bool OpenPastTitle(PackageFile& file, const std::string& packagePath, LauncherUi& ui)
{
    std::string title;
    if (!file.open(packagePath) || !ReadTextRecord(file, title)) {
        ui.Log("no readable package");
        return false;
    }
    return true;
}

} // namespace

bool ReadPackageTitle(const std::string& packagePath, std::string& title)
{
    PackageFile file;
    return file.open(packagePath) && ReadTextRecord(file, title);
}

CheckPassResult ExtractCheckPass(const std::string& packagePath, int folderFd, LauncherUi& ui,
                                 std::set<std::string>& extracted)
{
    CheckPassResult result;
    PackageFile file;
    if (!OpenPastTitle(file, packagePath, ui))
        return result;
    if (!ExtractGroup(file, ui, folderFd, extracted))
        return result;
    bool programFailed = false;
    // `ok` starts out false, so the earlier returns report failure without setting it.
    result.ok = ExtractCheckProgram(file, ui, folderFd, extracted, result.checkProgram, programFailed);
    file.close();
    if (programFailed)
        ui.ShowMessage(launchertext::CheckExtractFailed);
    return result;
}

// Each step starts where the one before left the reader, so the order must stay and a failure
// skips the rest. The check program is written again, but its name is dropped.
bool ExtractAllPass(const std::string& packagePath, int folderFd, LauncherUi& ui, std::set<std::string>& extracted)
{
    PackageFile file;
    if (!OpenPastTitle(file, packagePath, ui))
        return false;
    std::optional<std::string> checkProgram;
    bool programFailed = false;
    return ExtractGroup(file, ui, folderFd, extracted)
        && ExtractCheckProgram(file, ui, folderFd, extracted, checkProgram, programFailed)
        && ExtractGroup(file, ui, folderFd, extracted);
}
