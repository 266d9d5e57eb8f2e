// Starts of the shipped program that cannot record: the window says why in
// its message box (the log carries the box's text), leaves no file behind
// and can start again.
#include "ProgramRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

// The stored compressor record: eleven little-endian 32-bit fields.
std::vector<uint8_t> CompressorRecord(const char fourcc[4], uint32_t keyEvery, uint32_t quality)
{
    const uint32_t handler = uint32_t(uint8_t(fourcc[0])) | uint32_t(uint8_t(fourcc[1])) << 8 |
                             uint32_t(uint8_t(fourcc[2])) << 16 | uint32_t(uint8_t(fourcc[3])) << 24;
    const uint32_t fields[11] = {0x73646976 /* vids */, handler, keyEvery, quality, 0, 4, 0, 0, 0, 0, 0};
    std::vector<uint8_t> bytes;
    for (uint32_t f : fields)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(f >> (8 * i)));
    return bytes;
}

TEST(ShippedStartFailures, ACompressorThatCannotOpenShowsItsReasonAndLeavesNoFile)
{
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;
    // The AVI writer of the compressor layer, with a compressor no longer installed.
    rig.OpenProgram(app,
                    {{"CapTypeCode", 1}, {"AviOpenDml", 0}, {"AviCompressOptions", CompressorRecord("ZZZZ", 15, 7500)}});
    if (IsSkipped() || HasFatalFailure())
        return;
    rig.Click(kStartButton);
    ASSERT_TRUE(rig.StartGame());
    const auto said = [&] {
        return rig.Log("app.log").find("The compressed video stream could not be created.") != std::string::npos;
    };
    ASSERT_TRUE(testsupport::WaitFor(said, kHang)) << "nothing said\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.CloseMessageBox()) << rig.Log("app.log");
    EXPECT_TRUE(testsupport::WaitFor([&] { return rig.SavedFiles().empty(); }, kHang))
        << rig.SavedFiles().front() << "\n" << rig.Log("app.log");
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
}

} // namespace
