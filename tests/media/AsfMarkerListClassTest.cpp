// Marker names from their template, their order, and their way into the
// finished file (through the layer's in-memory runtime).
#include "media/AsfMarkerListClass.h"

#include "platform/Platform.h"
#include "platform/wmformat/FakeWmFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(AsfMarkerList, TemplatesExpandAtTheirFirstPlaceOnly)
{
    struct Case {
        const char* tmpl;
        const char* title;
        uint32_t timeMs;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"%n at %t", "game", 65432, "1 at 0:01:05.43", "2 at 0:01:05.43"},
        {"%F-%F", "game", 0, "game-%F", "game-%F"},
        {"  Marker \t", "game", 10, "Marker", "Marker"},
        // The first lower-case %t is raised too, and stays literal behind the first %T.
        {"%N %N %T %t", "x", 3723456, "1 %N 1:02:03.45 %T", "2 %N 1:02:03.45 %T"},
        // Placeholders are raised before the title goes in, so a "%n" of the title stays text.
        {"%f %n", "a%nb", 0, "a%nb 1", "a%nb 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl);
        TAsfMarkerListClass list;
        list.SetNameTemplate(c.tmpl, c.title);
        EXPECT_EQ(list.ExpandMarkerName(c.timeMs), c.first);
        EXPECT_EQ(list.ExpandMarkerName(c.timeMs), c.second);
    }
    TAsfMarkerListClass plain;
    plain.SetNameTemplate(" Marker ", "t");
    plain.AddMarker(5);
    EXPECT_EQ(plain.Counter(), 0);
}

TEST(AsfMarkerList, TimesPrintAsHoursMinutesSecondsHundredths)
{
    EXPECT_EQ(TAsfMarkerListClass::FormatMarkerTime(0), "0:00:00.00");
    EXPECT_EQ(TAsfMarkerListClass::FormatMarkerTime(90061010), "25:01:01.01");
    EXPECT_EQ(TAsfMarkerListClass::FormatMarkerTime(3723456), "1:02:03.45");
    EXPECT_EQ(TAsfMarkerListClass::FormatMarkerTime(0xFFFFFFFFu), "1193:02:47.29");
}

TEST(AsfMarkerList, KeepsTimeOrderWithALaterEqualTimeFirst)
{
    TAsfMarkerListClass list;
    list.SetNameTemplate("%n", "");
    EXPECT_EQ(list.AddMarker(2000), 0);
    EXPECT_EQ(list.AddMarker(1000), 0);
    EXPECT_EQ(list.AddMarker(2000), 1); // before the earlier one of the same time
    EXPECT_EQ(list.AddMarker(3000), 3);
    ASSERT_EQ(list.Count(), 4);
    const char* names[] = {"2", "3", "1", "4"};
    const uint32_t times[] = {1000, 2000, 2000, 3000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.Name(i), names[i]);
        EXPECT_EQ(list.TimeMs(i), times[i]);
    }
    // A new template drops the markers and the counter.
    list.SetNameTemplate("%n", "");
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.ExpandMarkerName(0), "1");
}

TEST(AsfMarkerList, WritesIntoTheFinishedFile)
{
    plat::wm::FakeWmFormat runtime;
    plat::ScopedPlatform platform{plat::Platform{.wmFormat = &runtime}};
    {
        auto writer = runtime.CreateWriter();
        plat::wm::WmProfile profile(plat::wm::WMT_VER_9_0);
        plat::wm::WmStreamConfig s;
        s.streamNumber = 1;
        s.mediaType.majortype = plat::wm::WMMEDIATYPE_Video;
        ASSERT_EQ(profile.AddStream(s), plat::wm::S_OK);
        writer->SetProfile(profile);
        writer->SetOutputFilename("/x/a.wmv");
        ASSERT_EQ(writer->BeginWriting(), plat::wm::S_OK);
        ASSERT_TRUE(writer->EndWriting().Ok());
    }
    TAsfMarkerListClass list;
    list.SetNameTemplate("M%n", "a");
    // With no markers the file is still opened and flushed.
    EXPECT_TRUE(list.WriteMarkersToFile(false, "/x/a.wmv"));
    EXPECT_EQ(runtime.File("/x/a.wmv").editorFlushes, 1);
    list.AddMarker(1500);
    list.AddMarker(500);
    EXPECT_TRUE(list.WriteMarkersToFile(false, "/x/a.wmv"));
    auto markers = runtime.File("/x/a.wmv").markers;
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0], (plat::wm::WmMarker{"M2", 5000000}));
    EXPECT_EQ(markers[1], (plat::wm::WmMarker{"M1", 15000000}));
    // Written again on top, or in place of what is there.
    EXPECT_TRUE(list.WriteMarkersToFile(false, "/x/a.wmv"));
    EXPECT_EQ(runtime.File("/x/a.wmv").markers.size(), 4u);
    EXPECT_TRUE(list.WriteMarkersToFile(true, "/x/a.wmv"));
    EXPECT_EQ(runtime.File("/x/a.wmv").markers.size(), 2u);
    EXPECT_FALSE(list.WriteMarkersToFile(false, "/x/missing.wmv"));
}

} // namespace
