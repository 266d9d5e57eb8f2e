// PNG files of every bitmap form, read back by a PNG decoder outside the
// program (python3's standard library), and the reduction to 8 bits.
#include "platform/image/Image.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Plain red, green, blue order, unlike the blue-first order of bitmap rows and colour tables; the
// comparison lets whole pictures be compared at once.
struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Decodes a PNG (8-bit RGB or palette, no interlace) with zlib alone and
// prints for each file "width height colortype palettecount" and then each
// pixel as rrggbb. One run reads many files: starting python is slow here.
const char* kPngReader = R"PY(
import sys, zlib, struct
def read(name):
    data = open(name, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    pos, idat, plte = 8, b'', b''
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos+8])
        body = data[pos+8:pos+8+n]
        if kind == b'IHDR': w, h, depth, ctype, _, _, lace = struct.unpack('>IIBBBBB', body)
        elif kind == b'PLTE': plte = body
        elif kind == b'IDAT': idat += body
        pos += 12 + n
    assert depth == 8 and lace == 0
    bpp = 3 if ctype == 2 else 1
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev, i = [], bytearray(stride), 0
    for y in range(h):
        f = raw[i]; line = bytearray(raw[i+1:i+1+stride]); i += 1 + stride
        for x in range(stride):
            a = line[x-bpp] if x >= bpp else 0
            b = prev[x]; c = prev[x-bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c; pa, pb, pc = abs(p-a), abs(p-b), abs(p-c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line); prev = line
    out = ['%d %d %d %d' % (w, h, ctype, len(plte) // 3)]
    for line in rows:
        px = []
        for x in range(w):
            if ctype == 2: px.append(line[x*3:x*3+3].hex())
            else: px.append(plte[line[x]*3:line[x]*3+3].hex())
        out.append(' '.join(px))
    return '\n'.join(out)
print('\n'.join(read(n) for n in sys.argv[1:]))
)PY";

// The outcome for one file. ok stays false unless the size and every pixel were read, so a test
// should check it before it trusts the other fields.
struct PngRead {
    bool ok = false;
    int width = 0, height = 0, colorType = 0, paletteCount = 0;
    std::vector<Rgb> pixels; // top-down
};

// Returns one result per file in the order given. All files share one python run, so a single bad
// file fails them all; the list still has its full length then, with every ok false.
std::vector<PngRead> ReadPngs(const std::vector<std::string>& files)
{
    std::vector<std::string> argv{"python3", "-c", kPngReader};
    argv.insert(argv.end(), files.begin(), files.end());
    const auto res = testsupport::RunProgram(argv);
    std::vector<PngRead> all(files.size());
    if (res.exitCode != 0) {
        ADD_FAILURE() << "python3 could not read the files: " << res.err;
        return all;
    }
    std::istringstream in(res.out);
    for (PngRead& r : all) {
        in >> r.width >> r.height >> r.colorType >> r.paletteCount;
        std::string hex;
        // The count is tested before the extraction, so the loop never takes a word beyond this
        // picture; that word would be the width of the next file. Output that ends early leaves
        // too few pixels, and ok becomes false.
        for (size_t i = 0; i < size_t(r.width) * size_t(r.height) && in >> hex; ++i) {
            // The word 102030 is read as hexadecimal and splits into red 0x10, green 0x20 and blue
            // 0x30.
            const unsigned v = unsigned(std::stoul(hex, nullptr, 16));
            r.pixels.push_back(Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        }
        r.ok = r.width > 0 && r.pixels.size() == size_t(r.width) * size_t(r.height);
    }
    return all;
}

PngRead ReadPng(const std::string& file)
{
    return ReadPngs({file})[0];
}

// Writes the low byte first, as bitmap headers need it, whatever the byte order of the machine: 40
// becomes 28 00 00 00.
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The info block: header, then masks or colour table.
Bytes Header(int32_t w, int32_t h, uint16_t bits, uint32_t compression, const std::vector<uint32_t>& tail)
{
    // The header takes 40 bytes and each mask or colour 4. The fields set below are the header
    // size at 0, width at 4, height at 8, planes at 12, bits per pixel at 14, compression at 16,
    // image size at 20 and the number of colours at 32.
    Bytes b(40 + tail.size() * 4, 0);
    Put32(&b[0], 40);
    Put32(&b[4], uint32_t(w));
    // A negative height marks rows stored from the top down; the cast keeps its sign bits, so -4
    // is written as FC FF FF FF.
    Put32(&b[8], uint32_t(h));
    b[12] = 1;
    b[14] = uint8_t(bits);
    Put32(&b[16], compression);
    // Rows are padded to a multiple of 4 bytes. Five pixels of 24 bits are 120 bits, (120 + 31) /
    // 32 gives 4 words, so a row has 16 bytes of which 15 hold pixels.
    const uint32_t row = (uint32_t(w) * bits + 31) / 32 * 4;
    Put32(&b[20], row * uint32_t(h < 0 ? -h : h));
    // Only a colour table is counted here. The masks of the 16-bit and 32-bit forms also come in
    // tail but are not colours, so the field stays 0 for them.
    if (bits <= 8)
        Put32(&b[32], uint32_t(tail.size()));
    for (size_t i = 0; i < tail.size(); ++i)
        Put32(&b[40 + i * 4], tail[i]);
    return b;
}

// A picture in one bitmap form, with what each pixel must read back as.
struct Picture {
    Bytes info;
    Bytes bits;
    std::vector<Rgb> expected; // top-down
};

// Fills a picture whose pixel (x, y) holds value(x, y) in the form's own
// encoding; `decode` turns that value into the colour a reader must see.
Picture Make(int32_t w, int32_t h, uint16_t bits, uint32_t compression, const std::vector<uint32_t>& tail,
             const std::function<uint32_t(int, int)>& value, const std::function<Rgb(uint32_t)>& decode)
{
    Picture p;
    p.info = Header(w, h, bits, compression, tail);
    const int32_t rows = h < 0 ? -h : h;
    const size_t row = (size_t(w) * bits + 31) / 32 * 4;
    // Padding bytes are filled so that a writer reading them shows up.
    p.bits.assign(row * size_t(rows), 0xA5);
    for (int y = 0; y < rows; ++y) {
        // With a positive height the bottom row comes first in memory: of 3 rows, y = 0 goes to
        // row 2. The loop itself runs from the top down, which puts expected in that order for
        // both kinds.
        const int memRow = h > 0 ? rows - 1 - y : y;
        uint8_t* r = p.bits.data() + size_t(memRow) * row;
        for (int x = 0; x < w; ++x) {
            const uint32_t v = value(x, y);
            switch (bits) {
            case 1:
                // The leftmost pixel is the highest bit, so x = 10 is bit 0x20 of byte 1. The bit
                // is cleared first because the buffer starts out filled with 0xA5.
                r[x / 8] = uint8_t((r[x / 8] & ~(0x80 >> (x % 8))) | (v ? 0x80 >> (x % 8) : 0));
                break;
            case 4:
                // The even pixel takes the high half of the byte and the odd one the low half,
                // each keeping the other. The value is not masked, so it must be below 16.
                r[x / 2] = uint8_t((x & 1) ? ((r[x / 2] & 0xF0) | v) : ((r[x / 2] & 0x0F) | v << 4));
                break;
            case 8:
                r[x] = uint8_t(v);
                break;
            case 16:
                r[x * 2] = uint8_t(v);
                r[x * 2 + 1] = uint8_t(v >> 8);
                break;
            default:
                // Low byte first, so a value 0xRRGGBB lands in memory as blue, green, red, and a
                // 32-bit form adds its top byte as the fourth.
                for (int i = 0; i < bits / 8; ++i)
                    r[x * (bits / 8) + i] = uint8_t(v >> (8 * i));
            }
            p.expected.push_back(decode(v));
        }
    }
    return p;
}

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 255, 16
// becomes 132 and 0 stays 0.
uint8_t Expand5(unsigned v) { return uint8_t(v << 3 | v >> 2); }

// Holds a function and not a finished picture, so each picture is built only when the test reaches
// its case.
struct FormCase {
    const char* name;
    std::function<Picture()> make;
};

// Builds 0xRRGGBB entries that differ from each other for up to 256 colours, because 37 is odd and
// red alone never repeats. A wrong index therefore shows as a wrong colour. Entry 1 is red 37,
// green 91, blue 242.
std::vector<uint32_t> Palette(unsigned n)
{
    std::vector<uint32_t> t;
    for (unsigned i = 0; i < n; ++i)
        t.push_back((i * 37 & 255) << 16 | (i * 91 & 255) << 8 | (255 - i * 13 % 256));
    return t;
}

Rgb FromTable(const std::vector<uint32_t>& t, uint32_t i)
{
    return Rgb{uint8_t(t[i] >> 16), uint8_t(t[i] >> 8), uint8_t(t[i])};
}

std::vector<FormCase> FormCases()
{
    // These helpers are local, so the cases below capture them by value; references would dangle
    // once the list is returned.
    auto bgr = [](uint32_t v) { return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
    // The channels follow different rules, so swapped channels or axes show up: pixel (2, 1) has
    // red 80, green 60, blue 14.
    auto colour = [](int x, int y) { return uint32_t((x * 40) & 255) << 16 | uint32_t((y * 60) & 255) << 8 | uint32_t((x * y * 7) & 255); };
    auto c555 = [](uint32_t v) { return Rgb{Expand5(v >> 10 & 31), Expand5(v >> 5 & 31), Expand5(v & 31)}; };
    auto c565 = [](uint32_t v) {
        // Green has six bits in this form, so it is widened by its own top two bits: 63 becomes
        // 252 | 3 = 255.
        const unsigned g = v >> 5 & 63;
        return Rgb{Expand5(v >> 11 & 31), uint8_t(g << 2 | g >> 4), Expand5(v & 31)};
    };
    // The mask keeps bit 15 clear, which 5-5-5 does not use; the 5-6-5 form needs all sixteen
    // bits.
    auto word = [](int x, int y) { return uint32_t((x * 2671 + y * 977) & 0x7FFF); };
    auto word565 = [](int x, int y) { return uint32_t((x * 2671 + y * 977) & 0xFFFF); };
    return {
        {"24-bit bottom-up, odd width", [=] { return Make(5, 3, 24, 0, {}, colour, bgr); }},
        {"24-bit top-down", [=] { return Make(6, -4, 24, 0, {}, colour, bgr); }},
        {"32-bit, fourth byte not alpha", [=] {
             // The fourth byte runs from 1 to 241 across the row while the expected colour leaves
             // it out, so a writer that blended with it would change the pixels.
             return Make(7, 3, 32, 0, {}, [=](int x, int y) { return colour(x, y) | uint32_t(x * 40 + 1) << 24; }, bgr);
         }},
        {"32-bit bit fields", [=] { return Make(4, 2, 32, 3, {0xFF0000, 0xFF00, 0xFF}, colour, bgr); }},
        {"16-bit 5-5-5", [=] { return Make(3, 5, 16, 0, {}, word, c555); }},
        {"16-bit 5-6-5 bit fields", [=] { return Make(5, 2, 16, 3, {0xF800, 0x07E0, 0x001F}, word565, c565); }},
        {"8-bit palette", [=] {
             // The table is shorter than the 256 entries an 8-bit index could reach, so the writer
             // has to go by the count in the header. The remainder keeps each index below 200.
             const auto t = Palette(200);
             return Make(9, 4, 8, 0, t, [](int x, int y) { return uint32_t((x * 17 + y * 31) % 200); },
                         [t](uint32_t v) { return FromTable(t, v); });
         }},
        {"4-bit palette, odd width", [=] {
             // Seven pixels need three and a half bytes, so the low half of the last pixel byte
             // still holds filler.
             const auto t = Palette(16);
             return Make(7, 3, 4, 0, t, [](int x, int y) { return uint32_t((x + y * 3) % 16); },
                         [t](uint32_t v) { return FromTable(t, v); });
         }},
        {"1-bit palette", [=] {
             // Eleven pixels end three bits into the second byte, which tests a row that stops
             // inside a byte.
             const std::vector<uint32_t> t{0x102030, 0xF0E0D0};
             return Make(11, 2, 1, 0, t, [](int x, int y) { return uint32_t((x + y) & 1); },
                         [t](uint32_t v) { return FromTable(t, v); });
         }},
    };
}

TEST(WritePngFileTest, EveryFormReadsBackPixelForPixel)
{
    testsupport::TempDir dir;
    std::vector<std::string> files;
    std::vector<Picture> pictures;
    const auto cases = FormCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Picture p = cases[i].make();
        const std::string sized = dir.file("sized" + std::to_string(i) + ".png");
        const std::string trusted = dir.file("trusted" + std::to_string(i) + ".png");
        ASSERT_TRUE(plat::WritePngFile(sized, p.info.data(), p.info.size(), p.bits.data(), p.bits.size()));
        // The unsized form reads the same block the same way.
        ASSERT_TRUE(plat::WritePngFile(trusted, p.info.data(), p.bits.data()));
        // Files and pictures grow in step, two entries per form. Below, index i therefore picks
        // its picture directly and its form through i / 2: index 5 is the unsized file of the
        // third form.
        files.push_back(sized);
        files.push_back(trusted);
        pictures.push_back(p);
        pictures.push_back(p);
    }
    const auto read = ReadPngs(files);
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(testing::Message() << cases[i / 2].name << (i % 2 ? " (unsized)" : ""));
        ASSERT_TRUE(read[i].ok);
        EXPECT_EQ(read[i].pixels, pictures[i].expected);
    }
}

TEST(WritePngFileTest, RefusedInputsLeaveNoFile)
{
    testsupport::TempDir dir;
    // Only the bytes matter here, so the decode function may return black for each pixel.
    const Picture good = Make(4, 4, 24, 0, {}, [](int x, int y) { return uint32_t(x * y); },
                              [](uint32_t) { return Rgb{}; });
    Bytes zeroWidth = good.info;
    std::memset(&zeroWidth[4], 0, 4);
    Bytes depth12 = good.info;
    depth12[14] = 12;
    Bytes rle = good.info;
    // Compression 1 is run-length coding for 8-bit pixels, which cannot describe these 24-bit
    // rows.
    rle[16] = 1;
    // The sizes are given apart from the buffers, so a case can claim less than is there: 39 bytes
    // for a header of 40, or one pixel byte too few. The buffers themselves stay whole.
    struct Case {
        const char* name;
        std::string file;
        const Bytes* info;
        size_t infoSize;
        size_t bitsSize;
    } cases[] = {
        {"empty name", "", &good.info, good.info.size(), good.bits.size()},
        {"missing folder", dir.file("no/such/x.png"), &good.info, good.info.size(), good.bits.size()},
        {"short header", dir.file("a.png"), &good.info, 39, good.bits.size()},
        {"short pixels", dir.file("b.png"), &good.info, good.info.size(), good.bits.size() - 1},
        {"zero width", dir.file("c.png"), &zeroWidth, zeroWidth.size(), good.bits.size()},
        {"12 bits per pixel", dir.file("d.png"), &depth12, depth12.size(), good.bits.size()},
        {"compressed rows", dir.file("e.png"), &rle, rle.size(), good.bits.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(plat::WritePngFile(c.file, c.info->data(), c.infoSize, good.bits.data(), c.bitsSize));
    }
    // Neither the files nor any temporary beside them were left behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    const auto t = Palette(4);
    // The header announces four colours, so header and table need 40 + 16 = 56 bytes. The call
    // below passes 55 with all the rows present, so only the table is short.
    Picture shortTable = Make(4, 2, 8, 0, t, [](int, int) { return 3u; }, [t](uint32_t v) { return FromTable(t, v); });
    EXPECT_FALSE(plat::WritePngFile(dir.file("f.png"), shortTable.info.data(), shortTable.info.size() - 1,
                                    shortTable.bits.data(), shortTable.bits.size()));
}

TEST(WritePngFileTest, ReplacesAnExistingFile)
{
    testsupport::TempDir dir;
    const std::string file = dir.file("same.png");
    // The old content is no image, so reading the picture back proves that it was replaced as a
    // whole.
    testsupport::WriteFileBytes(file, "not a picture");
    const Picture p = Make(3, 2, 24, 0, {}, [](int x, int) { return uint32_t(x * 80); },
                           [](uint32_t v) { return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; });
    ASSERT_TRUE(plat::WritePngFile(file, p.info.data(), p.info.size(), p.bits.data(), p.bits.size()));
    EXPECT_EQ(ReadPng(file).pixels, p.expected);
    // Exactly one entry in the folder means that no temporary file stayed beside the result.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// ---- reduction to 8 bits ---------------------------------------------------

// A 24-bit source and the 8-bit block laid out the way the image capture
// prepares it: the source header with 8 bits, then 256 entries, then rows.
struct Reduction {
    // The untouched 24-bit input; its expected colours are what the reduced result is measured
    // against.
    Picture source;
    Bytes block;
    size_t bitsOffset = 0;
    size_t rowBytes = 0;
};

// Builds the source and an empty destination of the same size and orientation. The colour table
// and the rows stay zero until Quantize fills them.
Reduction Prepare(int32_t w, int32_t h, const std::function<uint32_t(int, int)>& colour)
{
    Reduction r;
    r.source = Make(w, h, 24, 0, {}, colour,
                    [](uint32_t v) { return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; });
    const int32_t rows = h < 0 ? -h : h;
    // One byte per pixel, padded to 4: a width of 61 gives 64 bytes, of which three are padding.
    r.rowBytes = (size_t(w) * 8 + 31) / 32 * 4;
    r.bitsOffset = 40 + 1024;
    r.block.assign(r.bitsOffset + r.rowBytes * size_t(rows), 0);
    // Copying the header carries over the width and the signed height. The colour count is 0 in a
    // 24-bit header, and at 8 bits that stands for the full 256 entries, which matches the 1024
    // bytes reserved.
    std::memcpy(r.block.data(), r.source.info.data(), 40);
    r.block[14] = 8;
    Put32(&r.block[20], uint32_t(r.rowBytes * size_t(rows)));
    return r;
}

// Passes the block twice, as header with colour table and as the start of the rows. No sizes go
// along, so both buffers must fit what their headers say, as Prepare arranges.
bool Quantize(Reduction& r, bool optimized, bool dither)
{
    return plat::QuantizeTo8Bit(r.source.info.data(), r.source.bits.data(), r.block.data(),
                                r.block.data() + r.bitsOffset, optimized, dither);
}

// Top-down pixel colours of the 8-bit result through its colour table.
std::vector<Rgb> Reduced(const Reduction& r, int32_t w, int32_t h)
{
    std::vector<Rgb> out;
    const int32_t rows = h < 0 ? -h : h;
    for (int y = 0; y < rows; ++y) {
        const int memRow = h > 0 ? rows - 1 - y : y;
        for (int x = 0; x < w; ++x) {
            // Finds the pixel's index in memory order and then looks up its 4-byte entry, which is
            // stored as blue, green, red and a spare byte; hence e[2] comes first as red.
            const uint8_t i = r.block[r.bitsOffset + size_t(memRow) * r.rowBytes + size_t(x)];
            const uint8_t* e = &r.block[40 + i * 4u];
            out.push_back(Rgb{e[2], e[1], e[0]});
        }
    }
    return out;
}

// The average distance per channel on the 0 to 255 scale: one pixel off by 3 in red alone gives
// 1.0. Both lists need the same length, and it must not be 0.
double MeanError(const std::vector<Rgb>& a, const std::vector<Rgb>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b);
    return sum / (3.0 * double(a.size()));
}

// Scaled for 61 by 41 pixels: red reaches 255 at x = 60 and green at y = 40, while blue climbs to
// 200 in that corner. That gives far more than 256 colours, so a reduction has to lose something.
uint32_t Gradient(int x, int y)
{
    return uint32_t(x * 255 / 60) << 16 | uint32_t(y * 255 / 40) << 8 | uint32_t((x + y) * 2 & 255);
}

TEST(QuantizeTo8BitTest, ModesKeepThePictureAndTheHeader)
{
    const int32_t w = 61, h = 41; // odd width: destination rows are padded
    struct Case {
        bool optimized, dither;
        // Upper limits for the mean error per channel. They are wider for the fixed palette, which
        // cannot adapt to the picture, and for dithering, which moves single pixels away from
        // their colour to get the average of an area right.
        double maxError;
    } cases[] = {{true, false, 4.0}, {true, true, 6.0}, {false, false, 16.0}, {false, true, 20.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "optimized " << c.optimized << " dither " << c.dither);
        Reduction r = Prepare(w, h, Gradient);
        // Taken after Prepare and before the reduction, which may write the colour table and the
        // rows but must leave these 40 bytes alone.
        const Bytes header(r.block.begin(), r.block.begin() + 40);
        ASSERT_TRUE(Quantize(r, c.optimized, c.dither));
        EXPECT_EQ(Bytes(r.block.begin(), r.block.begin() + 40), header);
        EXPECT_LT(MeanError(Reduced(r, w, h), r.source.expected), c.maxError);
        // Checks columns 61 to 63 of each row. They were zero from Prepare, so any other value
        // means that the reduction wrote past the end of a row.
        for (int y = 0; y < h; ++y)
            for (size_t x = size_t(w); x < r.rowBytes; ++x)
                ASSERT_EQ(r.block[r.bitsOffset + size_t(y) * r.rowBytes + x], 0) << "padding";
    }
}

TEST(QuantizeTo8BitTest, FewColoursComeOutExactAndTheFixedPaletteStaysFixed)
{
    // Twelve colours in blocks: an optimised palette holds them all exactly.
    auto blocks = [](int x, int y) {
        // Blocks of 4 by 4 pixels, four across and three down, number the colours 0 to 11: pixel
        // (5, 9) is in block 1 + 2 * 4 = 9, with red 195, green 65 and blue 63.
        const uint32_t n = uint32_t(x / 4 + (y / 4) * 4) % 12;
        return (n * 20 + 15) << 16 | (200 - n * 15) << 8 | (n * 7);
    };
    Reduction r = Prepare(16, -12, blocks); // top-down source
    ASSERT_TRUE(Quantize(r, true, false));
    EXPECT_EQ(Reduced(r, 16, -12), r.source.expected);

    Reduction f = Prepare(16, 12, Gradient);
    ASSERT_TRUE(Quantize(f, false, true));
    // The colours the fixed palette may hold: 6 red, 7 green and 6 blue levels make 252, and four
    // greys that are not among them bring the set to 256.
    std::set<uint32_t> fixed;
    for (int cr = 0; cr < 6; ++cr)
        for (int cg = 0; cg < 7; ++cg)
            for (int cb = 0; cb < 6; ++cb)
                fixed.insert(uint32_t(cr * 255 / 5) << 16 | uint32_t(cg * 255 / 6) << 8 | uint32_t(cb * 255 / 5));
    for (uint32_t v : {32u, 96u, 160u, 224u})
        fixed.insert(v << 16 | v << 8 | v);
    // Each entry of the table must be one of those colours, so neither the picture nor the
    // dithering may shift the palette.
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = &f.block[40 + i * 4];
        EXPECT_EQ(fixed.count(uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]), 1u) << "entry " << i;
    }
}

TEST(QuantizeTo8BitTest, RefusesWhatItCannotReduce)
{
    Reduction r = Prepare(8, 8, Gradient);
    Bytes src32 = r.source.info;
    // Only the depth in the header changes, so the refusal has to come from the 32 bits per pixel.
    src32[14] = 32;
    EXPECT_FALSE(plat::QuantizeTo8Bit(src32.data(), r.source.bits.data(), r.block.data(),
                                      r.block.data() + r.bitsOffset, true, false));
    Bytes otherSize = r.block;
    // The destination claims a width of 9 against 8 in the source. Its rows would then take 12
    // bytes and not 8, more than the block has room for.
    Put32(&otherSize[4], 9);
    EXPECT_FALSE(plat::QuantizeTo8Bit(r.source.info.data(), r.source.bits.data(), otherSize.data(),
                                      otherSize.data() + r.bitsOffset, true, false));
    EXPECT_FALSE(plat::QuantizeTo8Bit(r.source.info.data(), nullptr, r.block.data(), r.block.data() + r.bitsOffset,
                                      true, false));
}

TEST(QuantizeTo8BitTest, ReducedImageWritesAsPaletteImageOfTheSameSize)
{
    testsupport::TempDir dir;
    const int32_t w = 50, h = 30;
    Reduction r = Prepare(w, h, Gradient);
    ASSERT_TRUE(Quantize(r, true, true));
    const std::string file = dir.file("reduced.png");
    // The block goes to the writer as it is: header and table in front, rows at bitsOffset.
    ASSERT_TRUE(plat::WritePngFile(file, r.block.data(), r.block.data() + r.bitsOffset));
    const PngRead png = ReadPng(file);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, w);
    EXPECT_EQ(png.height, h);
    // Colour type 3 is a PNG with a palette, so the 8-bit picture was not widened to RGB on the
    // way.
    EXPECT_EQ(png.colorType, 3);
    EXPECT_LE(png.paletteCount, 256);
    std::set<uint32_t> used;
    for (const Rgb& c : png.pixels)
        used.insert(uint32_t(c.r) << 16 | c.g << 8 | c.b);
    EXPECT_LE(used.size(), 256u);
    // PNG loses nothing, so the file must show the same colours as the block read through its own
    // table.
    EXPECT_EQ(png.pixels, Reduced(r, w, h));

    const auto probe = testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=width,height,pix_fmt",
                                                 "-of", "csv=p=0", file});
    // A second opinion from another decoder, taken only when ffprobe succeeds; any other exit code
    // skips this check and does not fail the test.
    if (probe.exitCode == 0) {
        EXPECT_EQ(probe.out, "50,30,pal8\n");
    }
}

} // namespace
