#pragma once
// The file of a job and its coders, driven by the encode thread: RealVideo 2
// pictures and AC-3 sound through libavformat's rm muxer. Each call gives ""
// or why it failed; a write that fails is noted with the job (FileError) and
// ends the writing, and Finish then cuts the file back to its last whole
// packet.
#include "platform/realmedia/RealMedia.h"

#include <memory>
#include <string>

namespace plat::rm {

class FileWriter {
public:
    explicit FileWriter(Job& job);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    JobFailure Open(const Job& job, InputPin* videoPin, InputPin* audioPin);
    [[nodiscard]] bool WriteFailed() const;
    // Sound as it came in; a picture as the job converted it (RmPictures.h).
    JobFailure Take(InputPin* pin, const SamplePtr& sample);
    // The frames skipped after the last picture taken keep their slots.
    JobFailure EndPictures(int64_t lastOfferedMs);
    JobFailure Finish();

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace plat::rm
