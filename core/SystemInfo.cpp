/*
 * Answers questions about the machine, mostly by passing them to the platform layer and adjusting
 * the result. The display vendor is worked out here instead, by scanning a sysfs tree for the boot
 * adapter. The administrator answer, the timer flag and the two composition pointers are
 * process-wide state kept without locking.
 */
#include "core/SystemInfo.h"

#include "core/TextTrim.h"
#include "platform/Platform.h"
#include "platform/system/System.h"

#include <dirent.h>

#include <cmath>
#include <fstream>
#include <string>

namespace {

int g_adminCache = -1; // -1 unknown, 0 no, 1 yes
bool g_timerPeriod = false;

// Reads at most 64 bytes. A file that cannot be opened gives an empty text, and trimming drops the
// newline that sysfs puts after a value.
std::string ReadSmallFile(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    char buf[64];
    in.read(buf, sizeof buf);
    text.assign(buf, size_t(in.gcount()));
    return TrimBlanks(text);
}

} // namespace

plat::CompositionQueryFn DwmIsCompositionEnabled = nullptr;
plat::CompositionEnableFn DwmEnableComposition = nullptr;

std::string GetProductCaption() { return "Orvanta ZQ"; }

bool IsVistaOrLaterFrom(bool versionRead, int platformId, int majorVersion, const std::function<bool()>& hasVistaFiles)
{
    // A failed version read or platform 1 wins over any major version. The file check runs last
    // and only for majors below 6; an empty function counts as no files.
    if (!versionRead || platformId == 1)
        return false;
    if (majorVersion >= 6)
        return true;
    return hasVistaFiles && hasVistaFiles();
}

bool HasVistaSystemFiles() { return false; }

bool IsVistaOrLater() { return plat::System().IsVistaOrLater(); }

bool IsWinNT() { return plat::System().IsWinNT(); }

bool IsAdminUser()
{
    if (g_adminCache < 0)
        g_adminCache = plat::System().IsAdminUser() ? 1 : 0;
    return g_adminCache == 1;
}

uint32_t DisplayVendorIdFrom(const std::string& drmRoot)
{
    const std::string root = drmRoot.empty() || drmRoot.back() == '/' ? drmRoot : drmRoot + "/";
    DIR* dir = ::opendir(root.c_str());
    if (!dir)
        return 0;
    uint32_t id = 0;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // card0, card1, ... but not their connectors (card0-HDMI-A-1)
        if (name.rfind("card", 0) != 0 || name.size() == 4 || name.find('-') != std::string::npos)
            continue;
        const std::string device = root + name + "/device/";
        // Adapters whose boot_vga is missing or not 1 are passed over.
        if (ReadSmallFile(device + "boot_vga") != "1")
            continue;
        std::string vendor = ReadSmallFile(device + "vendor"); // "0x10de"
        if (vendor.rfind("0x", 0) == 0 || vendor.rfind("0X", 0) == 0)
            vendor = vendor.substr(2);
        if (vendor.size() != 4)
            continue;
        // Starting from the last character leaves the first in the low byte: for "10de" the id
        // grows from 0x45 to 0x4544, 0x454430 and 0x45443031. Letters are raised first so that the
        // result compares equal to a code made from "10DE".
        for (int i = 3; i >= 0; --i) {
            char c = vendor[size_t(i)];
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
            id = id << 8 | uint8_t(c);
        }
        // The first boot adapter with a four-character vendor decides; a malformed vendor lets the
        // scan go on.
        break;
    }
    ::closedir(dir);
    return id;
}

uint32_t GetDisplayVendorId(uint32_t* result)
{
    if (result)
        *result = 0;
    const uint32_t id = DisplayVendorIdFrom("/sys/class/drm/");
    if (result)
        *result = id;
    return id;
}

int GetProcessorCount()
{
    const int n = plat::System().ProcessorCount();
    return n < 1 ? 1 : n;
}

void ResetAffinityAndFpu()
{
    plat::ISystem& sys = plat::System();
    sys.ResetAffinity();
    sys.MaskFpuExceptions();
}

// There is no nesting count: one EndTimerPeriod clears the flag however often it was set.
void BeginTimerPeriod() { g_timerPeriod = true; }
void EndTimerPeriod() { g_timerPeriod = false; }
bool TimerPeriodActive() { return g_timerPeriod; }

bool IsSameFloat(float a, float b)
{
    const float diff = b - a;
    // The tolerance is absolute. From 16 up neighbouring floats lie further apart than this, so
    // only equal values pass; a NaN never does.
    return std::fabs(diff) <= 1e-6f;
}

void BindOptionalApis()
{
    // Unbinding first leaves both pointers null, not stale, should the display layer throw.
    UnbindOptionalApis();
    const plat::CompositionApi api = plat::Display().BindComposition();
    DwmIsCompositionEnabled = api.isCompositionEnabled;
    DwmEnableComposition = api.enableComposition;
}

void UnbindOptionalApis()
{
    DwmIsCompositionEnabled = nullptr;
    DwmEnableComposition = nullptr;
}
