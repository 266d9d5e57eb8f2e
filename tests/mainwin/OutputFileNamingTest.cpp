/*
 * Checks how output files get their names and what the time display shows, using fixed inputs so
 * that neither the clock nor the disk affects a result. A date and a game name first become a base
 * name, then a folder, an extension and, if needed, a counter are added around it. The fixture
 * supplies a set of paths to stand for files already present. The last tests cover the caption,
 * its hint and the elapsed time text.
 */
#include "mainwin/OutputFileNaming.h"

#include "capture/CapTypeRootClass.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

LocalDateTime March7th2006()
{
    LocalDateTime t;
    // Month, day, hour, minute and second are all single digits, so a lost leading zero shows up
    // in every pattern.
    t.year = 2006, t.month = 3, t.day = 7, t.hour = 9, t.minute = 5, t.second = 3;
    return t;
}

struct NameCase {
    int32_t type;
    int32_t sym;
    const char* expected;
};

TEST(FormatDateTimeName, PatternsAndSeparators)
{
    // The type picks the prefix, game name, year length and seconds; types 7 and -1 both give the
    // bare date and time. The sym value picks the separators: 0 gives dashes, 1 underscores, 2
    // dots, while 3 and 9 give none.
    const NameCase cases[] = {
        {0, 0, "3D_Test 06-03-07 09-05"},      {1, 0, "3D_Test 06-03-07 09-05-03"},
        {2, 0, "3D_Test 2006-03-07 09-05-03"}, {3, 0, "OVT 3D_Test 06-03-07 09-05"},
        {4, 0, "OVT 3D_Test 06-03-07 09-05-03"}, {5, 0, "OVT 06-03-07 09-05"},
        {6, 0, "OVT 06-03-07 09-05-03"},       {7, 0, "06-03-07 09-05"},
        {-1, 0, "06-03-07 09-05"},             {1, 1, "3D_Test 06_03_07 09_05_03"},
        {0, 2, "3D_Test 06.03.07 09.05"},      {1, 3, "3D_Test 060307 090503"},
        {2, 9, "3D_Test 20060307 090503"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(FormatDateTimeName(March7th2006(), c.type, c.sym, "3D_Test"), c.expected)
            << "type " << c.type << " sym " << c.sym;
}

TEST(FormatDateTimeName, YearDigitsAndEmptyGameName)
{
    LocalDateTime t = March7th2006();
    t.year = 2010;
    EXPECT_EQ(FormatDateTimeName(t, 2, 0, "G"), "G 2010-03-07 09-05-03");
    EXPECT_EQ(FormatDateTimeName(t, 0, 0, "G"), "G 10-03-07 09-05");
    // An empty game name leaves no leading blank, but two blanks after the prefix.
    EXPECT_EQ(FormatDateTimeName(t, 0, 0, ""), "10-03-07 09-05");
    EXPECT_EQ(FormatDateTimeName(t, 3, 0, "  "), "OVT  10-03-07 09-05");
}

TEST(FormatDateTimeName, GameNameCannotLeaveTheFolder)
{
    // Outer blanks are trimmed, and each separator, reserved or control character becomes one
    // underscore, so the nine after "wd" leave nine. Dots stay, harmless without a slash.
    const std::string name = FormatDateTimeName(March7th2006(), 0, 0, " ../../etc/pass:wd*?\"<>|\\\x01\x7f ");
    EXPECT_EQ(name, ".._.._etc_pass_wd_________ 06-03-07 09-05");
    EXPECT_EQ(name.find('/'), std::string::npos);

    // A name the engine fills up is cut, at a character boundary, so the
    // whole file name stays within 255 bytes.
    std::string longName;
    for (int i = 0; i < 130; ++i)
        longName += "\xC3\xA9"; // é
    // The input is 260 bytes of two-byte characters, so an odd size would mean a character was
    // split.
    const std::string cut = SafeFileNamePart(longName);
    EXPECT_LE(cut.size(), 200u);
    EXPECT_EQ(cut.size() % 2, 0u);
    // At the 200-byte limit this adds up to 4 + 200 + 20 + 11 = 235 bytes.
    const std::string full = "OVT " + FormatDateTimeName(March7th2006(), 2, 0, longName) + "_99999.rmvb";
    EXPECT_LE(full.size(), 255u);
}

class MakeOutputFileNameTest : public ::testing::Test {
protected:
    std::set<std::string> existing;
    std::string Make(const std::string& folder, int32_t type, int32_t imgFmt = 0)
    {
        // The lambda reads the set when called, so a test can reassign it between calls.
        return MakeOutputFileName(folder, "/cwd", "3D_Test 06-03-07 09-05", type, imgFmt,
                                  [this](const std::string& p) { return existing.count(p) > 0; });
    }
};

TEST_F(MakeOutputFileNameTest, ExtensionByType)
{
    // An image format without its own extension, such as 5, falls back to .bmp, and the unlisted
    // type 99 is named like a picture.
    const struct {
        int32_t type, imgFmt;
        const char* ext;
    } cases[] = {{1, 0, ".avi"},  {8, 0, ".avi"},  {3, 0, ".wmv"},  {4, 0, ".wav"},  {5, 0, ".wma"},
                 {6, 0, ".bmp"},  {6, 1, ".jpg"},  {6, 2, ".png"},  {7, 0, ".bmp"},  {7, 1, ".jpg"},
                 {7, 5, ".bmp"},  {9, 0, ".mp3"},  {10, 0, ".ogg"}, {11, 0, ".rm"},  {12, 0, ".ra"},
                 {13, 0, ".mov"}, {14, 0, ".mov"}, {99, 2, ".png"}};
    for (const auto& c : cases)
        EXPECT_EQ(Make("/save/", c.type, c.imgFmt), std::string("/save/3D_Test 06-03-07 09-05") + c.ext)
            << "type " << c.type;
}

TEST_F(MakeOutputFileNameTest, FolderForms)
{
    for (const char* folder : {"/save", "/save/", "  /save/  ", " /save"})
        EXPECT_EQ(Make(folder, 1), "/save/3D_Test 06-03-07 09-05.avi") << "'" << folder << "'";
    EXPECT_EQ(Make("   ", 1), "/cwd/3D_Test 06-03-07 09-05.avi");
}

TEST_F(MakeOutputFileNameTest, CounterSkipsTakenNamesAndCompanions)
{
    existing = {"/s/3D_Test 06-03-07 09-05.avi", "/s/3D_Test 06-03-07 09-05_1.avi"};
    EXPECT_EQ(Make("/s/", 1), "/s/3D_Test 06-03-07 09-05_2.avi");

    // The first picture of a sequence counts as taken too.
    existing = {"/s/3D_Test 06-03-07 09-05_0001.png"};
    // The plain .png name is free here, yet the _0001 picture still pushes the counter to _1.
    EXPECT_EQ(Make("/s/", 6, 2), "/s/3D_Test 06-03-07 09-05_1.png");

    existing = {"/s/3D_Test 06-03-07 09-05.rmvb"};
    EXPECT_EQ(Make("/s/", 11), "/s/3D_Test 06-03-07 09-05_1.rm");
    // ... but only for the types that have such a companion.
    EXPECT_EQ(Make("/s/", 12), "/s/3D_Test 06-03-07 09-05.ra");
}

TEST(TimeDisplay, CaptionByCapture)
{
    EXPECT_EQ(TimeDisplayFor(" Game ", false, 0, false).caption, "Game");
    EXPECT_EQ(TimeDisplayFor("Game", true, kTypeCode3D, true).caption, "Waiting for 3D ...");
    EXPECT_EQ(TimeDisplayFor("Game", true, kTypeCodeImage, true).caption, "00:00");
    EXPECT_EQ(TimeDisplayFor("Game", true, kTypeCodeImage, false).caption, "Game");
    EXPECT_EQ(TimeDisplayFor("Game", true, kTypeCode3D, true).hint, "Game");
}

TEST(TimeDisplay, ElapsedMinutesAreNotWrapped)
{
    EXPECT_EQ(ElapsedTimeText(0), "00:00");
    EXPECT_EQ(ElapsedTimeText(59999), "00:59");
    // 7507 seconds are 125 minutes and 7 seconds, with no hours field.
    EXPECT_EQ(ElapsedTimeText((2 * 3600 + 5 * 60 + 7) * 1000), "125:07");
}

} // namespace
