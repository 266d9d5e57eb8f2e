/*
 * Keeps a list of compressor states in memory and mirrors it to a small binary file. Loading runs
 * through an abstract byte source, so a file and a memory block share one parser: header first,
 * then entries, each checked before it joins the list. Storing changes the list and then writes
 * the whole file anew, while recalling either fills the caller's buffer or falls back to storing
 * what the caller passed. The list holds at most one entry per FourCC and none for uncompressed
 * video, and both the parser and StoreState keep to that.
 */
#include "core/CompConfig.h"

#include "core/Folders.h"
#include "platform/file/FileIo.h"
#include "platform/riff/RiffBytes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using plat::riff::AppendU16;
using plat::riff::AppendU32;
using plat::riff::FourCC;
using plat::riff::GetU32;

bool IsUncompressed(uint32_t fourCC)
{
    return fourCC == FourCC("DIB ") || fourCC == FourCC("dib ");
}

// Allows a difference of up to 0.000001, so a version that differs only by rounding still counts
// as equal.
bool SameFloat(float a, float b)
{
    const float d = b - a;
    return std::fabs(d) <= 0.000001f;
}

} // namespace

// What the parser needs of its input: read exactly n bytes or fail, and pass over n bytes or fail.
// After a failure the parser stops, so an implementation need not be able to resume.
class TCompConfig::Source {
public:
    virtual ~Source() = default;
    // True when all n bytes were read.
    virtual bool Read(void* out, size_t n) = 0;
    // True when n bytes were passed over inside the data.
    virtual bool Skip(uint32_t n) = 0;
};

namespace {

// Borrows the bytes, which must outlive it. m_pos never exceeds m_size, so the subtraction in the
// bounds checks cannot wrap around, however large n is.
class MemorySource : public TCompConfig::Source {
public:
    MemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Read(void* out, size_t n) override
    {
        if (n > m_size - m_pos)
            return false;
        std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    bool Skip(uint32_t n) override
    {
        if (n > m_size - m_pos) {
            m_pos = m_size;
            return false;
        }
        m_pos += n;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Borrows the open file; LoadFromPath closes it.
class FileSource : public TCompConfig::Source {
public:
    explicit FileSource(std::FILE* f) : m_f(f) {}
    bool Read(void* out, size_t n) override { return n == 0 || std::fread(out, 1, n, m_f) == n; }
    bool Skip(uint32_t n) override
    {
        // Skipping by reading keeps to the end of the file whatever n says.
        uint8_t buf[4096];
        // Passing over 10000 bytes takes reads of 4096, 4096 and 1808.
        while (n > 0) {
            const size_t step = std::min<size_t>(n, sizeof buf);
            if (std::fread(buf, 1, step, m_f) != step)
                return false;
            n -= uint32_t(step);
        }
        return true;
    }

private:
    std::FILE* m_f;
};

} // namespace

// Without an old folder m_oldPath stays empty, which LoadFromFile takes as nothing to fall back
// on.
TCompConfig::TCompConfig(std::string folder, std::string oldFolder)
{
    m_path = WithTrailingSlash(std::move(folder)) + kFileName;
    if (!oldFolder.empty())
        m_oldPath = WithTrailingSlash(std::move(oldFolder)) + kFileName;
}

TCompConfig::~TCompConfig()
{
    Clear();
}

void TCompConfig::Clear()
{
    while (!m_entries.empty())
        m_entries.pop_back();
}

// The pointer goes into the vector and is valid only until an entry is added or removed.
TCompConfig::Entry* TCompConfig::Find(uint32_t fourCC)
{
    for (Entry& e : m_entries)
        if (e.FourCC == fourCC)
            return &e;
    return nullptr;
}

// Six bytes: the magic, low byte first (0x67, 0x55), then the bits of the version float,
// 0x3F800000 for 1.0. The version is kept even when the magic does not match.
bool TCompConfig::ReadHeader(Source& in)
{
    uint8_t head[6];
    if (!in.Read(head, sizeof head))
        return false;
    const uint16_t magic = uint16_t(head[0] | head[1] << 8);
    const uint32_t bits = GetU32(head + 2);
    std::memcpy(&m_version, &bits, sizeof m_version);
    return magic == kMagic;
}

// The count is only an upper limit for the loop and reserves no memory, so an overlarge one ends
// at the first short read. Entries taken before that point stay in the list.
void TCompConfig::ReadEntries(Source& in)
{
    uint8_t word[4];
    if (!in.Read(word, 4))
        return;
    const uint32_t count = GetU32(word);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t head[8];
        if (!in.Read(head, sizeof head))
            return;
        Entry e;
        e.FourCC = GetU32(head);
        e.Size = GetU32(head + 4);
        // A size of 10000 is taken; 0 and 10001 are passed over. An entry there is no memory for
        // is passed over too, so the entries behind it can still be read.
        bool take = e.Size >= 1 && e.Size <= kMaxLoadedEntryBytes;
        if (take) {
            try {
                e.Data.resize(e.Size);
            } catch (const std::bad_alloc&) {
                take = false;
            }
        }
        if (!take) {
            if (!in.Skip(e.Size))
                return;
            continue;
        }
        if (!in.Read(e.Data.data(), e.Size))
            return; // a short entry at the end is dropped
        // A foreign file may break the store's rules: no uncompressed entry,
        // one entry per compressor (the first, as lookups would find).
        if (IsUncompressed(e.FourCC) || Find(e.FourCC))
            continue;
        m_entries.push_back(std::move(e));
    }
}

// Takes its own version and older ones: 0.9 is read, 1.5 refused. It adds to the list, so the
// callers clear it first.
bool TCompConfig::Load(Source& in)
{
    if (!ReadHeader(in))
        return false;
    if (!SameFloat(m_version, kVersion) && m_version > kVersion)
        return false;
    ReadEntries(in);
    return true;
}

bool TCompConfig::LoadFromPath(const std::string& path, bool& missing)
{
    Clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // Only a file that does not exist counts as missing. One that exists but cannot be opened does
    // not, and so LoadFromFile does not replace it with the old copy.
    missing = !f && errno == ENOENT;
    if (!f)
        return false;
    FileSource in(f);
    const bool ok = Load(in);
    std::fclose(f);
    return ok;
}

bool TCompConfig::LoadFromFile()
{
    bool missing = false;
    if (LoadFromPath(m_path, missing))
        return true;
    if (!missing || m_oldPath.empty() || m_oldPath == m_path)
        return false;
    if (!LoadFromPath(m_oldPath, missing))
        return false;
    // Taken over: the next start reads the own copy. The old file stays (its
    // folder is the program's); a failed write tries again at the next load.
    (void)SaveToFile();
    return true;
}

bool TCompConfig::LoadFromBytes(const uint8_t* data, size_t size)
{
    Clear();
    // Null data becomes an empty source, whose header read fails.
    MemorySource in(data, data ? size : 0);
    return Load(in);
}

void TCompConfig::WriteHeader(std::vector<uint8_t>& out)
{
    AppendU16(out, kMagic);
    m_version = kVersion;
    uint32_t bits = 0;
    std::memcpy(&bits, &m_version, sizeof bits);
    AppendU32(out, bits);
}

// Must match ReadEntries field by field. A store with one 3-byte entry gives 6 + 4 + 8 + 3 = 21
// bytes with the header.
void TCompConfig::WriteEntries(std::vector<uint8_t>& out) const
{
    AppendU32(out, uint32_t(m_entries.size()));
    for (const Entry& e : m_entries) {
        AppendU32(out, e.FourCC);
        AppendU32(out, e.Size);
        out.insert(out.end(), e.Data.begin(), e.Data.end());
    }
}

std::vector<uint8_t> TCompConfig::SaveToBytes()
{
    std::vector<uint8_t> out;
    WriteHeader(out);
    WriteEntries(out);
    return out;
}

bool TCompConfig::SaveToFile()
{
    std::vector<uint8_t> bytes;
    try {
        bytes = SaveToBytes();
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Replaced atomically: a failed save leaves the previous file whole. The
    // folder is the user's configuration folder, which may not exist yet.
    const size_t slash = m_path.rfind('/');
    // A path with no slash, or with only the leading one, has no folder to create.
    if (slash != std::string::npos && slash > 0 && !CreateDirTree(m_path.substr(0, slash)))
        return false;
    return plat::file::ReplaceFile(m_path, bytes.data(), bytes.size(), 0644).Ok();
}

TCompConfig::StoreResult TCompConfig::StoreState(uint32_t fourCC, uint32_t size, const void* buffer)
{
    if (IsUncompressed(fourCC))
        return StoreResult::Done;
    // The load passes over larger entries: writing one would lose it at the
    // next start while the program said it was kept.
    if (buffer && size > kMaxLoadedEntryBytes)
        return StoreResult::TooLarge;
    Entry* target = Find(fourCC);
    // An entry of another size is removed and added anew at the end; one of the same size is
    // overwritten in place below. The pointer is reset because erasing invalidates it.
    if (target && (target->Size != size || !buffer)) {
        m_entries.erase(m_entries.begin() + (target - m_entries.data()));
        target = nullptr;
    }
    if (size == 0 || !buffer)
        return SaveToFile() ? StoreResult::Done : StoreResult::NotWritten;
    if (!target) {
        try {
            // Filled completely before it is added, so running out of memory here leaves no
            // half-made entry in the list.
            Entry e;
            e.FourCC = fourCC;
            e.Size = size;
            e.Data.resize(size);
            m_entries.push_back(std::move(e));
        } catch (const std::bad_alloc&) {
            return StoreResult::NoMemory;
        }
        target = &m_entries.back();
    }
    std::memcpy(target->Data.data(), buffer, size);
    return SaveToFile() ? StoreResult::Done : StoreResult::NotWritten;
}

// The buffer is input and output. If 40 bytes are remembered and the caller passes 40, they are
// overwritten with the remembered ones; if it passes 44, its own 44 replace the entry. A null
// buffer goes to StoreState as well, which forgets the entry.
TCompConfig::StoreResult TCompConfig::RecallState(uint32_t fourCC, uint32_t size, void* buffer)
{
    if (IsUncompressed(fourCC))
        return StoreResult::Done;
    if (Entry* e = Find(fourCC); e && e->Size == size && buffer) {
        std::memcpy(buffer, e->Data.data(), size);
        return StoreResult::Done;
    }
    return StoreState(fourCC, size, buffer);
}

// The pointer is valid only until the list next changes.
const TCompConfig::Entry* TCompConfig::Remembered(uint32_t fourCC) const
{
    for (const Entry& e : m_entries)
        if (e.FourCC == fourCC)
            return &e;
    return nullptr;
}
