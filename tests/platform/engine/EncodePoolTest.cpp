// TQMX frames coded side by side: they come out in the order they went in,
// one finish at a time, each once; and the engine's clocked frames in the
// codec mode reach the buffers with rising serials and the picture they name.
#include "DecodedFormat.h"
#include "EngineRig.h"

#include "platform/Platform.h"
#include "platform/engine/EncodePool.h"
#include "platform/engine/SyntheticEngine.h"
#include "platform/messages/Clock.h"
#include "platform/vfw/VideoCodecs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using plat::engine::EncodeJob;
using plat::engine::EncodePool;

TEST(EncodePoolTest, FinishesInSubmissionOrderOneAtATime)
{
    auto codecs = plat::CreateAvVideoCodecs();
    std::vector<int32_t> finished;
    std::atomic<int> inside{0};
    bool overlapped = false, failed = false;
    {
        EncodePool pool(
            codecs.get(),
            [&](EncodeJob& job) {
                overlapped |= ++inside > 1;
                failed |= job.size == 0;
                finished.push_back(job.serial);
                --inside;
            },
            3);
        // Large and small pictures mixed, so later jobs are done first.
        for (int32_t serial = 1; serial <= 24; ++serial) {
            EncodeJob* job = pool.Take(EncodePool::Wait::Yes);
            ASSERT_NE(job, nullptr);
            const bool large = serial % 3 == 1;
            job->format = {large ? 640 : 32, large ? 480 : 16, 32, plat::ENGINE_TQMX_YUV};
            job->picture.Resize(job->format.width, job->format.height);
            job->picture.pixels.assign(job->picture.pixels.size(), plat::engine::Rgb(serial * 9, 80, 160));
            job->useScaled = false;
            job->serial = serial;
            const size_t capacity = plat::engine::BitsCapacity(job->format);
            if (job->capacity < capacity) {
                job->out.reset(new uint8_t[capacity]);
                job->capacity = capacity;
            }
            pool.Submit(job);
        }
        pool.Drain();
        EXPECT_EQ(finished.size(), 24u) << "Drain waits for every job";
        EXPECT_LE(pool.Workers(), 3);
    }
    std::vector<int32_t> want;
    for (int32_t s = 1; s <= 24; ++s)
        want.push_back(s);
    EXPECT_EQ(finished, want);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(failed);
}

TEST(EncodePoolTest, JobsRunOutWithoutWaiting)
{
    auto codecs = plat::CreateAvVideoCodecs();
    EncodePool pool(codecs.get(), [](EncodeJob&) {}, 1);
    std::vector<EncodeJob*> taken;
    while (EncodeJob* job = pool.Take(EncodePool::Wait::No))
        taken.push_back(job);
    EXPECT_EQ(taken.size(), 3u) << "one worker: the job it codes and two waiting";
    pool.Giveback(taken.back());
    EXPECT_EQ(pool.Take(EncodePool::Wait::No), taken.back());
    EXPECT_EQ(pool.Workers(), 0) << "no worker before a job is submitted";
    for (EncodeJob* job : taken)
        pool.Giveback(job);
}

// Frames of the clock, coded on the workers: every frame the capture side
// sees decodes to the serial it was given, and a capture side slower than
// the clock still sees every serial in turn (frames that finish while it is
// busy wait for it instead of replacing each other unseen) as long as it
// comes back within the engine's wait of 50 ms. A machine that keeps it
// away longer may lose frames by design: a serial is skipped only across a
// gap of that length between two queries.
TEST(EncodePoolTest, ClockedCodecFramesKeepTheirOrderAndPictures)
{
    plat::SteadyClock clock;
    plat::ScopedPlatform platform{plat::Platform{.clock = &clock}};
    auto codecs = plat::CreateAvVideoCodecs();
    plat::SyntheticEngine engine(codecs.get()); // no window: frames only
    engine.EngineSetCodecMode(1, plat::ENGINE_TQMX_YUV);
    engine.EngineSetCapture(1, 60, 32, 1, 100, 320, 6, 1);
    engine.GameAppears("G", 256, 128);

    auto dec = codecs->Open(plat::kVideoCodecType, plat::MakeFourCC("TQMX"), plat::CodecMode::Decompress);
    ASSERT_TRUE(dec);
    const std::vector<uint8_t> outFormat = enginetest::DecodedFormat(256, 128);
    std::vector<uint8_t> picture(256 * 128 * 4);
    bool begun = false;

    // Slower than the clock's 16.7 ms, well within the engine's wait.
    const int checked = enginetest::CheckNewFrames(
        engine, 40, std::chrono::seconds(20),
        [&](const enginetest::HeldFrame& f) {
            if (f.serial != f.previousSerial + 1 && f.previousSerial != 0) {
                EXPECT_GE(f.queryEnded - f.previousQueryBegan, std::chrono::milliseconds(50))
                    << "frame " << f.previousSerial + 1 << " was replaced before it was taken, "
                    << "though the capture side came back in time";
            }
            ASSERT_GT(f.size, 0);
            const std::vector<uint8_t> inFormat(f.info, f.info + 40);
            if (!begun) {
                ASSERT_EQ(dec->DecompressBegin(inFormat, outFormat), plat::ICERR_OK);
                begun = true;
            }
            ASSERT_EQ(dec->Decompress(0, inFormat, plat::ConstBytes(f.bits, size_t(f.size)), outFormat, picture),
                      plat::ICERR_OK);
            ASSERT_EQ(plat::SyntheticEngine::ReadFrameSerial(outFormat.data(), picture.data()), f.serial);
        },
        std::chrono::milliseconds(20));
    EXPECT_GE(checked, 40);
    engine.EngineShutdown();
}

} // namespace
