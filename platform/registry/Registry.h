#pragma once
// The settings registry: typed values under keys, in three roots. HKCU is
// read-write; HKLM and HKCR are read-only. Key paths use '\' as separator
// ("Software\\Velmora\\Orvanta\\"); key and value names compare without case.
// Calls may come from any thread; each call is atomic on its own.

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class RegRoot { CurrentUser, LocalMachine, ClassesRoot };

enum class RegType { None, DWord, String, Binary };

enum class [[nodiscard]] RegResult {
    Ok,
    NoKey,       // the key does not exist (and was not to be created)
    Missing,     // the key exists, the value does not
    WrongType,   // the value exists with another type
    TooLong,     // a binary value longer than the caller's limit
    ReadOnly,    // a write to HKLM or HKCR
    WriteFailed, // the store could not be written
};

class IRegistry {
public:
    virtual ~IRegistry() = default;

    virtual bool KeyExists(RegRoot root, const std::string& key) = 0;
    // Creates the key and its parents; false on a read-only root.
    [[nodiscard]] virtual bool CreateKey(RegRoot root, const std::string& key) = 0;
    [[nodiscard]] virtual bool DeleteKey(RegRoot root, const std::string& key) = 0;
    // In case-folded name order, each as first spelled.
    virtual std::vector<std::string> ValueNames(RegRoot root, const std::string& key) = 0;
    // RegType::None when the key or the value is missing.
    virtual RegType ValueType(RegRoot root, const std::string& key, const std::string& name) = 0;

    [[nodiscard]] virtual RegResult ReadDWord(RegRoot root, const std::string& key, const std::string& name, uint32_t& out) = 0;
    [[nodiscard]] virtual RegResult ReadString(RegRoot root, const std::string& key, const std::string& name, std::string& out) = 0;
    // TooLong (and `out` untouched) when the value has more than maxBytes bytes.
    [[nodiscard]] virtual RegResult ReadBinary(RegRoot root, const std::string& key, const std::string& name,
                                 std::vector<uint8_t>& out, size_t maxBytes) = 0;

    // Writes create the key when it is missing.
    [[nodiscard]] virtual RegResult WriteDWord(RegRoot root, const std::string& key, const std::string& name, uint32_t value) = 0;
    [[nodiscard]] virtual RegResult WriteString(RegRoot root, const std::string& key, const std::string& name,
                                  const std::string& value) = 0;
    [[nodiscard]] virtual RegResult WriteBinary(RegRoot root, const std::string& key, const std::string& name, const void* data,
                                  size_t size) = 0;
    [[nodiscard]] virtual RegResult DeleteValue(RegRoot root, const std::string& key, const std::string& name) = 0;

    // Makes the changes durable (the file store replaces its file atomically).
    // Writes before it only change memory: call it after a batch of writes.
    [[nodiscard]] virtual RegResult Flush() = 0;
};

// The installed registry (CurrentPlatform().registry); aborts when none is.
IRegistry& Registry();

} // namespace plat
