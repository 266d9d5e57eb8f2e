#pragma once
// What the settings store says back: a save that failed, and the recording
// noted in the store while it is written.
#include "core/Settings.h"

#include <string>

// SaveSettings with its answer: false when a value or the store could not be
// written (nothing is flushed then: the previous store stays whole, the
// values stay pending for a later save).
[[nodiscard]] bool SaveSettingsTo(const SettingsEnv& env);
// True while the latest SaveSettings failed. SaveSettings tells the user of
// a failure once until a save works again (a message box), and the program
// then ends with a non-zero status.
bool SettingsSaveFailed();

// The recording being written, kept in the store while it is written, so that
// the next start can give back the space reserved ahead of a file that was
// never finished (the program was killed). Each makes the store durable;
// false when the store could not be written.
[[nodiscard]] bool NoteUnfinishedRecording(const std::string& path);
[[nodiscard]] bool ForgetUnfinishedRecording();
// At start: trims the reservation of the noted recording, if any, and
// forgets it. A trim that failed keeps the note for the next start; false
// when the trim or the store failed (both are logged).
bool TrimUnfinishedRecording();
