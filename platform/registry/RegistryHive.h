#pragma once
// The typed tree both registry backends keep in memory, and the base class
// that applies the value rules (types, limits, read-only roots) once for both.

#include "platform/registry/Registry.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

// Key and value names compare without ASCII case; the first spelling stays.
std::string FoldRegName(const std::string& name);
// "Software\\Velmora\\Orvanta\\" -> {"Software", "Velmora", "Orvanta"}:
// empty components (leading, trailing or doubled '\') are dropped.
std::vector<std::string> SplitRegKey(const std::string& key);

struct RegValue {
    std::string name;
    RegType type = RegType::None;
    std::string data; // DWord: 4 bytes little-endian
};

struct RegKey {
    std::string name;
    std::map<std::string, RegValue> values;               // by folded name
    std::map<std::string, std::unique_ptr<RegKey>> subkeys; // by folded name
};

// One root's tree. Not locked: the owning registry holds its mutex.
class RegistryHive {
public:
    RegistryHive();

    RegKey& Root() { return *m_root; }
    const RegKey& Root() const { return *m_root; }
    RegKey* Find(const std::vector<std::string>& path);
    RegKey& FindOrCreate(const std::vector<std::string>& path);
    // False for the root itself or a missing key.
    [[nodiscard]] bool Delete(const std::vector<std::string>& path);
    void Clear();

    static void SetValue(RegKey& key, const std::string& name, RegType type, std::string data);

private:
    std::unique_ptr<RegKey> m_root;
};

std::string DWordBytes(uint32_t value);

enum class RegOp { Write, DeleteValue, CreateKey, DeleteKey };

// IRegistry over three hives behind one mutex. Derived classes load hives on
// first use, persist them, and may watch or refuse writes.
class HiveRegistry : public IRegistry {
public:
    bool KeyExists(RegRoot root, const std::string& key) override;
    [[nodiscard]] bool CreateKey(RegRoot root, const std::string& key) override;
    [[nodiscard]] bool DeleteKey(RegRoot root, const std::string& key) override;
    std::vector<std::string> ValueNames(RegRoot root, const std::string& key) override;
    RegType ValueType(RegRoot root, const std::string& key, const std::string& name) override;

    [[nodiscard]] RegResult ReadDWord(RegRoot root, const std::string& key, const std::string& name, uint32_t& out) override;
    [[nodiscard]] RegResult ReadString(RegRoot root, const std::string& key, const std::string& name, std::string& out) override;
    [[nodiscard]] RegResult ReadBinary(RegRoot root, const std::string& key, const std::string& name, std::vector<uint8_t>& out,
                         size_t maxBytes) override;

    [[nodiscard]] RegResult WriteDWord(RegRoot root, const std::string& key, const std::string& name, uint32_t value) override;
    [[nodiscard]] RegResult WriteString(RegRoot root, const std::string& key, const std::string& name,
                          const std::string& value) override;
    [[nodiscard]] RegResult WriteBinary(RegRoot root, const std::string& key, const std::string& name, const void* data,
                          size_t size) override;
    [[nodiscard]] RegResult DeleteValue(RegRoot root, const std::string& key, const std::string& name) override;

    // Values larger than this are refused (WriteFailed): the store stays loadable.
    static constexpr size_t kMaxValueBytes = 4u << 20;

protected:
    // Called with m_mutex held.
    virtual void LoadLocked(RegRoot root) { (void)root; }
    virtual bool WritableLocked(RegRoot root) const { return root == RegRoot::CurrentUser; }
    // A change about to be made to a writable root; false refuses it (WriteFailed).
    // Key operations pass an empty name.
    virtual bool AllowChangeLocked(RegOp op, RegRoot root, const std::string& key, const std::string& name)
    {
        (void)op, (void)root, (void)key, (void)name;
        return true;
    }
    // A change that was made; type and data only for writes.
    virtual void ChangedLocked(RegOp op, RegRoot root, const std::string& key, const std::string& name, RegType type,
                               const std::string& data)
    {
        (void)op, (void)root, (void)key, (void)name, (void)type, (void)data;
    }

    RegistryHive& HiveLocked(RegRoot root);
    bool DirtyLocked(RegRoot root) const { return m_dirty[Index(root)]; }
    void SetDirtyLocked(RegRoot root, bool dirty) { m_dirty[Index(root)] = dirty; }
    static size_t Index(RegRoot root) { return static_cast<size_t>(root); }

    std::mutex m_mutex;

private:
    RegistryHive& Loaded(RegRoot root);
    const RegValue* FindValue(RegRoot root, const std::string& key, const std::string& name, RegResult& why);
    [[nodiscard]] RegResult Write(RegRoot root, const std::string& key, const std::string& name, RegType type, std::string data);

    std::array<RegistryHive, 3> m_hives;
    std::array<bool, 3> m_loaded{};
    std::array<bool, 3> m_dirty{};
};

} // namespace plat
