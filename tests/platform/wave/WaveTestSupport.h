/*
 * Logs wave-in callbacks so that a test can compare handles, threads and bytes with what it
 * expects. Open queues the ring, Start sets the device going, and OnData then logs a buffer before
 * giving it back. Close switches the requeueing off first and then takes the device down. m_mutex
 * guards the log and the byte store, because callbacks may run on a thread other than the test's.
 */
#pragma once
// A wave-in recorder for the tests: opens a device with a ring of buffers,
// collects every buffer the callback hands back (in order) and queues it
// again, as the capture does.
#include "platform/acm/WaveFormat.h"
#include "platform/wave/Wave.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace wavetest {

// One callback as it was seen. The byte count is copied at that moment because the header goes
// back into the ring and its own count can change; the header pointer serves to tell which buffer
// it was.
struct Delivery {
    uint32_t handle = 0;
    plat::UINT msg = 0;
    uintptr_t instance = 0;
    plat::WAVEHDR* header = nullptr;
    uint32_t bytes = 0;
    std::thread::id thread;
};

class Recorder {
public:
    enum class Requeue { Yes, No };

    // The headers point into m_blocks, so neither the blocks nor their number may change while the
    // device is open.
    Recorder(plat::IWave& wave, uint32_t bufferBytes, int buffers, Requeue requeue = Requeue::Yes)
        : m_wave(wave), m_requeue(requeue), m_headers(size_t(buffers)), m_blocks(size_t(buffers))
    {
        for (int i = 0; i < buffers; ++i) {
            m_blocks[size_t(i)].assign(bufferBytes, 0);
            m_headers[size_t(i)].lpData = m_blocks[size_t(i)].data();
            m_headers[size_t(i)].dwBufferLength = bufferBytes;
        }
    }
    ~Recorder() { Close(); }

    plat::MMRESULT Open(plat::UINT device, const plat::riff::WaveFormatEx& format, uintptr_t instance)
    {
        m_format = format;
        plat::WaveNotify notify;
        // The callback holds a plain pointer to this recorder, which must therefore outlive the
        // open device; the destructor closes it.
        notify.function = [this](uint32_t h, plat::UINT msg, uintptr_t inst, plat::WAVEHDR* hdr) {
            OnData(h, msg, inst, hdr);
        };
        const plat::MMRESULT r = m_wave.waveInOpen(&m_handle, device, format, notify, instance, plat::CALLBACK_FUNCTION);
        if (r != plat::MMSYSERR_NOERROR)
            return r;
        for (auto& h : m_headers) {
            // An error here or below leaves the handle set, so Close still stops and closes the
            // half set up device.
            if (const plat::MMRESULT p = m_wave.waveInPrepareHeader(m_handle, &h); p != plat::MMSYSERR_NOERROR)
                return p;
            if (const plat::MMRESULT a = m_wave.waveInAddBuffer(m_handle, &h); a != plat::MMSYSERR_NOERROR)
                return a;
        }
        return r;
    }
    plat::MMRESULT Start() { return m_wave.waveInStart(m_handle); }
    void Close()
    {
        if (!m_handle)
            return;
        // Must come before the stop and reset: buffers handed back by them would otherwise be
        // queued again while the device is being closed.
        m_requeueActive = false;
        m_wave.waveInStop(m_handle);
        m_wave.waveInReset(m_handle);
        for (auto& h : m_headers)
            m_wave.waveInUnprepareHeader(m_handle, &h);
        m_wave.waveInClose(m_handle);
        // Taken after the close has returned, so a test can compare it with a later Count and see
        // whether a callback still came.
        m_closedAt = Count();
        m_handle = 0;
    }

    plat::HWAVEIN Handle() const { return m_handle; }
    plat::WAVEHDR& Header(size_t i) { return m_headers[i]; }
    size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_deliveries.size();
    }
    size_t CountAtClose() const { return m_closedAt; }
    std::vector<Delivery> Deliveries()
    {
        std::lock_guard lock(m_mutex);
        return m_deliveries;
    }
    std::vector<uint8_t> Bytes()
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    plat::PcmLayout Layout() const { return {m_format.nSamplesPerSec, m_format.nChannels, m_format.wBitsPerSample}; }
    // Set to close the device from inside its own callback.
    std::atomic<bool> closeInCallback{false};
    // The device said it went away (WIM_LOST).
    std::atomic<bool> lost{false};

private:
    void OnData(uint32_t h, plat::UINT msg, uintptr_t inst, plat::WAVEHDR* hdr)
    {
        // Handled before hdr is touched, as this message reports a state and is not logged as a
        // delivery.
        if (msg == plat::WIM_LOST) {
            lost = true;
            return;
        }
        {
            // The lock ends before any device call. waveInClose can hand back buffers through this
            // same method, and m_mutex is not recursive, so holding it there would deadlock.
            std::lock_guard lock(m_mutex);
            m_deliveries.push_back({h, msg, inst, hdr, hdr->dwBytesRecorded, std::this_thread::get_id()});
            m_bytes.insert(m_bytes.end(), hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
        }
        // The exchange clears the flag in the same step, so callbacks that arrive during the close
        // do not close again.
        if (closeInCallback.exchange(false)) {
            m_wave.waveInClose(h);
            m_closedAt = Count(); // what close itself handed back is in
            return;
        }
        if (m_requeue == Requeue::Yes && m_requeueActive)
            (void)m_wave.waveInAddBuffer(h, hdr); // refused once the device stops: then it is not requeued
    }

    plat::IWave& m_wave;
    Requeue m_requeue;
    plat::riff::WaveFormatEx m_format;
    plat::HWAVEIN m_handle = 0;
    std::vector<plat::WAVEHDR> m_headers;
    std::vector<std::vector<uint8_t>> m_blocks;
    std::mutex m_mutex;
    std::vector<Delivery> m_deliveries;
    std::vector<uint8_t> m_bytes;
    size_t m_closedAt = 0;
    // Atomic because the closing thread writes it while a callback may be reading it.
    std::atomic<bool> m_requeueActive{true};
};

} // namespace wavetest
