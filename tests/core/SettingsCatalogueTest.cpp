/*
 * These tests hold the settings catalogue to its stored format, using a registry kept in memory.
 * One compares everything SaveSettings writes from defaults with a golden list, two check the
 * value names and the read order, and one gives the variables distinct values and sends them
 * through save, reset and load. The rows hold pointers to global variables, so a test changes and
 * reads settings through the row, and the reset between save and load is what proves that the
 * values came from the store.
 */
#include "SettingsFixture.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <set>
#include <sstream>

namespace {

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::ostringstream out;
    // The cast is needed because a uint8_t would be printed as a character. The width applies to
    // one output only, so it is set again for each byte: 10 and 255 give "0aff".
    for (uint8_t b : bytes)
        out << std::hex << std::setw(2) << std::setfill('0') << int(b);
    return out.str();
}

std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text does not loop for ever.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

using SettingsCatalogueTest = SettingsFixture;

// What SaveSettings writes after loading an empty store: every value name,
// type, width and default, in the stored order.
TEST_F(SettingsCatalogueTest, SaveFromDefaultsMatchesGoldenList)
{
    LoadSettings(env);
    plat::MemoryRegistry out;
    // The registry is swapped after the load, so the write log starts empty and holds nothing but
    // what SaveSettings writes.
    env.registry = &out;
    SaveSettings(env);

    std::vector<std::string> written;
    for (const plat::RegWriteRecord& r : out.WriteLog()) {
        if (r.op != plat::RegOp::Write)
            continue;
        EXPECT_EQ(r.root, plat::RegRoot::CurrentUser);
        EXPECT_EQ(r.key, kSettingsKey);
        // Each write becomes one line of name, type, size and value; a four-byte 7, for instance,
        // ends in "DWORD 4 7". Strings show a dash where the size would stand.
        std::string line = r.name + " ";
        switch (r.type) {
        case plat::RegType::DWord: {
            // Starting from zero lets a value narrower than four bytes fill just the low ones. The
            // width is still compared, because the recorded size goes into the line.
            uint32_t v = 0;
            std::memcpy(&v, r.data.data(), std::min<size_t>(4, r.data.size()));
            line += "DWORD " + std::to_string(r.size) + " " + std::to_string(v);
            break;
        }
        case plat::RegType::String:
            line += "SZ - \"" + std::string(r.data.begin(), r.data.end()) + "\"";
            break;
        default:
            line += "BINARY " + std::to_string(r.size) + " " + Hex(r.data);
        }
        written.push_back(line);
    }

    // Lines that are empty or begin with # are skipped, and {app} and {docs} stand for folders
    // that differ from run to run.
    std::ifstream golden(testsupport::SourceDir() + "/tests/core/SettingsSaveDefaults.golden");
    ASSERT_TRUE(golden) << "golden list not found";
    std::vector<std::string> expected;
    for (std::string line; std::getline(golden, line);)
        if (!line.empty() && line[0] != '#')
            expected.push_back(Replace(Replace(line, "{app}", app), "{docs}", docs));

    // The loop below indexes both lists, so a difference in length has to end the test here. The
    // number it reports counts the entries kept, not the lines of the file.
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(written[i], expected[i]) << "line " << i + 1;
}

TEST_F(SettingsCatalogueTest, ValueNamesAreThirtyDigitsAndDistinct)
{
    // The set starts with the name of the version value, so a row that reused that name would be
    // reported as a duplicate too.
    std::set<std::string> names{kSettingsVersionValueName};
    for (const SettingRow& row : SettingsCatalogue()) {
        const std::string name = row.valueName;
        EXPECT_EQ(name.size(), 30u) << row.setting;
        EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(uint8_t(c)); }))
            << row.setting;
        EXPECT_TRUE(names.insert(name).second) << "duplicate value name of " << row.setting;
    }
}

TEST_F(SettingsCatalogueTest, ReadOrderHoldsEveryRowOnce)
{
    const auto order = SettingsReadOrder();
    std::set<const SettingRow*> seen(order.begin(), order.end());
    // No duplicates here and the same length as the catalogue on the next line together mean that
    // no row is left out, as long as the order holds only catalogue rows.
    EXPECT_EQ(seen.size(), order.size());
    EXPECT_EQ(order.size(), SettingsCatalogue().size());
    auto pos = [&](const char* s) { return std::find(order.begin(), order.end(), FindSetting(s)) - order.begin(); };
    // The read order is not simply the catalogue order, so these lines pin the places that matter:
    // the size of the codec state comes directly before the state itself, and the codec names come
    // before the id or type of the same codec.
    EXPECT_EQ(pos("SaveFolder"), pos("MainWinLeft") + 1);
    EXPECT_EQ(pos("AviCodecStateSize") + 1, pos("AviCodecState"));
    EXPECT_EQ(pos("OggWaveFormat"), pos("Mp3EncModeMp3") + 1);
    EXPECT_EQ(pos("AsfEncodingModeA"), pos("LogoFontStyle") + 2);
    EXPECT_LT(pos("RmAudioCodecName"), pos("RmVideoCodecId"));
    EXPECT_LT(pos("MovVideoCodecName"), pos("MovVideoCodecType"));
}

// Every variable given a value of its own survives a save and a load: the
// rows write and read the same variable with the same kind.
TEST_F(SettingsCatalogueTest, EverySettingRoundTrips)
{
    // A screen this large keeps the test numbers, which start above 100000, within its bounds, so
    // a window position is not pulled back on load. Without the form callbacks the variables alone
    // carry the position.
    env.screenWidth = [] { return 1 << 30; };
    env.screenHeight = [] { return 1 << 30; };
    env.formTop.Clear(), env.formLeft.Clear();
    env.formHasMenu.Clear();
    env.removeFormMenu.Clear();
    env.setFormTop.Clear(), env.setFormLeft.Clear();

    // These settings name files and folders, so an invented text like "value 12" would not do. The
    // sound files are really created, to let their paths survive the load.
    std::map<std::string, std::string> text;
    text["LanguageFile"] = app + "Language/Korean.ini";
    text["SaveFolder"] = tmp.str() + "/saves";
    for (const char* s : {"StartSoundFile", "StopSoundFile", "PauseSoundFile", "ResumeSoundFile", "ClickSoundFile"})
        text[s] = MakeFile(app + s + ".wav");

    int i = 0;
    for (const SettingRow& row : SettingsCatalogue()) {
        // Counted before the skip, so a row's value depends on its place in the catalogue: the
        // first row, if it is an int32_t, gets 100007.
        ++i;
        // A load does not bring these rows back, so a changed value would differ after the reset.
        if (row.flags & kNotRead)
            continue;
        if (auto v = std::get_if<int32_t*>(&row.var))
            **v = 100000 + 7 * i;
        else if (auto v = std::get_if<uint16_t*>(&row.var))
            **v = uint16_t(1000 + i);
        else if (auto v = std::get_if<bool*>(&row.var))
            **v = row.num == 0;
        else if (auto v = std::get_if<std::string*>(&row.var))
            **v = text.count(row.setting) ? text[row.setting] : "value " + std::to_string(i);
        else if (auto v = std::get_if<WaveBlockVar>(&row.var))
            for (size_t b = 0; b < kWaveFormatBlockBytes; ++b)
                v->block[b] = uint8_t(i + b);
    }
    // The loop has no branch for the compress options or the codec state, so they are filled by
    // hand. Pointer and size must agree, because the snapshot reads AviCodecStateSize bytes from
    // AviCodecState.
    AviCompressOptions.fccHandler = MakeFourCC('x', 'v', 'i', 'd');
    AviCompressOptions.dwQuality = 4321;
    AviCodecState = static_cast<uint8_t*>(std::calloc(5, 1));
    AviCodecStateSize = 5;
    std::memcpy(AviCodecState, "\1\2\3\4\5", 5);

    SaveSettings(env);
    StoreVersion(uint32_t(kSettingsVersion));

    // Snapshot, then load over the plain defaults.
    std::vector<std::string> before;
    // Turns every row into a "name=value" text, read through its pointer at the time of the call,
    // so the same lambda serves before and after the load. A failed comparison then names the
    // setting by itself. The last branch is left for the codec state, which may be null.
    auto snapshot = [&] {
        std::vector<std::string> out;
        for (const SettingRow& row : SettingsCatalogue()) {
            std::string v = row.setting + std::string("=");
            if (auto p = std::get_if<int32_t*>(&row.var))
                v += std::to_string(**p);
            else if (auto p = std::get_if<uint32_t*>(&row.var))
                v += std::to_string(**p);
            else if (auto p = std::get_if<uint16_t*>(&row.var))
                v += std::to_string(**p);
            else if (auto p = std::get_if<bool*>(&row.var))
                v += **p ? "true" : "false";
            else if (auto p = std::get_if<std::string*>(&row.var))
                v += **p;
            else if (auto p = std::get_if<WaveBlockVar>(&row.var))
                v += Hex(Block(p->block));
            else if (std::holds_alternative<AVICOMPRESSOPTIONS*>(row.var))
                v += std::to_string(AviCompressOptions.fccHandler) + "/" + std::to_string(AviCompressOptions.dwQuality);
            else
                v += AviCodecState ? Hex(Block(AviCodecState, AviCodecStateSize)) : "none";
            out.push_back(v);
        }
        return out;
    };
    before = snapshot();
    // Wipes the test values from the variables; otherwise the second snapshot would match even if
    // the load did nothing.
    ResetSettingsToDefaults();
    LoadSettings(env);
    const auto after = snapshot();
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < before.size(); ++k)
        EXPECT_EQ(after[k], before[k]);
}

TEST(RunState, ProcessorClassFromCount)
{
    struct Case {
        int32_t count;
        bool vista;
        int32_t want;
    };
    // The flag moves the limits: with it, class 1 starts at 4 processors and class 2 at 8; without
    // it, they start at 2 and 4. The rows sit on both sides of each limit, so 3 and 4 with the
    // flag give 0 and 1.
    const Case cases[] = {{1, true, 0}, {3, true, 0}, {4, true, 1}, {7, true, 1}, {8, true, 2}, {64, true, 2},
                          {1, false, 0}, {2, false, 1}, {3, false, 1}, {4, false, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(ProcessorClassFor(c.count, c.vista), c.want) << c.count << " vista " << c.vista;
}

} // namespace
