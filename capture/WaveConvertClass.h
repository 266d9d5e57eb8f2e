#pragma once
// One conversion stream of the format layer (platform/acm): recorded or
// loaded sound converted chunk by chunk into another format. PCM to PCM at
// another sample rate keeps the output in step with the input time: the
// difference between the ideal and the real output is carried from chunk
// to chunk, and at most one block per chunk is repeated or dropped to pay
// it off. The resampler keeps its state from chunk to chunk, so what it
// holds back is no shortfall: only sound really lost (a partial frame) is
// paid off, and a sound cut into packets of any size comes out as it would
// in one piece.
//
// Use: OpenConversion once, then ConvertChunk; the output is in
// ConvertedData/ConvertedSize until the next call. One thread at a time.

#include "platform/acm/Acm.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TWaveConvertClass {
public:
    TWaveConvertClass() = default;
    ~TWaveConvertClass();
    TWaveConvertClass(const TWaveConvertClass&) = delete;
    TWaveConvertClass& operator=(const TWaveConvertClass&) = delete;

    // Format blocks of 16 (plain PCM) or 18 + cbSize bytes within the sizes
    // given; `sourceCapacity` is the largest chunk ConvertChunk takes.
    [[nodiscard]] bool OpenConversion(const uint8_t* source, size_t sourceBytes, const uint8_t* destination, size_t destinationBytes,
                        uint32_t sourceCapacity);
    // False when nothing is open, the chunk is larger than the capacity, or
    // the conversion fails (ConvertedSize is then 0).
    [[nodiscard]] bool ConvertChunk(uint32_t bytes, const uint8_t* data);
    void CloseConversion();

    const uint8_t* ConvertedData() const { return m_destination.data(); }
    uint32_t ConvertedSize() const { return m_convertedSize; }
    uint32_t SourceCapacity() const { return m_capacity; }
    bool DriftCompensation() const { return m_driftCompensation; }
    double Drift() const { return m_drift; }
    // Output bytes the stream may hold back; a shortfall up to this is left alone.
    uint32_t HoldBack() const { return m_holdBack; }

private:
    plat::HACMSTREAM m_stream = 0;
    plat::ACMSTREAMHEADER m_header;
    uint32_t m_capacity = 0;
    std::vector<uint8_t> m_source;
    std::vector<uint8_t> m_destination;
    std::vector<uint8_t> m_sourceFormat;
    std::vector<uint8_t> m_destinationFormat;
    bool m_prepared = false;
    bool m_started = false;
    bool m_driftCompensation = false;
    double m_ratio = 1.0;
    double m_drift = 0.0;
    uint16_t m_destinationBlock = 1;
    uint32_t m_holdBack = 0;
    uint32_t m_convertedSize = 0;
};
