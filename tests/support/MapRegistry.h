/*
 * Keeps registry keys and their values in two ordered containers under lower-cased names, so that
 * code can read and write settings without a real store. Typed reads pass through one shared
 * template and typed writes through one shared method, which apply their checks in a fixed order.
 * A test seeds data with Set, runs the code, then looks at the outcome with Has, DWord, String and
 * the write counter.
 */
#pragma once
// A small in-memory registry for tests, with writes that can be made to fail
// under chosen keys. Keys and names compare without case, as the real store's do.
#include "platform/registry/Registry.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace testsupport {

class MapRegistry final : public plat::IRegistry {
public:
    using Value = std::variant<uint32_t, std::string, std::vector<uint8_t>>;

    // Writes (and deletes) under these keys fail with WriteFailed.
    std::set<std::string> failingWriteKeys;
    // Writes of these value names fail, under any key.
    std::set<std::string> failingWriteNames;
    // Counts the writes that succeeded through the interface; a Set called straight from a test, a
    // deletion or a refused write leaves it alone.
    int writes = 0;

    bool Has(const std::string& key, const std::string& name) const { return Find(key, name) != nullptr; }
    // A missing value and one of another type both give the marker, so a test that must tell them
    // apart asks Has or ValueType.
    uint32_t DWord(const std::string& key, const std::string& name) const
    {
        const Value* v = Find(key, name);
        return v && std::holds_alternative<uint32_t>(*v) ? std::get<uint32_t>(*v) : 0xDEADBEEF;
    }
    std::string String(const std::string& key, const std::string& name) const
    {
        const Value* v = Find(key, name);
        return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : "<missing>";
    }
    // Bypasses the root check and the failure sets, so values can be seeded under keys whose
    // writes are set to fail. The key comes into being with the value, and an existing value is
    // replaced even by one of another type.
    void Set(const std::string& key, const std::string& name, Value v)
    {
        m_keys.insert(Lower(key));
        m_values[{Lower(key), Lower(name)}] = std::move(v);
    }

    bool KeyExists(plat::RegRoot, const std::string& key) override { return m_keys.count(Lower(key)) > 0; }
    bool CreateKey(plat::RegRoot root, const std::string& key) override
    {
        if (root != plat::RegRoot::CurrentUser)
            return false;
        m_keys.insert(Lower(key));
        return true;
    }
    bool DeleteKey(plat::RegRoot, const std::string& key) override { return m_keys.erase(Lower(key)) > 0; }
    // Names come back lower-cased and sorted, not as they were written: after storing "Zoom" and
    // "Band" the result is "band", "zoom".
    std::vector<std::string> ValueNames(plat::RegRoot, const std::string& key) override
    {
        std::vector<std::string> out;
        for (const auto& [k, v] : m_values)
            if (k.first == Lower(key))
                out.push_back(k.second);
        return out;
    }
    plat::RegType ValueType(plat::RegRoot, const std::string& key, const std::string& name) override
    {
        const Value* v = Find(key, name);
        if (!v)
            return plat::RegType::None;
        // The index follows the order of the alternatives in Value, so reordering those would
        // change the types reported here.
        return v->index() == 0 ? plat::RegType::DWord : v->index() == 1 ? plat::RegType::String : plat::RegType::Binary;
    }
    plat::RegResult ReadDWord(plat::RegRoot, const std::string& key, const std::string& name, uint32_t& out) override
    {
        return Read(key, name, out);
    }
    plat::RegResult ReadString(plat::RegRoot, const std::string& key, const std::string& name,
                               std::string& out) override
    {
        return Read(key, name, out);
    }
    plat::RegResult ReadBinary(plat::RegRoot, const std::string& key, const std::string& name,
                               std::vector<uint8_t>& out, size_t maxBytes) override
    {
        // Reading into a local first leaves the caller's buffer untouched when the value is too
        // long; a value of exactly maxBytes is accepted.
        std::vector<uint8_t> v;
        const plat::RegResult r = Read(key, name, v);
        if (r != plat::RegResult::Ok)
            return r;
        if (v.size() > maxBytes)
            return plat::RegResult::TooLong;
        out = v;
        return r;
    }
    plat::RegResult WriteDWord(plat::RegRoot root, const std::string& key, const std::string& name,
                               uint32_t value) override
    {
        return Write(root, key, name, value);
    }
    plat::RegResult WriteString(plat::RegRoot root, const std::string& key, const std::string& name,
                                const std::string& value) override
    {
        return Write(root, key, name, value);
    }
    plat::RegResult WriteBinary(plat::RegRoot root, const std::string& key, const std::string& name,
                                const void* data, size_t size) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        return Write(root, key, name, std::vector<uint8_t>(p, p + size));
    }
    plat::RegResult DeleteValue(plat::RegRoot, const std::string& key, const std::string& name) override
    {
        if (WriteFails(key, name))
            return plat::RegResult::WriteFailed;
        return m_values.erase({Lower(key), Lower(name)}) ? plat::RegResult::Ok : plat::RegResult::Missing;
    }
    plat::RegResult Flush() override { return plat::RegResult::Ok; }

    static std::string Lower(std::string s)
    {
        // tolower is undefined for negative values, which a plain char above 127 can be, hence the
        // unsigned char.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    }

private:
    bool WriteFails(const std::string& key, const std::string& name) const
    {
        for (const auto& k : failingWriteKeys)
            if (Lower(k) == Lower(key))
                return true;
        return failingWriteNames.count(name) > 0;
    }
    const Value* Find(const std::string& key, const std::string& name) const
    {
        auto it = m_values.find({Lower(key), Lower(name)});
        return it == m_values.end() ? nullptr : &it->second;
    }
    // Tests the key, then the name, then the type, so the result tells which of them failed, and
    // sets out only on Ok. A string under an existing key read as uint32_t gives WrongType.
    template <class T> plat::RegResult Read(const std::string& key, const std::string& name, T& out) const
    {
        if (!m_keys.count(Lower(key)))
            return plat::RegResult::NoKey;
        const Value* v = Find(key, name);
        if (!v)
            return plat::RegResult::Missing;
        if (!std::holds_alternative<T>(*v))
            return plat::RegResult::WrongType;
        out = std::get<T>(*v);
        return plat::RegResult::Ok;
    }
    // A root other than the current user's gives ReadOnly before the failure sets are looked at. A
    // refused write changes neither the data nor the counter.
    plat::RegResult Write(plat::RegRoot root, const std::string& key, const std::string& name, Value v)
    {
        if (root != plat::RegRoot::CurrentUser)
            return plat::RegResult::ReadOnly;
        if (WriteFails(key, name))
            return plat::RegResult::WriteFailed;
        ++writes;
        Set(key, name, std::move(v));
        return plat::RegResult::Ok;
    }

    std::set<std::string> m_keys;
    std::map<std::pair<std::string, std::string>, Value> m_values;
};

} // namespace testsupport
