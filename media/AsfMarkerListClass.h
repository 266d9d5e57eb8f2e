#pragma once
// The markers of a Windows Media recording: the main window adds one at the
// recording's elapsed time on each press of the marker hot key, named from
// a template ("%F" the file's title, "%N" a running number, "%T" the time
// as h:mm:ss.hh, each only at its first place); they are kept in time order
// and written into the finished file once its writer has closed it.
//
// User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

class TAsfMarkerListClass {
public:
    TAsfMarkerListClass() { Clear(); }

    void Clear();
    // Drops every marker and the counter, then keeps the template with its
    // first %f, %n and %t in upper case and its first %F replaced by the
    // file's title.
    void SetNameTemplate(const std::string& nameTemplate, const std::string& fileTitle);
    std::string ExpandMarkerName(uint32_t timeMs);
    static std::string FormatMarkerTime(uint32_t timeMs);
    // Where a marker of that time goes: before the first marker at the same
    // time or later.
    int32_t FindInsertIndex(uint32_t timeMs) const;
    int32_t InsertMarker(const std::string& name, uint32_t timeMs);
    int32_t AddMarker(uint32_t timeMs);

    // Adds every marker to the finished file (after removing those it has
    // when clearExisting); true when every step worked. Markers added
    // before a failure stay in the file.
    [[nodiscard]] bool WriteMarkersToFile(bool clearExisting, const std::string& fileName);
    [[nodiscard]] bool RemoveMarkersFromFile(const std::string& fileName);

    int32_t Count() const { return int32_t(m_names.size()); }
    const std::string& Name(int32_t i) const { return m_names.at(size_t(i)); }
    uint32_t TimeMs(int32_t i) const;
    const std::string& NameTemplate() const { return m_nameTemplate; }
    int32_t Counter() const { return m_counter; }

private:
    std::vector<std::string> m_names;
    std::vector<std::string> m_times; // decimal ms, parallel to m_names
    std::string m_nameTemplate;
    int32_t m_counter = 0;
    std::string m_timeText;
};
