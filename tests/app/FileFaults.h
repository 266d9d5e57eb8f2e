#pragma once
// What the write-fault tests of the shipped program share: a small file
// system of its own to fill, a file's size, and ffmpeg's word on a file.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace apptest {

inline uint64_t FileBytes(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// ffmpeg's word on decoding the whole file: empty when it decodes without
// one; `decoder` forces the video decoder ("" for ffmpeg's choice).
inline std::string DecodeErrors(const std::string& file, const std::string& decoder = "")
{
    std::vector<std::string> argv{"ffmpeg", "-v", "error"};
    if (!decoder.empty())
        argv.insert(argv.end(), {"-c:v", decoder});
    argv.insert(argv.end(), {"-i", file, "-f", "null", "-"});
    const testsupport::ProcessResult r = testsupport::RunProgram(argv);
    return r.exitCode == 0 ? r.err : "exit " + std::to_string(r.exitCode) + ": " + r.err;
}

// ffmpeg decodes the whole file without a word of error.
inline void ExpectDecodes(const std::string& file, const std::string& decoder = "")
{
    EXPECT_EQ(DecodeErrors(file, decoder), "") << file;
}

// An AVI compressor record (the AviCompressOptions setting) choosing the
// system's MJPG.
inline std::vector<uint8_t> MjpgOptions()
{
    std::vector<uint8_t> record(44, 0);
    std::memcpy(record.data(), "vids", 4);
    std::memcpy(record.data() + 4, "MJPG", 4);
    const uint32_t quality = 7500;
    std::memcpy(record.data() + 12, &quality, 4);
    return record;
}

// A 129-byte wave-format block (the settings' wave formats): PCM, stereo,
// 16 bits at `rate`.
inline std::vector<uint8_t> PcmBlock(uint32_t rate)
{
    std::vector<uint8_t> b(129, 0);
    const uint16_t tag = 1, channels = 2, align = 4, bits = 16;
    const uint32_t bytes = rate * 4;
    std::memcpy(&b[0], &tag, 2);
    std::memcpy(&b[2], &channels, 2);
    std::memcpy(&b[4], &rate, 4);
    std::memcpy(&b[8], &bytes, 4);
    std::memcpy(&b[12], &align, 2);
    std::memcpy(&b[14], &bits, 2);
    return b;
}

// A small file system of its own (a tmpfs) as a save folder. Mounting needs
// root; Mounted() says whether it is there.
class SmallDisk {
public:
    SmallDisk(const std::string& where, int megabytes) : m_where(where)
    {
        std::filesystem::create_directories(where);
        const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0777";
        m_mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_where.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    uint64_t FreeBytes() const
    {
        struct statvfs s {};
        return ::statvfs(m_where.c_str(), &s) == 0 ? uint64_t(s.f_bavail) * s.f_frsize : 0;
    }
    // Fills all but about `leave` bytes with a file of its own ("filler").
    void Fill(uint64_t leave)
    {
        std::ofstream filler(m_where + "/filler", std::ios::binary);
        const std::string block(1 << 20, 'x');
        while (FreeBytes() > leave + block.size())
            filler.write(block.data(), std::streamsize(block.size()));
        filler.flush();
    }
    void Empty() { std::filesystem::remove(m_where + "/filler"); }

private:
    std::string m_where;
    bool m_mounted = false;
};

} // namespace apptest
