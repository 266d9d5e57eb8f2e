/*
 * Keeps each registry root as a tree of keys under case-folded names and applies one set of type,
 * size and read-only rules to it. Public calls lock m_mutex, get the tree from Loaded, which fills
 * a root on first use, and walk it by the split key path. The typed writes meet in Write; a change
 * is checked by AllowChangeLocked, applied, marked dirty and then reported through ChangedLocked.
 * Loaded, FindValue and the hooks run with the mutex already held and must not call the public
 * methods, since std::mutex is not recursive.
 */
#include "platform/registry/RegistryHive.h"

namespace plat {

// Folds only A to Z, so bytes of multi-byte characters pass unchanged and the result does not
// depend on the locale.
std::string FoldRegName(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return folded;
}

std::vector<std::string> SplitRegKey(const std::string& key)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // For "A\B\" (4 characters) start goes 0, 2, 4, 5: the pass at 4 finds an empty component and
    // drops it, and 5 ends the loop.
    while (start <= key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string::npos)
            end = key.size();
        if (end > start)
            parts.push_back(key.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Shifting makes the order independent of the host: 0x12345678 is stored as 78 56 34 12.
std::string DWordBytes(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

RegistryHive::RegistryHive() : m_root(std::make_unique<RegKey>()) {}

// An empty path yields the root itself, so callers get null only for a key that is really missing.
RegKey* RegistryHive::Find(const std::vector<std::string>& path)
{
    RegKey* key = m_root.get();
    for (const std::string& part : path) {
        auto it = key->subkeys.find(FoldRegName(part));
        if (it == key->subkeys.end())
            return nullptr;
        key = it->second.get();
    }
    return key;
}

RegKey& RegistryHive::FindOrCreate(const std::vector<std::string>& path)
{
    RegKey* key = m_root.get();
    for (const std::string& part : path) {
        // operator[] adds a null pointer for an unseen name, which is how a new key is told from
        // an existing one; an existing key keeps its first spelling.
        std::unique_ptr<RegKey>& child = key->subkeys[FoldRegName(part)];
        if (!child) {
            child = std::make_unique<RegKey>();
            child->name = part;
        }
        key = child.get();
    }
    return *key;
}

bool RegistryHive::Delete(const std::vector<std::string>& path)
{
    if (path.empty())
        return false;
    std::vector<std::string> parentPath(path.begin(), path.end() - 1);
    RegKey* parent = Find(parentPath);
    // Erasing the entry frees the key with its whole subtree, so pointers into it are invalid
    // afterwards.
    return parent && parent->subkeys.erase(FoldRegName(path.back())) > 0;
}

void RegistryHive::Clear()
{
    m_root = std::make_unique<RegKey>();
}

void RegistryHive::SetValue(RegKey& key, const std::string& name, RegType type, std::string data)
{
    RegValue& value = key.values[FoldRegName(name)];
    // Only an entry just inserted has type None here, so overwriting a typed value keeps the name
    // as first spelled.
    if (value.type == RegType::None)
        value.name = name;
    value.type = type;
    value.data = std::move(data);
}

// Returns the hive without triggering a load, unlike Loaded.
RegistryHive& HiveRegistry::HiveLocked(RegRoot root)
{
    return m_hives[Index(root)];
}

RegistryHive& HiveRegistry::Loaded(RegRoot root)
{
    if (!m_loaded[Index(root)]) {
        // Set before the load, so each root is loaded at most once, even if LoadLocked throws.
        m_loaded[Index(root)] = true;
        LoadLocked(root);
    }
    return m_hives[Index(root)];
}

bool HiveRegistry::KeyExists(RegRoot root, const std::string& key)
{
    std::lock_guard lock(m_mutex);
    return Loaded(root).Find(SplitRegKey(key)) != nullptr;
}

bool HiveRegistry::CreateKey(RegRoot root, const std::string& key)
{
    std::lock_guard lock(m_mutex);
    RegistryHive& hive = Loaded(root);
    if (!WritableLocked(root))
        return false;
    const std::vector<std::string> path = SplitRegKey(key);
    // An existing key counts as success, but nothing is marked dirty and neither hook is called.
    if (hive.Find(path))
        return true;
    if (!AllowChangeLocked(RegOp::CreateKey, root, key, {}))
        return false;
    hive.FindOrCreate(path);
    SetDirtyLocked(root, true);
    ChangedLocked(RegOp::CreateKey, root, key, {}, RegType::None, {});
    return true;
}

bool HiveRegistry::DeleteKey(RegRoot root, const std::string& key)
{
    std::lock_guard lock(m_mutex);
    RegistryHive& hive = Loaded(root);
    // The hook is asked before the key is known to exist, so it may see deletions that then change
    // nothing; ChangedLocked sees only real ones.
    if (!WritableLocked(root) || !AllowChangeLocked(RegOp::DeleteKey, root, key, {}))
        return false;
    if (!hive.Delete(SplitRegKey(key)))
        return false;
    SetDirtyLocked(root, true);
    ChangedLocked(RegOp::DeleteKey, root, key, {}, RegType::None, {});
    return true;
}

std::vector<std::string> HiveRegistry::ValueNames(RegRoot root, const std::string& key)
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    if (RegKey* k = Loaded(root).Find(SplitRegKey(key)))
        for (const auto& [folded, value] : k->values)
            names.push_back(value.name);
    return names;
}

RegType HiveRegistry::ValueType(RegRoot root, const std::string& key, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    RegResult why;
    const RegValue* value = FindValue(root, key, name, why);
    return value ? value->type : RegType::None;
}

// The returned pointer leads into the tree and is good only while the mutex stays held; callers
// copy what they need before returning. `why` is set on every path.
const RegValue* HiveRegistry::FindValue(RegRoot root, const std::string& key, const std::string& name, RegResult& why)
{
    RegKey* k = Loaded(root).Find(SplitRegKey(key));
    if (!k) {
        why = RegResult::NoKey;
        return nullptr;
    }
    auto it = k->values.find(FoldRegName(name));
    if (it == k->values.end()) {
        why = RegResult::Missing;
        return nullptr;
    }
    why = RegResult::Ok;
    return &it->second;
}

RegResult HiveRegistry::ReadDWord(RegRoot root, const std::string& key, const std::string& name, uint32_t& out)
{
    std::lock_guard lock(m_mutex);
    RegResult why;
    const RegValue* value = FindValue(root, key, name, why);
    if (!value)
        return why;
    // The length test guards the fixed four-byte loop below.
    if (value->type != RegType::DWord || value->data.size() != 4)
        return RegResult::WrongType;
    uint32_t v = 0;
    // Starts at the most significant byte: 78 56 34 12 builds 0x12, 0x1234, 0x123456, 0x12345678.
    // The uint8_t cast stops a negative char from spreading its sign bits.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(value->data[size_t(i)]);
    out = v;
    return RegResult::Ok;
}

RegResult HiveRegistry::ReadString(RegRoot root, const std::string& key, const std::string& name, std::string& out)
{
    std::lock_guard lock(m_mutex);
    RegResult why;
    const RegValue* value = FindValue(root, key, name, why);
    if (!value)
        return why;
    if (value->type != RegType::String)
        return RegResult::WrongType;
    out = value->data;
    return RegResult::Ok;
}

RegResult HiveRegistry::ReadBinary(RegRoot root, const std::string& key, const std::string& name,
                                   std::vector<uint8_t>& out, size_t maxBytes)
{
    std::lock_guard lock(m_mutex);
    RegResult why;
    const RegValue* value = FindValue(root, key, name, why);
    if (!value)
        return why;
    if (value->type != RegType::Binary)
        return RegResult::WrongType;
    if (value->data.size() > maxBytes)
        return RegResult::TooLong;
    out.assign(value->data.begin(), value->data.end());
    return RegResult::Ok;
}

RegResult HiveRegistry::Write(RegRoot root, const std::string& key, const std::string& name, RegType type,
                              std::string data)
{
    std::lock_guard lock(m_mutex);
    RegistryHive& hive = Loaded(root);
    if (!WritableLocked(root))
        return RegResult::ReadOnly;
    // Checked before FindOrCreate, so a refused write leaves no empty key behind. A value of
    // exactly kMaxValueBytes still passes.
    if (data.size() > kMaxValueBytes || !AllowChangeLocked(RegOp::Write, root, key, name))
        return RegResult::WriteFailed;
    // Passes a copy of data, because ChangedLocked needs the bytes afterwards.
    RegistryHive::SetValue(hive.FindOrCreate(SplitRegKey(key)), name, type, data);
    SetDirtyLocked(root, true);
    ChangedLocked(RegOp::Write, root, key, name, type, data);
    return RegResult::Ok;
}

RegResult HiveRegistry::WriteDWord(RegRoot root, const std::string& key, const std::string& name, uint32_t value)
{
    return Write(root, key, name, RegType::DWord, DWordBytes(value));
}

RegResult HiveRegistry::WriteString(RegRoot root, const std::string& key, const std::string& name,
                                    const std::string& value)
{
    return Write(root, key, name, RegType::String, value);
}

RegResult HiveRegistry::WriteBinary(RegRoot root, const std::string& key, const std::string& name, const void* data,
                                    size_t size)
{
    // A null pointer is accepted with size 0 and stores an empty binary value.
    if (size > 0 && !data)
        return RegResult::WriteFailed;
    std::string bytes;
    if (size > 0)
        bytes.assign(static_cast<const char*>(data), size);
    return Write(root, key, name, RegType::Binary, std::move(bytes));
}

RegResult HiveRegistry::DeleteValue(RegRoot root, const std::string& key, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    RegistryHive& hive = Loaded(root);
    if (!WritableLocked(root))
        return RegResult::ReadOnly;
    RegKey* k = hive.Find(SplitRegKey(key));
    if (!k)
        return RegResult::NoKey;
    auto it = k->values.find(FoldRegName(name));
    if (it == k->values.end())
        return RegResult::Missing;
    // Asked only once the value is known to exist. The hook must leave this hive alone, since `k`
    // and `it` are used after it returns.
    if (!AllowChangeLocked(RegOp::DeleteValue, root, key, name))
        return RegResult::WriteFailed;
    k->values.erase(it);
    SetDirtyLocked(root, true);
    ChangedLocked(RegOp::DeleteValue, root, key, name, RegType::None, {});
    return RegResult::Ok;
}

} // namespace plat
