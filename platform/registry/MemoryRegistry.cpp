/*
 * A registry held in memory that logs changes and can be told to refuse them. The preload calls
 * put data straight into a hive, past both the refusal check and the log, so the log shows only
 * what came in as a change. AllowChangeLocked decides from the failure switches whether a change
 * may go ahead, and ChangedLocked appends a record of it. Public calls take m_mutex, while the two
 * Locked methods expect it to be held.
 */
#include "platform/registry/MemoryRegistry.h"

namespace plat {

namespace {

// FailWritesTo and AllowChangeLocked both pass their keys through here, so differently spelled
// forms of one key compare equal.
std::string FoldedPath(const std::string& key)
{
    std::string path;
    for (const std::string& part : SplitRegKey(key)) {
        if (!path.empty())
            path += '\\';
        path += FoldRegName(part);
    }
    return path;
}

} // namespace

const char* RegRootName(RegRoot root)
{
    switch (root) {
    case RegRoot::CurrentUser:
        return "HKCU";
    case RegRoot::LocalMachine:
        return "HKLM";
    case RegRoot::ClassesRoot:
        return "HKCR";
    }
    return "?";
}

const char* RegTypeName(RegType type)
{
    switch (type) {
    case RegType::None:
        return "None";
    case RegType::DWord:
        return "DWord";
    case RegType::String:
        return "String";
    case RegType::Binary:
        return "Binary";
    }
    return "?";
}

// One line per change, with the key as the caller spelled it: a 4-byte DWord named n under key A
// gives HKCU\A|n|DWord|4, and deleting it gives HKCU\A|n|delete. The data bytes are not shown,
// only their count.
std::string RegWriteRecord::ToString() const
{
    std::string line = std::string(RegRootName(root)) + "\\" + key;
    switch (op) {
    case RegOp::Write:
        return line + "|" + name + "|" + RegTypeName(type) + "|" + std::to_string(size);
    case RegOp::DeleteValue:
        return line + "|" + name + "|delete";
    case RegOp::CreateKey:
        return line + "|create";
    case RegOp::DeleteKey:
        return line + "|delete";
    }
    return line;
}

// Creates the missing keys on the way. The string is only a byte container here, so zero bytes in
// `data` survive.
void MemoryRegistry::Preload(RegRoot root, const std::string& key, const std::string& name, RegType type,
                             const std::vector<uint8_t>& data)
{
    std::lock_guard lock(m_mutex);
    RegistryHive::SetValue(HiveLocked(root).FindOrCreate(SplitRegKey(key)), name, type,
                           std::string(data.begin(), data.end()));
}

void MemoryRegistry::PreloadDWord(RegRoot root, const std::string& key, const std::string& name, uint32_t value)
{
    // Goes through DWordBytes so that the value has the same byte form as other code using that
    // helper expects.
    const std::string bytes = DWordBytes(value);
    Preload(root, key, name, RegType::DWord, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void MemoryRegistry::PreloadString(RegRoot root, const std::string& key, const std::string& name,
                                   const std::string& value)
{
    // The bytes are taken as they are, with no terminator added.
    Preload(root, key, name, RegType::String, std::vector<uint8_t>(value.begin(), value.end()));
}

void MemoryRegistry::PreloadBinary(RegRoot root, const std::string& key, const std::string& name,
                                   const std::vector<uint8_t>& value)
{
    Preload(root, key, name, RegType::Binary, value);
}

// Makes the key without any value; a key that is already there keeps its values.
void MemoryRegistry::PreloadKey(RegRoot root, const std::string& key)
{
    std::lock_guard lock(m_mutex);
    HiveLocked(root).FindOrCreate(SplitRegKey(key));
}

// None stands for a missing key, a missing value and a value stored with type None alike. `data`
// is left untouched when nothing is found, so callers should check the type first.
RegType MemoryRegistry::Peek(RegRoot root, const std::string& key, const std::string& name,
                             std::vector<uint8_t>* data)
{
    std::lock_guard lock(m_mutex);
    RegKey* k = HiveLocked(root).Find(SplitRegKey(key));
    if (!k)
        return RegType::None;
    // Values are filed under their folded names, so the lookup must fold too.
    auto it = k->values.find(FoldRegName(name));
    if (it == k->values.end())
        return RegType::None;
    if (data)
        data->assign(it->second.data.begin(), it->second.data.end());
    return it->second.type;
}

// Returns a copy, which stays valid while other threads go on adding records.
std::vector<RegWriteRecord> MemoryRegistry::WriteLog()
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

std::vector<std::string> MemoryRegistry::WriteLogLines()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> lines;
    lines.reserve(m_log.size());
    for (const RegWriteRecord& record : m_log)
        lines.push_back(record.ToString());
    return lines;
}

void MemoryRegistry::ClearWriteLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

void MemoryRegistry::FailWritesTo(RegRoot root, const std::string& key, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    // Blocks this one value, not the whole key. Naming the same value twice, in whatever spelling,
    // adds a single entry.
    m_failing.emplace(root, FoldedPath(key), FoldRegName(name));
}

void MemoryRegistry::FailAllWrites(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failAll = fail;
}

void MemoryRegistry::FailFlush(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failFlush = fail;
}

int MemoryRegistry::FlushCount()
{
    std::lock_guard lock(m_mutex);
    return m_flushes;
}

// Failed attempts are counted as well. A failure leaves the dirty mark alone, so the changes still
// count as unsaved; success clears it for the current user's root only.
RegResult MemoryRegistry::Flush()
{
    std::lock_guard lock(m_mutex);
    ++m_flushes;
    if (m_failFlush)
        return RegResult::WriteFailed;
    SetDirtyLocked(RegRoot::CurrentUser, false);
    return RegResult::Ok;
}

// The operation plays no part: a value named in FailWritesTo refuses deletion just as it refuses
// writing. FailAllWrites overrides the list in every root.
bool MemoryRegistry::AllowChangeLocked(RegOp op, RegRoot root, const std::string& key, const std::string& name)
{
    (void)op;
    return !m_failAll && m_failing.count({root, FoldedPath(key), FoldRegName(name)}) == 0;
}

// The record owns copies of the names and bytes, so it keeps showing this change after the value
// is overwritten or deleted. Records stay in call order until ClearWriteLog.
void MemoryRegistry::ChangedLocked(RegOp op, RegRoot root, const std::string& key, const std::string& name,
                                   RegType type, const std::string& data)
{
    RegWriteRecord record;
    record.op = op;
    record.root = root;
    record.key = key;
    record.name = name;
    record.type = type;
    record.size = data.size();
    record.data.assign(data.begin(), data.end());
    m_log.push_back(std::move(record));
}

} // namespace plat
