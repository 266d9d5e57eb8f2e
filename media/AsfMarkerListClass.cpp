/*
 * Names markers from a template and keeps them in two parallel lists, sorted by time, until they
 * are written into a finished file. SetNameTemplate has to come before the first AddMarker, since
 * it empties the lists and the counter. AddMarker expands the template, finds the place by time
 * and inserts. Writing and removing each open their own metadata editor on the file and report
 * success only if each step worked.
 */
#include "media/AsfMarkerListClass.h"

#include "core/TextTrim.h"
#include "platform/wmformat/WmFormat.h"

#include <cstdio>
#include <cstdlib>

using namespace plat::wm;

namespace {

// The first "%x" with its letter in upper case.
void RaiseFirst(std::string& s, char lower)
{
    const size_t at = s.find(std::string("%") + lower);
    if (at != std::string::npos)
        s[at + 1] = char(lower - 'a' + 'A');
}

bool ReplaceFirst(std::string& s, const std::string& what, const std::string& with)
{
    const size_t at = s.find(what);
    if (at == std::string::npos)
        return false;
    s.replace(at, what.size(), with);
    return true;
}

} // namespace

void TAsfMarkerListClass::Clear()
{
    m_nameTemplate.clear();
    m_counter = 0;
    m_timeText.clear();
    m_names.clear();
    m_times.clear();
}

void TAsfMarkerListClass::SetNameTemplate(const std::string& nameTemplate, const std::string& fileTitle)
{
    Clear();
    std::string t = TrimBlanks(nameTemplate);
    RaiseFirst(t, 'f');
    RaiseFirst(t, 'n');
    RaiseFirst(t, 't');
    // Done after the raising, so a lower-case %n or %t in the file's title stays plain text.
    ReplaceFirst(t, "%F", fileTitle);
    m_nameTemplate = t;
}

std::string TAsfMarkerListClass::ExpandMarkerName(uint32_t timeMs)
{
    std::string name = TrimBlanks(m_nameTemplate);
    // The number moves only for templates with %N, and on each call, whether or not the name is
    // then inserted.
    if (name.find("%N") != std::string::npos)
        ReplaceFirst(name, "%N", std::to_string(++m_counter));
    if (name.find("%T") != std::string::npos) {
        m_timeText = FormatMarkerTime(timeMs);
        ReplaceFirst(name, "%T", m_timeText);
    }
    return name;
}

std::string TAsfMarkerListClass::FormatMarkerTime(uint32_t timeMs)
{
    const uint32_t s = timeMs / 1000;
    char text[64];
    // 3723450 ms is 3723 s and prints as 1:02:03.45. Hundredths are cut off, not rounded.
    std::snprintf(text, sizeof text, "%u:%02u:%02u.%02u", s / 3600, (s / 60) % 60, s % 60, (timeMs % 1000) / 10);
    return text;
}

uint32_t TAsfMarkerListClass::TimeMs(int32_t i) const
{
    return uint32_t(std::strtoul(m_times.at(size_t(i)).c_str(), nullptr, 10));
}

int32_t TAsfMarkerListClass::FindInsertIndex(uint32_t timeMs) const
{
    // A new marker at 2000 among 1000 and 2000 gets index 1, ahead of the older one with the same
    // time.
    for (int32_t i = 0; i < Count(); ++i)
        if (TimeMs(i) >= timeMs)
            return i;
    return Count();
}

int32_t TAsfMarkerListClass::InsertMarker(const std::string& name, uint32_t timeMs)
{
    const int32_t at = FindInsertIndex(timeMs);
    m_names.insert(m_names.begin() + at, name);
    m_times.insert(m_times.begin() + at, std::to_string(timeMs));
    return at;
}

int32_t TAsfMarkerListClass::AddMarker(uint32_t timeMs) { return InsertMarker(ExpandMarkerName(timeMs), timeMs); }

bool TAsfMarkerListClass::WriteMarkersToFile(bool clearExisting, const std::string& fileName)
{
    if (clearExisting && !RemoveMarkersFromFile(fileName))
        return false; // the old markers would stay beside the new ones
    std::unique_ptr<IWMMetadataEditor> editor = InstalledWmFormat().CreateEditor();
    if (!editor)
        return false;
    // Times go out in units of 100 ns, so 1500 ms becomes 15000000. They are widened to 64 bits
    // before multiplying, as 32 bits would overflow after about seven minutes.
    bool ok = !Failed(editor->Open(fileName));
    // From the last to the first, as the header takes them.
    for (int32_t i = Count() - 1; ok && i >= 0; --i)
        ok = !Failed(editor->AddMarker(m_names[size_t(i)], uint64_t(TimeMs(i)) * 10000));
    const bool flushed = !Failed(editor->Flush());
    const bool closed = !Failed(editor->Close());
    return ok && flushed && closed;
}

bool TAsfMarkerListClass::RemoveMarkersFromFile(const std::string& fileName)
{
    std::unique_ptr<IWMMetadataEditor> editor = InstalledWmFormat().CreateEditor();
    if (!editor)
        return false;
    // The count is read once and index 0 removed that many times, since the remaining markers move
    // down after each removal.
    uint16_t count = 0;
    bool ok = !Failed(editor->Open(fileName)) && !Failed(editor->GetMarkerCount(count));
    for (uint16_t i = 0; ok && i < count; ++i)
        ok = !Failed(editor->RemoveMarker(0));
    const bool flushed = !Failed(editor->Flush());
    const bool closed = !Failed(editor->Close());
    return ok && flushed && closed;
}
