#pragma once
// What the streams of the PulseAudio backend share: their buffer sizes, the
// format conversion, the wait for a ready stream and the teardown; and the
// streams themselves as the backend makes them (PulseWave_Streams.cpp,
// PulseWave_Loopback.cpp). Internal to the wave layer.
#include "platform/wave/PulseCore.h"
#include "platform/wave/WaveBase.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat::pulse {

inline constexpr int kStreamTimeoutMs = 5000;
inline constexpr uint64_t kRecordFragmentUs = 20000;   // wave-in: 20 ms pieces
inline constexpr uint64_t kLoopbackFragmentUs = 10000; // loopback: 10 ms pieces
// What a playback stream asks of us when it runs low. Whatever we already
// have is written at once beyond it (up to AheadLimit), so a late loop
// thread cannot leave the server without sound it was given.
inline constexpr uint64_t kPlaybackTargetUs = 200000;  // wave-out
inline constexpr uint64_t kSoundTargetUs = 300000;     // sounds
inline constexpr uint64_t kPlayedPollUs = 20000;       // wave-out: how often a buffer is checked as played

bool ToPulseFormat(const PcmLayout& pcm, pa_sample_spec& ss, pa_channel_map& map);
bool WaitReady(Core& core, pa_stream* s);
// The server's buffer defaults but for the size of the pieces a record
// stream delivers.
pa_buffer_attr RecordAttr(uint64_t fragmentUs, const pa_sample_spec& ss);
// The same but for how much a playback stream keeps queued in the server.
pa_buffer_attr PlaybackAttr(uint64_t targetUs, const pa_sample_spec& ss);
// How much a playback stream may hold beyond its target: the server drops
// what passes its limit.
size_t AheadLimit(pa_stream* s);
void Forget(pa_operation* op);
// Drops the callbacks first, so nothing of ours runs once this returns.
void Detach(pa_stream*& s);

// A wave-in or wave-out stream connected to `device` (empty: the server's
// default); null with the reason in `result` when it does not connect.
std::shared_ptr<WaveInStream> ConnectWaveIn(Core& core, const PcmLayout& layout, const WaveNotify& notify,
                                            uint32_t kind, uintptr_t instance, const std::string& device,
                                            MMRESULT& result);
std::shared_ptr<WaveOutStream> ConnectWaveOut(Core& core, const PcmLayout& layout, const WaveNotify& notify,
                                              uint32_t kind, uintptr_t instance, const std::string& device,
                                              MMRESULT& result);

// The loopback stream kept flowing between recordings, and the loopback
// objects that take it over.
class KeptLoopback;
std::shared_ptr<KeptLoopback> MakeKeptLoopback();
// On the loop thread.
void DropKeptLoopback(KeptLoopback& kept);
std::shared_ptr<LoopbackObject> MakePulseLoopback(Core& core, std::shared_ptr<KeptLoopback> kept);

} // namespace plat::pulse
