#pragma once
// The test registry: three in-memory hives with the same rules as the file
// store (HKLM and HKCR refuse writes through IRegistry), an ordered log of
// every change made through IRegistry, preloading of any root with values of
// any type, and writes that can be made to fail.
//
// Thread-safe like the file store.

#include "platform/registry/RegistryHive.h"

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace plat {

struct RegWriteRecord {
    RegOp op = RegOp::Write;
    RegRoot root = RegRoot::CurrentUser;
    std::string key;  // as the caller spelled it
    std::string name; // empty for key operations
    RegType type = RegType::None;
    size_t size = 0;
    std::vector<uint8_t> data; // DWord: 4 bytes little-endian

    // "HKCU\<key>|<name>|DWord|4" for writes, "HKCU\<key>|<name>|delete" and
    // "HKCU\<key>|create" / "|delete" otherwise: one line of a golden fixture.
    std::string ToString() const;
};

const char* RegRootName(RegRoot root);  // "HKCU", "HKLM", "HKCR"
const char* RegTypeName(RegType type);  // "None", "DWord", "String", "Binary"

class MemoryRegistry : public HiveRegistry {
public:
    // Preloads bypass the read-only rule and are not logged.
    void Preload(RegRoot root, const std::string& key, const std::string& name, RegType type,
                 const std::vector<uint8_t>& data);
    void PreloadDWord(RegRoot root, const std::string& key, const std::string& name, uint32_t value);
    void PreloadString(RegRoot root, const std::string& key, const std::string& name, const std::string& value);
    void PreloadBinary(RegRoot root, const std::string& key, const std::string& name,
                       const std::vector<uint8_t>& value);
    void PreloadKey(RegRoot root, const std::string& key);

    // The raw bytes and type of a value (None when missing), whatever its type.
    RegType Peek(RegRoot root, const std::string& key, const std::string& name, std::vector<uint8_t>* data = nullptr);

    std::vector<RegWriteRecord> WriteLog();
    std::vector<std::string> WriteLogLines(); // ToString() of each record
    void ClearWriteLog();

    // Every later change of that value (names compare without case) fails
    // with WriteFailed and is not logged.
    void FailWritesTo(RegRoot root, const std::string& key, const std::string& name);
    void FailAllWrites(bool fail);
    void FailFlush(bool fail);
    int FlushCount();

    [[nodiscard]] RegResult Flush() override;

protected:
    bool AllowChangeLocked(RegOp op, RegRoot root, const std::string& key, const std::string& name) override;
    void ChangedLocked(RegOp op, RegRoot root, const std::string& key, const std::string& name, RegType type,
                       const std::string& data) override;

private:

    std::vector<RegWriteRecord> m_log;
    std::set<std::tuple<RegRoot, std::string, std::string>> m_failing; // folded key path and name
    bool m_failAll = false;
    bool m_failFlush = false;
    int m_flushes = 0;
};

} // namespace plat
