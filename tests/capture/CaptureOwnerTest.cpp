// The owner of the recordings: the current object is the owner's until it
// is deleted, shut down before it goes, and an audio thread finds only the
// capture its cookie names, never one being deleted.
#include "capture/CaptureOwner.h"
#include "capture/CapTypeRootClass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Notes its shutdown and its end in the test's log. With `reader` its
// shutdown waits for the reader's look-up under way, as a real capture's
// shutdown joins its audio thread before the object goes.
struct Probe : TCapTypeRootClass {
    std::vector<int>* log = nullptr;
    int id = 0;
    std::mutex* reader = nullptr;
    Probe(std::vector<int>& l, int i, uint32_t cookie, std::mutex* r = nullptr) : log(&l), id(i), reader(r)
    {
        CaptureCookie = cookie;
    }
    ~Probe() override { log->push_back(-id); }
    void ShutdownCapture() override
    {
        log->push_back(id);
        if (reader)
            std::lock_guard<std::mutex> joined(*reader);
        TCapTypeRootClass::ShutdownCapture();
    }
};

TEST(CaptureOwner, OwnsTheCurrentObjectUntilItIsDeletedOrTheOwnerGoes)
{
    std::vector<int> log;
    {
        TCaptureOwner owner;
        EXPECT_EQ(owner.Current(), nullptr);
        auto* first = new Probe(log, 1, 11);
        owner.Install(first);
        EXPECT_EQ(owner.Current(), first);
        EXPECT_EQ(owner.Find(11), first);
        EXPECT_EQ(owner.Find(12), nullptr);

        // A new object in its place: the one before is shut down and goes.
        auto* second = new Probe(log, 2, 12);
        owner.Install(second);
        EXPECT_EQ(log, (std::vector<int>{1, -1}));
        EXPECT_EQ(owner.Find(11), nullptr);

        // An object that is not current goes without touching the current one.
        owner.Delete(new Probe(log, 3, 13));
        EXPECT_EQ(owner.Current(), second);

        // Held by one of its own calls, it is out of reach at once and goes
        // when the call is done.
        {
            TCapTypeRootClass::Hold hold(*second);
            owner.DeleteCurrent();
            EXPECT_EQ(owner.Current(), nullptr);
            EXPECT_EQ(owner.Find(12), nullptr);
            EXPECT_EQ(log, (std::vector<int>{1, -1, 3, -3}));
        }
        EXPECT_EQ(log, (std::vector<int>{1, -1, 3, -3, 2, -2}));
        owner.Install(new Probe(log, 4, 14));
    }
    // The owner's end finishes what it still owns.
    EXPECT_EQ(log, (std::vector<int>{1, -1, 3, -3, 2, -2, 4, -4}));
}

// An audio thread asks for its capture while the user-interface thread
// replaces captures: whatever it finds is the capture its cookie names, and
// a capture out of the owner's reach is never found again, so once its
// shutdown has waited for the thread (the join) nobody reads it
// (AddressSanitizer and ThreadSanitizer see a read of a freed one).
TEST(CaptureOwner, AThreadFindsOnlyTheCaptureItsCookieNames)
{
    std::vector<int> log;
    TCaptureOwner owner;
    std::atomic<bool> done{false};
    std::mutex reading;
    std::thread audio([&] {
        while (!done.load()) {
            for (uint32_t cookie = 1; cookie <= 8; ++cookie) {
                std::lock_guard<std::mutex> lookUp(reading);
                if (TCapTypeRootClass* capture = owner.Find(cookie)) {
                    EXPECT_EQ(capture->CaptureCookie, cookie);
                }
            }
        }
    });
    for (int i = 0; i < 2000; ++i)
        owner.Install(new Probe(log, i + 1, uint32_t(i % 8 + 1), &reading));
    owner.DeleteCurrent();
    done = true;
    audio.join();
    EXPECT_EQ(owner.Current(), nullptr);
    EXPECT_EQ(log.size(), 4000u);
}

} // namespace
