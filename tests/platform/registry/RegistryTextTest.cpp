// The registry's text form: exact round trips and a parser that survives damage.
#include "platform/registry/RegistryText.h"

#include "Numbered.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>

namespace {

using plat::RegistryHive;
using plat::RegType;

// Index and byte value are the same here: byte i sits at position i, so substr(1, 91) is bytes 1
// to 91. Byte 0 is an ordinary character in the middle of the data for std::string, not an end
// mark.
std::string AllBytes()
{
    std::string s;
    for (int i = 0; i < 256; ++i)
        s += char(i);
    return s;
}

// Flattened view of a hive: "key|name|type|hex data" lines in store order.
void Flatten(const plat::RegKey& key, const std::string& path, std::vector<std::string>& out)
{
    // The path gets a line of its own even when the key holds no values. Without it, losing an
    // empty key such as Empty\Leaf would not show in the comparison.
    out.push_back(path + "/");
    for (const auto& [folded, value] : key.values) {
        std::string hex;
        // The loop variable is unsigned because a plain char from 0x80 up may be negative, and c
        // >> 4 would then index before the digit string.
        for (unsigned char c : value.data)
            hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
        // The name comes from the value, not from the folded map key, so a round trip that changed
        // the case of a name would fail the comparison.
        out.push_back(path + "|" + value.name + "|" + std::to_string(int(value.type)) + "|" + hex);
    }
    for (const auto& [folded, child] : key.subkeys)
        Flatten(*child, path + "\\" + child->name, out);
}

std::vector<std::string> Flatten(const RegistryHive& hive)
{
    std::vector<std::string> out;
    Flatten(hive.Root(), "", out);
    return out;
}

TEST(RegistryText, EveryByteInKeysNamesAndValuesSurvivesARoundTrip)
{
    RegistryHive hive;
    const std::string all = AllBytes();
    // The last two key names split the bytes at 92, the backslash: one holds bytes 1 to 91, the
    // other starts with the backslash and runs to 255. Names arrive as a list, so the backslash
    // has to come back as part of a name and not as a separator. Byte 0 is tested only through the
    // value below.
    plat::RegKey& odd = hive.FindOrCreate({"Soft[ware]", "Na%me \"q\"", all.substr(1, 91), all.substr(92)});
    RegistryHive::SetValue(odd, all, RegType::String, all);
    // An empty name with empty data is still a value of its own and must not vanish.
    RegistryHive::SetValue(odd, "", RegType::String, "");
    RegistryHive::SetValue(odd, "bin", RegType::Binary, all);
    RegistryHive::SetValue(odd, "empty bin", RegType::Binary, "");
    RegistryHive::SetValue(odd, "dw", RegType::DWord, plat::DWordBytes(0x80FF0001));
    RegistryHive::SetValue(hive.Root(), "at root", RegType::DWord, plat::DWordBytes(5));
    hive.FindOrCreate({"Empty", "Leaf"});

    const std::string text = plat::SerializeHive(hive);
    // The text may hold only newlines and printable ASCII. Bytes from 0x80 up fail whether char is
    // signed or not: negative ones are below 0x20, the others are not below 0x7f.
    for (char c : text)
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "raw byte " << int(c);

    RegistryHive back;
    ASSERT_TRUE(plat::ParseHive(text, back));
    EXPECT_EQ(Flatten(back), Flatten(hive));
    // Comparing the text as well shows that reading and writing an unchanged hive gives the same
    // bytes.
    EXPECT_EQ(plat::SerializeHive(back), text);
}

TEST(RegistryText, DWordsAreWrittenReadablyAndKeptLittleEndian)
{
    RegistryHive hive;
    RegistryHive::SetValue(hive.FindOrCreate({"K"}), "v", RegType::DWord, plat::DWordBytes(0x12345678));
    const std::string text = plat::SerializeHive(hive);
    EXPECT_EQ(text, "VELMORA-REGISTRY 1\n[K]\n\"v\"=dword:12345678\nEND\n");
    RegistryHive back;
    ASSERT_TRUE(plat::ParseHive(text, back));
    // The key was created as "K" and is found as "k". The values map is keyed by folded names, so
    // at("v") also relies on folding leaving lower case as it is.
    EXPECT_EQ(back.Find({"k"})->values.at("v").data, plat::DWordBytes(0x12345678));
}

// One input for which ParseHive must return false, with the values that must and must not be in
// the hive afterwards. Both lists use the "key|name" form; an empty list checks nothing.
struct Damaged {
    const char* what;
    std::string text;
    std::vector<std::string> present; // "key|name" that still read back
    std::vector<std::string> absent;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case prints its
// description instead of a dump of the struct.
void PrintTo(const Damaged& d, std::ostream* os)
{
    *os << d.what;
}

class DamagedText : public ::testing::TestWithParam<Damaged> {};

// The cut cases below search this text for "010203", "END" and the first newline, so an edit here
// moves their cut points.
const std::string kGood = "VELMORA-REGISTRY 1\n"
                          "[A]\n"
                          "\"one\"=dword:00000001\n"
                          "\"two\"=\"text\"\n"
                          "[B]\n"
                          "\"three\"=hex(3):010203\n"
                          "END\n";

// Splits at the first '|': "A|x" asks for value x in key A, and "|x" has an empty key path. A
// missing key counts as a missing value. The name is folded first because the map holds folded
// names; type and data are not compared.
bool Present(RegistryHive& hive, const std::string& keyAndName)
{
    const size_t bar = keyAndName.find('|');
    plat::RegKey* key = hive.Find(plat::SplitRegKey(keyAndName.substr(0, bar)));
    return key && key->values.count(plat::FoldRegName(keyAndName.substr(bar + 1))) > 0;
}

TEST_P(DamagedText, ReadsWhatItCanAndReportsTheDamage)
{
    const Damaged& c = GetParam();
    RegistryHive hive;
    // A false answer does not mean an empty hive. The values that could be read stay in it, and
    // the two loops check exactly which.
    EXPECT_FALSE(plat::ParseHive(c.text, hive));
    for (const std::string& p : c.present)
        EXPECT_TRUE(Present(hive, p)) << p;
    for (const std::string& a : c.absent)
        EXPECT_FALSE(Present(hive, a)) << a;
}

// The large counts probe different limits. 18446744073709551617 is 2^64 + 1, which would wrap to 1
// in 64 bits and then match the single byte that follows. The cut value line ends in "hex(3):010",
// one and a half bytes of three. The garbage case passes its length, 7, because its first byte is
// 0 and would otherwise end the string at once.
INSTANTIATE_TEST_SUITE_P(
    Inputs, DamagedText,
    ::testing::Values(
        Damaged{"empty file", "", {}, {"A|one"}},
        Damaged{"cut inside the last value line", kGood.substr(0, kGood.find("010203") + 3), {"A|one", "A|two"},
                {"B|three"}},
        Damaged{"cut after a whole line, no END", kGood.substr(0, kGood.find("END")), {"A|one", "B|three"}, {}},
        Damaged{"no header", kGood.substr(kGood.find('\n') + 1), {"A|one", "B|three"}, {}},
        Damaged{"other version", "VELMORA-REGISTRY 2" + kGood.substr(kGood.find('\n')), {"A|one"}, {}},
        Damaged{"binary shorter than its count",
                "VELMORA-REGISTRY 1\n[A]\n\"b\"=hex(5):0102\n\"one\"=dword:00000001\nEND\n", {"A|one"}, {"A|b"}},
        Damaged{"binary count beyond any limit", "VELMORA-REGISTRY 1\n[A]\n\"b\"=hex(9999999999):00\nEND\n", {}, {"A|b"}},
        Damaged{"binary count overflowing 64 bits",
                "VELMORA-REGISTRY 1\n[A]\n\"b\"=hex(18446744073709551617):00\nEND\n", {}, {"A|b"}},
        Damaged{"binary with a non-hex digit", "VELMORA-REGISTRY 1\n[A]\n\"b\"=hex(1):0g\nEND\n", {}, {"A|b"}},
        Damaged{"dword with seven digits", "VELMORA-REGISTRY 1\n[A]\n\"d\"=dword:0000001\nEND\n", {}, {"A|d"}},
        Damaged{"dword with nine digits", "VELMORA-REGISTRY 1\n[A]\n\"d\"=dword:000000001\nEND\n", {}, {"A|d"}},
        Damaged{"bad escape in a name", "VELMORA-REGISTRY 1\n[A]\n\"a%G1\"=dword:00000001\nEND\n", {}, {}},
        Damaged{"escape cut at the end of a string", "VELMORA-REGISTRY 1\n[A]\n\"s\"=\"ab%4\"\nEND\n", {}, {"A|s"}},
        Damaged{"raw control byte in a string", "VELMORA-REGISTRY 1\n[A]\n\"s\"=\"a\tb\"\nEND\n", {}, {"A|s"}},
        Damaged{"unterminated string", "VELMORA-REGISTRY 1\n[A]\n\"s\"=\"abc\nEND\n", {}, {"A|s"}},
        Damaged{"text after a string", "VELMORA-REGISTRY 1\n[A]\n\"s\"=\"abc\"x\nEND\n", {}, {"A|s"}},
        Damaged{"unknown value kind", "VELMORA-REGISTRY 1\n[A]\n\"s\"=qword:1\nEND\n", {}, {"A|s"}},
        Damaged{"name without value", "VELMORA-REGISTRY 1\n[A]\n\"s\"\nEND\n", {}, {"A|s"}},
        Damaged{"damaged key line drops its values, not into the key before",
                "VELMORA-REGISTRY 1\n[A]\n\"one\"=dword:00000001\n[B\n\"x\"=dword:00000002\nEND\n", {"A|one"},
                {"A|x", "B|x"}},
        Damaged{"bad escape in a key line",
                "VELMORA-REGISTRY 1\n[A]\n\"one\"=dword:00000001\n[B%Z]\n\"x\"=dword:00000002\nEND\n", {"A|one"},
                {"A|x"}},
        Damaged{"values before any key line", "VELMORA-REGISTRY 1\n\"x\"=dword:00000002\n[A]\nEND\n", {}, {"|x"}},
        Damaged{"bytes after END", kGood + "[C]\n\"x\"=dword:00000001\n", {"A|one", "B|three"}, {"C|x"}},
        Damaged{"CRLF line ends", "VELMORA-REGISTRY 1\r\n[A]\r\n\"one\"=dword:00000001\r\nEND\r\n", {}, {"A|one"}},
        Damaged{"binary garbage", std::string("\x00\xff\x7f[\"\n\x01", 7), {}, {}}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names and wants them
        // unique. "empty file" becomes empty_file, so two descriptions must differ in more than
        // punctuation.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(RegistryText, RandomDamageNeverBreaksTheParser)
{
    RegistryHive hive;
    plat::RegKey& key = hive.FindOrCreate({"Software", "Velmora", "Orvanta"});
    // The strings are 30-byte windows starting at 0 to 39, so together they cover bytes 0 to 68,
    // including newline, quote and percent. The binaries grow from 0 to 117 bytes.
    for (int i = 0; i < 40; ++i) {
        RegistryHive::SetValue(key, Numbered("d", i), RegType::DWord, plat::DWordBytes(uint32_t(i * 977)));
        RegistryHive::SetValue(key, Numbered("s", i), RegType::String, AllBytes().substr(size_t(i), 30));
        RegistryHive::SetValue(key, Numbered("b", i), RegType::Binary, AllBytes().substr(0, size_t(i * 3)));
    }
    const std::string good = plat::SerializeHive(hive);
    // The seed is fixed and the standard defines this generator's sequence, so a failing round
    // comes back on the next run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string text = good;
        const int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            // The text is never empty here, which the remainder needs: the serialised hive has
            // content, and the loop is left below as soon as an edit empties it.
            const size_t at = rng() % text.size();
            switch (rng() % 4) {
            case 0:
                text[at] = char(rng());
                break;
            case 1:
                // Removes 1 to 20 bytes; erase stops at the end of the text by itself when fewer
                // are left.
                text.erase(at, 1 + rng() % 20);
                break;
            case 2:
                // The literal has nine characters that carry meaning in the format, so an index of
                // 0 to 8 never picks its terminating zero.
                text.insert(at, 1, "\n\"%[]()0:"[rng() % 9]);
                break;
            default:
                text.resize(at);
                break;
            }
            // Cutting at position 0 or erasing a short rest can leave nothing to edit.
            if (text.empty())
                break;
        }
        RegistryHive back;
        (void)plat::ParseHive(text, back); // either answer: what it kept is checked below
        // Whatever survived must serialise and parse back cleanly.
        RegistryHive again;
        ASSERT_TRUE(plat::ParseHive(plat::SerializeHive(back), again));
    }
}

} // namespace
