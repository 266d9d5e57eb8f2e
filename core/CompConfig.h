#pragma once
// TCompConfig: the state block of each video compressor (by its handler
// FourCC), so every compressor keeps its own configuration across runs and
// across switches. Kept as a list in memory and in "CompConfig.dat" beside
// the user's settings store, which every change rewrites (atomically: a crash
// leaves the old file or the new one). The program folder, where the file
// used to be, may be read-only once installed: a file found there is taken
// over when the user's own one does not exist yet.
//
// The options window owns the one store; user-interface thread only.
//
// File, little-endian: u16 magic 21863, f32 version 1.0, u32 count, then per
// entry u32 FourCC, u32 size, size bytes. Loading takes entries of 1 to 10000
// bytes and passes over the others; it never reads past the end of the file.
// Storing refuses a state the load would pass over, so what is written is
// always read back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TCompConfig {
public:
    struct Entry {
        uint32_t FourCC = 0;
        uint32_t Size = 0;
        std::vector<uint8_t> Data; // Size bytes
    };

    static constexpr const char* kFileName = "CompConfig.dat";
    static constexpr uint16_t kMagic = 21863;
    static constexpr float kVersion = 1.0f;
    static constexpr uint32_t kMaxLoadedEntryBytes = 10000;

    enum class StoreResult {
        Done,       // remembered (or forgotten) and the file rewritten
        TooLarge,   // above kMaxLoadedEntryBytes: nothing changed
        NoMemory,   // nothing changed
        NotWritten, // changed in memory; the file could not be rewritten
    };

    // folder: where the file lives (made when missing); oldFolder: where an
    // earlier version kept it, read when `folder` holds none. '/' is added
    // to either when missing.
    explicit TCompConfig(std::string folder, std::string oldFolder = {});
    ~TCompConfig();
    TCompConfig(const TCompConfig&) = delete;
    TCompConfig& operator=(const TCompConfig&) = delete;

    void Clear();
    // True when the file was read (a foreign or newer file gives false and an
    // empty store). Without a file of its own, the old folder's is read and
    // written to the own place, so it is read from there only once.
    [[nodiscard]] bool LoadFromFile();
    // True when the file was written (replaced whole; a failure keeps the old one).
    [[nodiscard]] bool SaveToFile();
    // Remembers size bytes at buffer for that compressor and rewrites the file;
    // size 0 or no buffer forgets it. Nothing for "DIB " and "dib " (Done).
    [[nodiscard]] StoreResult StoreState(uint32_t fourCC, uint32_t size, const void* buffer);
    // Copies the remembered state into buffer when one of exactly size bytes
    // exists (Done); otherwise remembers the caller's state as StoreState does.
    [[nodiscard]] StoreResult RecallState(uint32_t fourCC, uint32_t size, void* buffer);
    // The remembered state of that compressor, null when there is none.
    const Entry* Remembered(uint32_t fourCC) const;

    // The same parse as LoadFromFile, over bytes in memory.
    [[nodiscard]] bool LoadFromBytes(const uint8_t* data, size_t size);
    // The file's bytes for the current list; sets the version to 1.0.
    std::vector<uint8_t> SaveToBytes();

    float Version() const { return m_version; }
    const std::vector<Entry>& Entries() const { return m_entries; }
    const std::string& FilePath() const { return m_path; }

    class Source; // a byte source the reader walks

private:
    [[nodiscard]] bool ReadHeader(Source& in);
    void ReadEntries(Source& in);
    void WriteHeader(std::vector<uint8_t>& out);
    void WriteEntries(std::vector<uint8_t>& out) const;
    [[nodiscard]] bool Load(Source& in);
    // missing: set when there is no file at `path`.
    [[nodiscard]] bool LoadFromPath(const std::string& path, bool& missing);
    Entry* Find(uint32_t fourCC);

    std::string m_path;
    std::string m_oldPath; // empty: nothing to take over
    float m_version = 0.0f;
    std::vector<Entry> m_entries;
};
