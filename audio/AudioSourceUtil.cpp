/*
 * Finds and sets recording lines through a device's mixer: which sources are active, which line is
 * the microphone and which carries the mixed sound. The line searches start from
 * RecordingDestinationIndex and walk that destination's connections; -1 there ends the search.
 * ApplyMicrophoneSelection and ApplyMixedSelection work on a mixer the caller has bound, and with
 * apply false they only look. SelectMicrophoneLine, SelectMixedLine and GetActiveSourceNames bind
 * a temporary one by device id. An exception during the walk ends it, and what was found up to
 * then is returned.
 */
#include "audio/AudioSourceUtil.h"

#include "audio/TavoMixer.h"
#include "core/TextTrim.h"
#include "platform/Platform.h"
#include "platform/wave/Wave.h"

#include <cctype>
#include <exception>
#include <functional>
#include <vector>

namespace {

struct TypeName {
    uint32_t type;
    const char* name;
    const char* shortName;
    bool kindOnly; // named by GetLineTypeNames only with the kinds flag
};

// Destinations have the low numbers and sources start at 0x1001, so some names stand under both.
// GetLineTypeName ignores kindOnly: type 3 gives "Monitor" there, but two empty strings from
// GetLineTypeNames unless kinds is set.
constexpr TypeName kTypes[] = {
    {1, "Digital", "Digital", true},
    {2, "Line", "Line", false},
    {3, "Monitor", "Monitor", true},
    {4, "Speakers", "Spk", false},
    {5, "Headphones", "HeadP", false},
    {6, "Telephone", "Tel", false},
    {7, "Wave In", "WaveIn", false},
    {8, "Voice In", "VoiceIn", false},
    {0x1001, "Digital", "Digital", true},
    {0x1002, "Line", "Line", false},
    {0x1003, "Microphone", "Mic", false},
    {0x1004, "Synthesizer", "Synth", false},
    {0x1005, "Compact Disc", "CD", false},
    {0x1006, "Telephone", "Tel", false},
    {0x1007, "PC Speaker", "PCSpk", false},
    {0x1008, "Wave Out", "WaveOut", false},
    {0x1009, "Auxiliary", "Aux", false},
    {0x100A, "Analog", "Analog", true},
};

std::string Upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool Holds(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Runs fn on a mixer bound to the device's mixer, then drops it.
template <class Fn>
auto WithDeviceMixer(int32_t device, Fn fn)
{
    // The mixer ends with this call, so fn must return a value of its own and nothing that points
    // into it.
    TTavoMixer mixer(nullptr);
    mixer.ReinitWaveInDevID(uint32_t(device));
    return fn(mixer);
}

} // namespace

int RecordingDestinationIndex(const TTavoMixer& mixer)
{
    const TTavoMixDestinations* list = mixer.Destinations();
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (list->GetDestination(i)->Line.dwComponentType == plat::MIXERLINE_COMPONENTTYPE_DST_WAVEIN)
            return i;
    return -1;
}

std::string GetLineTypeName(uint32_t type)
{
    for (const TypeName& t : kTypes)
        if (t.type == type)
            return t.name;
    return {};
}

void GetLineTypeNames(uint32_t type, std::string& shortName, std::string& longName, bool kinds)
{
    shortName.clear();
    longName.clear();
    for (const TypeName& t : kTypes)
        if (t.type == type && (!t.kindOnly || kinds)) {
            shortName = t.shortName;
            longName = t.name;
        }
}

std::string GetActiveSourceNames(int32_t device)
{
    return WithDeviceMixer(device, [](TTavoMixer& mixer) {
        std::string names;
        try {
            const int d = RecordingDestinationIndex(mixer);
            if (d < 0)
                return names;
            const TTavoMixConnections& conns = *mixer.Destinations()->GetDestination(d)->Connections;
            for (int j = 0; j < conns.GetCount(); ++j) {
                TMixerReading r;
                if (mixer.GetVolume(d, j, r) && r.Active()) {
                    if (!names.empty())
                        names += ", ";
                    names += TrimBlanks(conns.GetConnection(j)->Line.szName);
                }
            }
            // A master that is no select list and has State above 0 empties the list, however many
            // lines are active.
            if (mixer.EnabledMasterControl(d)) {
                TMixerReading master;
                if (mixer.GetVolume(d, -1, master) && !master.IsSelectList && master.State > 0)
                    names.clear();
            }
        } catch (const std::exception&) {
        }
        return names;
    });
}

bool ApplyMicrophoneSelection(TTavoMixer* mixer, bool apply)
{
    if (!mixer)
        return false;
    bool found = false;
    try {
        const int d = RecordingDestinationIndex(*mixer);
        if (d < 0)
            return false;
        const TTavoMixConnections& conns = *mixer->Destinations()->GetDestination(d)->Connections;
        for (int j = 0; j < conns.GetCount(); ++j) {
            TMixerReading r;
            mixer->GetVolume(d, j, r);
            const bool mic = conns.GetConnection(j)->Line.dwComponentType == plat::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
            found = found || mic;
            // The last argument changes meaning with the kind of mixer: in a select list the
            // microphone gets 1 and the others 0, elsewhere it gets 0 and the others 1, as a mute
            // flag would be. The volume just read is written back with it.
            if (apply)
                mixer->SetVolume(d, j, r.LeftVolume, -1, r.IsSelectList ? int32_t(mic) : int32_t(!mic));
        }
    } catch (const std::exception&) {
    }
    return found;
}

bool ApplyMixedSelection(TTavoMixer* mixer, bool apply, const std::string& keyword1, const std::string& keyword2)
{
    if (!mixer)
        return false;
    int chosen = -1;
    try {
        const int d = RecordingDestinationIndex(*mixer);
        if (d < 0)
            return false;
        auto keyword = [](const std::string& k) {
            std::string u = TrimBlanks(Upper(k));
            // An empty keyword would be found in every name. The replacement holds lower-case
            // letters, which no upper-cased name can match, so a blank keyword drops out of the
            // rules.
            return u.empty() ? std::string("123xxxxx89") : u;
        };
        const std::string k1 = keyword(keyword1), k2 = keyword(keyword2);
        const TTavoMixConnections& conns = *mixer->Destinations()->GetDestination(d)->Connections;
        std::vector<std::string> names;
        for (int j = 0; j < conns.GetCount(); ++j)
            names.push_back(Upper(conns.GetConnection(j)->Line.szName));
        auto first = [&](auto test) {
            for (size_t j = 0; j < names.size(); ++j)
                if (test(names[j]))
                    return int(j);
            return -1;
        };
        // Each rule in turn over all names: an earlier rule wins over an earlier name.
        const std::function<bool(const std::string&)> rules[] = {
            [](const std::string& n) { return Holds(n, "ALL"); },
            [](const std::string& n) { return Holds(n, "SUM"); },
            [](const std::string& n) {
                return Holds(n, "MIXED") && (Holds(n, "STEREO") || Holds(n, "OUTPUT") || Holds(n, "WAVE"));
            },
            [&](const std::string& n) { return Holds(n, k1) && Holds(n, k2); },
            [](const std::string& n) { return Holds(n, "WHAT") && Holds(n, "HEAR"); },
        };
        // With the names Microphone, Wave Out Mix and Sum, the second rule picks index 2 before
        // the MIX fallback could pick index 1.
        for (const auto& rule : rules)
            if (chosen < 0)
                chosen = first(rule);
        // If only keyword1 is given, the rule asking for both fails and keyword1 gets its chance
        // alone here, after MIX and before WAVE.
        for (const std::string& fallback : {std::string("MIX"), k1, std::string("WAVE")})
            if (chosen < 0)
                chosen = first([&](const std::string& n) { return Holds(n, fallback); });
        // Nothing is written unless a line was chosen, so a failed search leaves the device's
        // lines as they were.
        if (!apply || chosen < 0)
            return chosen >= 0;
        for (int j = 0; j < conns.GetCount(); ++j) {
            TMixerReading r;
            mixer->GetVolume(d, j, r);
            const bool it = j == chosen;
            mixer->SetVolume(d, j, r.LeftVolume, -1, r.IsSelectList ? int32_t(it) : int32_t(!it));
        }
    } catch (const std::exception&) {
    }
    return chosen >= 0;
}

bool SelectMicrophoneLine(int32_t device, bool apply)
{
    return WithDeviceMixer(device, [apply](TTavoMixer& mixer) {
        const bool ok = ApplyMicrophoneSelection(&mixer, apply);
        // With apply, a successful pass is followed by a second, which reads the lines as the
        // first left them, writes them again and gives the result.
        return ok && apply ? ApplyMicrophoneSelection(&mixer, apply) : ok;
    });
}

bool SelectMixedLine(int32_t device, bool apply, const std::string& keyword1, const std::string& keyword2)
{
    return WithDeviceMixer(device, [&](TTavoMixer& mixer) {
        const bool ok = ApplyMixedSelection(&mixer, apply, keyword1, keyword2);
        return ok && apply ? ApplyMixedSelection(&mixer, apply, keyword1, keyword2) : ok;
    });
}

int32_t FindMicrophoneDevice()
{
    const plat::UINT n = plat::Wave().waveInGetNumDevs();
    if (n == 0)
        return -1;
    TTavoMixer mixer(nullptr);
    // One mixer is rebound to each device in turn, and with apply false nothing is written. The
    // first device with a microphone line wins: if devices 1 and 2 both have one, 1 is returned.
    for (plat::UINT device = 0; device < n; ++device) {
        mixer.ReinitWaveInDevID(device);
        if (ApplyMicrophoneSelection(&mixer, false))
            return int32_t(device);
    }
    // -1 means none here, though the same number is the playback source's id in the source window,
    // so a caller must test it before selecting.
    return -1;
}
