#pragma once
// The per-second rules of a coder that sees only the pictures the game drew.
// A game drawing slower than the frame rate fills only some of the slots, so
// counts of pictures no longer measure time: libavcodec's rate control gives
// each coded picture bit_rate / frame rate, and a key frame every N pictures
// comes N pictures later, not N slots. Here key frames are due by the time
// since the last one, and each picture's quantiser is chosen from the bits the
// time it stands for allows. The coder then runs with a fixed quantiser per
// picture (AV_CODEC_FLAG_QSCALE, the picture's quality), which costs nothing
// beyond its own coding. One object per stream, on the thread that codes it.
#include <cstdint>
#include <deque>

namespace plat::coding {

struct PaceRules {
    int64_t bitsPerSecond = 0;  // 0: no budget (quality or lossless coding)
    int64_t keyIntervalMs = 0;  // 0: no key frames by time
    int framesPerSecond = 30;   // the slots: a picture stands for one at least
    int64_t pixels = 0;         // of one picture, for the first guess
    int64_t maxPictureBits = 0; // 0: none; a picture that must fit a packet
    double minQuantiser = 2, maxQuantiser = 31;
    // How long a surplus or a debt is paid back over, and the most a calm
    // spell saves up: short spends the rate evenly picture by picture, long
    // keeps the quantiser steady and lets the bits follow the picture.
    int64_t paybackMs = 1000;
};

struct PicturePlan {
    bool key = false;
    double quantiser = 0; // 0: the coder's own choice (no budget)
    // Not coded: even at the coarsest quantiser the picture would cost more
    // than the stream may still owe. Its slot repeats the picture before,
    // as a skipped slot does, and nothing is told back (no Coded).
    bool leftOut = false;
};

class CoderPace {
public:
    explicit CoderPace(const PaceRules& rules);

    const PaceRules& Rules() const { return m_rules; }
    bool Budgeted() const { return m_rules.bitsPerSecond > 0; }

    // Before coding the picture shown at `timeMs` (times rise). `keyAsked`:
    // the caller wants a key frame anyway. A key frame is never left out.
    PicturePlan Plan(int64_t timeMs, bool keyAsked = false);
    // After: what the coder made of the planned picture. A coder that made
    // a key frame of its own accord restarts the key interval too. A coder
    // that reorders hands its packets back later and in another order: it
    // then tells each packet's own quantiser and whether it was coded from
    // both sides (those are cheaper, and teach nothing of the others).
    void Coded(int64_t bytes, bool key, double quantiser = 0, bool bidirectional = false);
    // Bytes the stream carries beside the coded pictures (repeated pictures
    // in skipped slots): they come out of the same budget.
    void Carried(int64_t bytes)
    {
        m_spentBits += double(bytes) * 8;
        m_balanceBits -= double(bytes) * 8;
    }

    // Whether a picture at `timeMs` must be a key frame: none yet, or the
    // next picture (expected one spacing later) would come after the due
    // time, so that no gap between key frames grows past the interval.
    bool KeyDue(int64_t timeMs) const;
    // Bits the stream has carried since its first picture.
    double SpentBits() const { return m_spentBits; }

    // The picture's quality field for a quantiser (libavcodec's lambda).
    static int Lambda(double quantiser);

private:
    double SlotMs() const { return 1000.0 / (m_rules.framesPerSecond > 0 ? m_rules.framesPerSecond : 30); }
    double Quantiser(double target, bool key) const;
    // The most the stream may owe: what the first picture may take.
    double MostOwedBits() const { return double(m_rules.bitsPerSecond) * m_bankMs / 2000; }

    PaceRules m_rules;
    int64_t m_lastMs = -1;    // of the last planned picture
    int64_t m_lastKeyMs = -1; // of the last key frame
    int m_forcedKeys = 0;     // planned key frames whose packets are still to come
    double m_bankMs = 1000;
    double m_spacingMs = 0;   // how far apart pictures come, smoothed
    double m_spentBits = 0;
    double m_balanceBits = 0; // the time's allowance not spent yet (< 0: overspent)
    double m_complexity[2] = {0, 0}; // bits x quantiser of a P (0) and a key (1) picture
    double m_meanComplexity = 0;     // of P pictures, smoothed: what pictures like them cost
    double m_lastQuantiser = 0;
    std::deque<double> m_planned; // quantisers of pictures whose packets are to come
};

} // namespace plat::coding
