#pragma once
// Questions about a wave-in device's recording sources (the source lines of
// the first wave-in destination of its mixer): which are active, make the
// microphone or the all-sounds line the only active one, which device has a
// microphone, and what a line type is called. The device functions bind a
// short-lived mixer of their own; the caller's mixers are not touched.
//
// Threads: the UI thread.
#include <cstdint>
#include <string>

class TTavoMixer;

// Device numbers are wave-in numbers; -1 (or one past the list) stands for
// the preferred device.
std::string GetActiveSourceNames(int32_t device);
[[nodiscard]] bool SelectMicrophoneLine(int32_t device, bool apply);
[[nodiscard]] bool SelectMixedLine(int32_t device, bool apply, const std::string& keyword1, const std::string& keyword2);
[[nodiscard]] bool ApplyMicrophoneSelection(TTavoMixer* mixer, bool apply);
[[nodiscard]] bool ApplyMixedSelection(TTavoMixer* mixer, bool apply, const std::string& keyword1, const std::string& keyword2);
[[nodiscard]] int32_t FindMicrophoneDevice();

// The fixed English names of the line component types.
std::string GetLineTypeName(uint32_t type);
void GetLineTypeNames(uint32_t type, std::string& shortName, std::string& longName, bool kinds);

// The index in mixer's destinations of its first wave-in destination, -1
// when there is none.
int RecordingDestinationIndex(const TTavoMixer& mixer);
