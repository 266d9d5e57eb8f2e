#pragma once
// The parts of a movie over the mov muxer, for the files that make them:
// QtMovieFile.cpp (the file under the muxer), QtMovieMedia.cpp (tracks and
// the samples of each medium), QtMovie.cpp (the header, the fragments and
// the finish). Not for callers.
#include "platform/quicktime/QtInternal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat::qt::movie {

class AvMovie;
class AvMedia;

class AvTrack final : public Track {
public:
    AvTrack(AvMovie& movie, int32_t width, int32_t height, int16_t volume)
        : m_movie(movie), m_width(width >> 16), m_height(height >> 16), m_volume(volume)
    {
    }
    Media* NewTrackMedia(uint32_t mediaType, int32_t timeScale) override;
    OSErr InsertMediaIntoTrack(int64_t trackStart, int64_t mediaTime, int64_t duration, int32_t rate) override;
    // The muxer writes no track user data: they go into the header after it.
    void AddUserDataText(const std::string& text, uint32_t type) override { m_texts.emplace_back(type, text); }

    AvMovie& m_movie;
    UserTexts m_texts;
    int32_t m_width, m_height;
    int16_t m_volume;
    std::unique_ptr<AvMedia> m_media;
};

class AvMedia final : public Media {
public:
    AvMedia(AvMovie& movie, bool video, int32_t timeScale) : m_movie(movie), m_video(video), m_timeScale(timeScale)
    {
        m_params = avcodec_parameters_alloc();
    }
    ~AvMedia() override
    {
        for (AVPacket* p : m_pending)
            av_packet_free(&p);
        avcodec_parameters_free(&m_params);
    }

    OSErr BeginMediaEdits() override
    {
        m_editing = true;
        return noErr;
    }
    OSErr EndMediaEdits() override
    {
        m_editing = false;
        return noErr;
    }
    int64_t GetMediaDuration() const override { return m_duration; }
    int32_t GetMediaTimeScale() const override { return m_timeScale; }
    OSErr AddEncodedFrame(const EncodedFrame& frame) override;
    OSErr AddMediaSample(const uint8_t* data, uint32_t size, int32_t durationPerSample,
                         const SoundDescription& description, int32_t sampleCount, uint32_t flags) override;

    OSErr Queue(const uint8_t* data, uint32_t size, int64_t pts, int64_t dts, int64_t duration, bool key);
    bool HasFormat() const { return m_haveFormat; }
    double EndSeconds(const AVPacket* p) const { return double(p->pts + p->duration) / m_timeScale; }

    AvMovie& m_movie;
    bool m_video;
    int32_t m_timeScale;
    AVCodecParameters* m_params = nullptr;
    bool m_haveFormat = false;
    bool m_editing = false;
    int64_t m_duration = 0;     // end of the samples added, in media units
    int64_t m_cut = -1;         // sound: what the track takes of it
    AVStream* m_stream = nullptr;
    std::deque<AVPacket*> m_pending;
    // sound: how whole packets split and cut
    bool m_splitMp3 = false;
    uint32_t m_unitBytes = 0, m_unitSamples = 0;
    bool m_cuttable = false;
    std::vector<uint8_t> m_mp3Carry; // a frame begun in one add, ended in the next
    std::vector<uint8_t> m_soundEntry; // the writer's own sample description (empty: the muxer's)
    bool m_closed = true;              // video: no frame written waits for a later one
    std::deque<bool> m_pendingCloses;  // video: the same for each frame kept
};

// The file under the muxer: the system's error of a failed write is kept,
// and the file can be cut back to its last whole fragment.
class MovieFile {
public:
    ~MovieFile() { plat::IgnoreError(Close()); }

    bool Open(const std::string& path);
    AVIOContext* Io() const { return m_io; }
    int ErrorNumber() const { return m_errorNumber; }

    // What is written from now on is kept in memory, to be completed and
    // then written by WriteThrough.
    void Hold();
    std::vector<uint8_t> TakeHeld();
    bool WriteThrough(const std::vector<uint8_t>& bytes);

    // Everything handed over is in the file (false: a write failed).
    bool Flush();
    // The end of what is in the file.
    int64_t Position() const { return m_fd >= 0 ? int64_t(::lseek(m_fd, 0, SEEK_CUR)) : 0; }

    // Bytes already in the file, read back or written over where they are.
    bool ReadAt(int64_t at, uint8_t* data, size_t size) const;
    bool WriteAt(int64_t at, const uint8_t* data, size_t size);

    // The bytes from `end` on go (a fragment a failed write left half).
    [[nodiscard]] plat::ErrorOr<void> CutBackTo(int64_t end);
    [[nodiscard]] plat::ErrorOr<void> Close();

private:
    bool WriteAll(const uint8_t* data, size_t size);
    static int WritePacket(void* opaque, uint8_t* data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    int m_fd = -1;
    AVIOContext* m_io = nullptr;
    int m_errorNumber = 0;
    bool m_holding = false;
    std::vector<uint8_t> m_held;
    int64_t m_heldBytes = 0; // the header as the muxer wrote it
    int64_t m_shift = 0;     // what its completion added
};

// A movie is written as fragments: the header and an empty index first,
// then the first frame, then about every half second of video what came in. A recording that is
// killed or stops at a full disk thus plays up to its last fragment.
inline constexpr double kFragmentSeconds = 0.5;

class AvMovie final : public Movie {
public:
    ~AvMovie() override { plat::IgnoreError(CloseMovieFile()); }

    OSErr Create(const std::string& path);
    Track* NewMovieTrack(int32_t width, int32_t height, int16_t volume) override;
    OSErr GetMoviesError() const override { return m_error; }

    void AddUserDataText(const std::string& text, uint32_t type) override;
    OSErr AddMovieResource() override;
    plat::ErrorOr<void> CloseMovieFile() override;
    int WriteErrorNumber() const override { return m_file.ErrorNumber(); }
    int64_t VideoSamplesInFile() const override { return m_videoInFile; }
    // A trailer that failed leaves the file at its last whole fragment.
    double VideoSecondsInFile() const override { return m_finished && !m_failed ? m_videoEndSeconds : m_cutSeconds; }

    // Writes what may go out now.
    OSErr Pump(bool all = false);

    double m_videoEndSeconds = 0;

private:
    OSErr WriteHeader(bool skipUnformatted);
    // `early`: a video sample that goes before the next one gives its duration.
    OSErr Write(AvMedia& m, bool early = false);

    // A video sample written with its own duration before the next one's
    // time was known (the recording's first frame), and where the fragment
    // that ended with it keeps that duration (-1: in no whole fragment yet).
    struct EarlySample {
        uint32_t track;        // the muxer's number: from 1 in the streams' order
        int64_t dts, duration; // in the stream's time base
        int64_t durationAt = -1;
    };
    // The early sample's duration becomes the step to the next one, whose
    // fragment starts at its own time.
    OSErr MendEarly(int64_t nextDts);

    // What was handed over becomes one whole fragment in the file.
    OSErr EndFragment();

    // The first failed write ends the writing: the file keeps its whole fragments.
    OSErr Failed(int);

    // Sound past the track's duration goes; a packet that straddles it keeps
    // its whole units before it.
    void CutPending(AvMedia& m);

    AVFormatContext* m_format = nullptr;
    MovieFile m_file;
    UserTexts m_movieTexts;
    std::vector<std::unique_ptr<AvTrack>> m_tracks;
    OSErr m_error = noErr;
    bool m_headerWritten = false;
    bool m_finished = false;
    bool m_failed = false;
    int64_t m_goodEnd = 0;      // the end of the last whole fragment
    double m_cutSeconds = 0;    // the video end at the last fragment
    int64_t m_videoWritten = 0; // video samples handed to the muxer
    int64_t m_videoInFile = 0;  // of them, those in whole fragments
    std::optional<EarlySample> m_early;
};

} // namespace plat::qt::movie
