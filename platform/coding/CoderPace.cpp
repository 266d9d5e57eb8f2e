#include "platform/coding/CoderPace.h"

#include <algorithm>
#include <cmath>

namespace plat::coding {

namespace {

// A key picture may take a few pictures' worth, as every coder's own rate
// control lets it.
constexpr double kKeyShare = 3;
// libavcodec's FF_QP2LAMBDA.
constexpr double kQp2Lambda = 118;

} // namespace

CoderPace::CoderPace(const PaceRules& rules) : m_rules(rules)
{
    m_spacingMs = SlotMs();
    // At most the payback time's worth is saved up by cheap pictures, as a
    // coder's buffer would hold it: a busy spell after a calm one is not
    // paid a rate far above the one asked.
    m_bankMs = double(std::clamp<int64_t>(m_rules.paybackMs, 100, 10000));
    // First guess of a busy picture: about two bits a pixel at the finest
    // quantiser; the first pictures coded correct it.
    const double pixels = double(std::max<int64_t>(m_rules.pixels, 16 * 16));
    m_complexity[0] = pixels * 2;
    m_complexity[1] = pixels * 4;
    m_meanComplexity = m_complexity[0];
}

int CoderPace::Lambda(double quantiser) { return int(std::lround(quantiser * kQp2Lambda)); }

bool CoderPace::KeyDue(int64_t timeMs) const
{
    if (m_lastKeyMs < 0)
        return true;
    if (m_rules.keyIntervalMs <= 0)
        return false;
    // Half a slot's slack: times in whole milliseconds do not make a
    // picture on the grid key one slot early.
    return double(timeMs) + m_spacingMs - SlotMs() / 2 > double(m_lastKeyMs + m_rules.keyIntervalMs);
}

double CoderPace::Quantiser(double target, bool key) const
{
    double q = m_complexity[key ? 1 : 0] / std::max(target, 1.0);
    if (m_rules.maxPictureBits > 0)
        q = std::max(q, m_complexity[key ? 1 : 0] / double(m_rules.maxPictureBits));
    // The quantiser comes down by halves at most, so that one calm picture
    // does not make the next busy one overspend; it goes up at once.
    if (m_lastQuantiser > 0 && !key)
        q = std::max(q, m_lastQuantiser / 2);
    return std::clamp(q, m_rules.minQuantiser, m_rules.maxQuantiser);
}

PicturePlan CoderPace::Plan(int64_t timeMs, bool keyAsked)
{
    const double bps = double(m_rules.bitsPerSecond);
    if (m_lastMs >= 0) {
        const double gap = std::clamp(double(timeMs - m_lastMs), SlotMs(), 2000.0);
        m_spacingMs += (gap - m_spacingMs) * 0.3;
        m_balanceBits += bps * double(std::max<int64_t>(timeMs - m_lastMs, 0)) / 1000;
    } else {
        m_balanceBits = bps * m_spacingMs / 1000;
    }
    m_balanceBits = std::min(m_balanceBits, bps * m_bankMs / 1000);
    m_lastMs = timeMs;
    PicturePlan plan;
    plan.key = keyAsked || KeyDue(timeMs);
    if (plan.key) {
        // Noted now: a coder that holds pictures back hands the packet
        // over only after the next few have been planned.
        m_lastKeyMs = timeMs;
        ++m_forcedKeys;
    }
    if (Budgeted()) {
        // What this picture stands for, and what the stream has left (or
        // overspent) beyond that of the time gone so far.
        const double share = bps * m_spacingMs / 1000;
        double target = share + (m_balanceBits - share) * m_spacingMs / std::max(m_bankMs, m_spacingMs);
        target = std::clamp(target, share * 0.1, share * 4);
        if (plan.key)
            target *= kKeyShare;
        // The first picture, a key picture and the largest of a recording,
        // may take half of what the stream saves up at most, as a coder's
        // buffer that starts full lets it; the next pictures pay it back.
        if (m_spentBits == 0)
            target = std::max(target, MostOwedBits());
        plan.quantiser = Quantiser(target, plan.key);
        // Pictures that cost more than the time they stand for even at the
        // coarsest quantiser (a busy game at a low rate) would carry the
        // stream past its rate for good: once the debt is at its most, such
        // a picture waits for the time to pay for it. Cheaper ones pay a
        // debt back by their quantiser; a due key frame goes in anyway.
        const double coarsest = m_meanComplexity / m_rules.maxQuantiser;
        plan.leftOut = !plan.key && m_spentBits > 0 && coarsest > share
                       && m_balanceBits - coarsest < -MostOwedBits();
        if (plan.leftOut)
            return plan;
    }
    // A coder that holds pictures back hands their packets over later, in
    // the order they were planned.
    m_planned.push_back(plan.quantiser);
    if (m_planned.size() > 64)
        m_planned.pop_front();
    return plan;
}

void CoderPace::Coded(int64_t bytes, bool key, double quantiser, bool bidirectional)
{
    const double bits = double(std::max<int64_t>(bytes, 0)) * 8;
    m_spentBits += bits;
    m_balanceBits -= bits;
    bool planned = true; // as the pace planned it: key or not
    if (key && m_forcedKeys > 0)
        --m_forcedKeys; // one planned, noted already
    else if (key)
        m_lastKeyMs = m_lastMs, planned = false; // of the coder's own accord: about now
    double q = quantiser;
    if (!m_planned.empty()) {
        if (q <= 0)
            q = m_planned.front();
        m_planned.pop_front();
    }
    if (Budgeted() && q > 0 && bits > 0 && !bidirectional) {
        double& c = m_complexity[key ? 1 : 0];
        const double seen = bits * q;
        // Busier pictures are believed at once (a picture must not pass
        // its limit twice), calmer ones by halves.
        c = key || seen > c ? seen : c + (seen - c) * 0.5;
        // A picture planned as a P picture that the coder made key (a scene
        // cut, or one coded again to fit a packet) is what such pictures cost.
        if (!key || !planned)
            m_meanComplexity += (seen - m_meanComplexity) * 0.25;
        m_lastQuantiser = q;
    }
}

} // namespace plat::coding
