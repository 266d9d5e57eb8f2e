/*
 * Gives one load or save pass its registry access and its view of the system. Most calls to the
 * system first look for a hook in the environment and otherwise fall back on the standard library;
 * a missing registry hook falls back on the platform registry. Registry calls go to one key under
 * the current user, and the write members pass through the free RegWrite functions, which reduce
 * the result to true or false. Writes should follow OpenKey, and Flush comes last so that the
 * values reach the store together.
 */
#include "core/SettingsContext.h"

#include <cstdlib>
#include <filesystem>

std::string TrimSettingText(std::string_view text)
{
    // The cast keeps bytes from 128 up, as in UTF-8 text, from turning negative where char is
    // signed and being trimmed as blanks.
    auto blank = [](char ch) { return static_cast<unsigned char>(ch) <= 32; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    // For text that is all blanks, begin has already reached end, so this loop does not run and
    // the result is empty.
    while (end > begin && blank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

void WritePcmWaveFormat(uint8_t* block, uint32_t rate)
{
    if (!block)
        return;
    // Low byte first whatever the host's byte order, since the block is stored as raw bytes.
    auto put16 = [&](size_t at, uint16_t v) {
        block[at] = uint8_t(v);
        block[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            block[at + i] = uint8_t(v >> (8 * i));
    };
    put16(0, kWaveFormatPcm); // wFormatTag
    put16(2, 2);              // nChannels
    put32(4, rate);           // nSamplesPerSec
    // Two channels of 2 bytes make 4 bytes a frame, so 22050 gives 88200.
    put32(8, 4 * rate);       // nAvgBytesPerSec
    put16(12, 4);             // nBlockAlign
    put16(14, 16);            // wBitsPerSample
    put16(16, 0);             // cbSize
}

// Both the environment and the registry are held by reference, so they must outlive the context.
SettingsContext::SettingsContext(const SettingsEnv& e)
    : env(e), m_reg(e.registry.Installed() ? *e.registry.Get() : plat::Registry())
{
}

plat::RegResult SettingsContext::ReadDWord(const char* name, uint32_t& out)
{
    return m_reg.ReadDWord(plat::RegRoot::CurrentUser, kSettingsKey, name, out);
}

// The full result is returned because ReadValue treats an absent string as empty but gives other
// failures the row's default.
plat::RegResult SettingsContext::ReadString(const char* name, std::string& out)
{
    return m_reg.ReadString(plat::RegRoot::CurrentUser, kSettingsKey, name, out);
}

plat::RegResult SettingsContext::ReadBinary(const char* name, std::vector<uint8_t>& out, size_t maxBytes)
{
    return m_reg.ReadBinary(plat::RegRoot::CurrentUser, kSettingsKey, name, out, maxBytes);
}

// The cast keeps the bit pattern: -1 is stored as 0xFFFFFFFF and ReadValue turns it back into -1.
bool RegWriteInteger(plat::IRegistry& reg, const std::string& valueName, int32_t value)
{
    return reg.WriteDWord(plat::RegRoot::CurrentUser, kSettingsKey, valueName, uint32_t(value)) == plat::RegResult::Ok;
}

bool RegWriteBool(plat::IRegistry& reg, const std::string& valueName, bool value)
{
    return RegWriteInteger(reg, valueName, value ? 1 : 0);
}

bool RegWriteString(plat::IRegistry& reg, const std::string& valueName, const std::string& value)
{
    return reg.WriteString(plat::RegRoot::CurrentUser, kSettingsKey, valueName, value) == plat::RegResult::Ok;
}

bool RegWriteBinary(plat::IRegistry& reg, const std::string& valueName, const void* data, size_t size)
{
    return reg.WriteBinary(plat::RegRoot::CurrentUser, kSettingsKey, valueName, data, size) == plat::RegResult::Ok;
}

bool SettingsContext::WriteDWord(const char* name, uint32_t value)
{
    return RegWriteInteger(m_reg, name, int32_t(value));
}

bool SettingsContext::WriteString(const char* name, const std::string& value)
{
    return RegWriteString(m_reg, name, value);
}

bool SettingsContext::WriteBinary(const char* name, const void* data, size_t size)
{
    return RegWriteBinary(m_reg, name, data, size);
}

void SettingsContext::OpenKey()
{
    // a key that cannot be made fails the writes that follow, which report
    (void)m_reg.CreateKey(plat::RegRoot::CurrentUser, kSettingsKey);
}

bool SettingsContext::Flush() { return m_reg.Flush() == plat::RegResult::Ok; }

// Worked out on the first call and kept; the reference stays valid as long as the context.
const std::string& SettingsContext::AppDir()
{
    if (!m_appDir) {
        std::string dir = env.appDir.Installed() ? env.appDir.Get()() : std::string();
        // An empty answer from the hook counts as none, and the folder of the running executable
        // is used.
        if (dir.empty()) {
            std::error_code ec;
            const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
            dir = ec ? std::string("./") : exe.parent_path().string();
        }
        // Callers can append a file name directly: "/opt/app" becomes "/opt/app/".
        if (dir.empty() || dir.back() != '/')
            dir += '/';
        m_appDir = dir;
    }
    return *m_appDir;
}

std::string SettingsContext::DocumentsFolder()
{
    std::string docs = env.documentsFolder.Installed() ? env.documentsFolder.Get()() : std::string();
    if (docs.empty()) {
        const char* home = std::getenv("HOME");
        // An unset and an empty HOME both give the root folder.
        docs = home && *home ? home : "/";
    }
    return docs;
}

void SettingsContext::CreateDirTree(const std::string& path)
{
    if (env.createDirTree.Installed()) {
        env.createDirTree.Get()(path);
        return;
    }
    // The error code overload keeps a file system failure from throwing; the failure is dropped.
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

std::string SettingsContext::CurrentDir()
{
    if (env.currentDir.Installed())
        return env.currentDir.Get()();
    std::error_code ec;
    const auto dir = std::filesystem::current_path(ec);
    return ec ? std::string() : dir.string();
}

// Changes the folder of the whole process, not just of this pass; if the fall-back fails, the old
// one stays.
void SettingsContext::SetCurrentDir(const std::string& path)
{
    if (env.setCurrentDir.Installed()) {
        env.setCurrentDir.Get()(path);
        return;
    }
    std::error_code ec;
    std::filesystem::current_path(path, ec);
}

std::optional<int32_t> SettingsContext::ScreenWidth()
{
    if (env.screenWidth.Installed())
        return env.screenWidth.Get()();
    // Without a hook the size is unknown, and the caller must handle the empty value.
    return std::nullopt;
}

std::optional<int32_t> SettingsContext::ScreenHeight()
{
    if (env.screenHeight.Installed())
        return env.screenHeight.Get()();
    return std::nullopt;
}

void SettingsContext::SetPcmFormat(uint8_t* block, uint32_t rate)
{
    if (env.setPcmFormat.Installed())
        env.setPcmFormat.Get()(block, rate);
    else
        WritePcmWaveFormat(block, rate);
}

void SettingsContext::SetDefaultPcmFormat(uint8_t* block)
{
    if (env.setDefaultPcmFormat.Installed())
        env.setDefaultPcmFormat.Get()(block);
    else
        WritePcmWaveFormat(block, 22050);
}

// Replaces the block in field, whose old contents are lost. ReadValue relies on null meaning no
// block and then clears cbParms.
void SettingsContext::AllocCompressParms(uint8_t*& field, uint32_t size)
{
    if (env.allocCompressParms.Installed()) {
        env.allocCompressParms.Get()(field, size);
        return;
    }
    // The old block must come from malloc or calloc, or be null.
    std::free(field);
    // Zero filling matters when the stored state is shorter: 10 bytes read into a block of 16
    // leave the last 6 at zero.
    field = size > 0 ? static_cast<uint8_t*>(std::calloc(size, 1)) : nullptr;
}
