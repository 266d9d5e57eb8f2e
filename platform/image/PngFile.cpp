// PNG files of device-independent bitmaps over libpng.
#include "platform/image/DibInfo.h"
#include "platform/image/Image.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

using image::DibInfo;

// Carries the picture from Convert to Encode, already in the order and byte layout libpng takes.
struct PngPicture {
    int32_t width = 0;
    int32_t height = 0;
    bool palette = false;           // 8-bit indices, else 8-bit RGB
    std::vector<png_color> colors;  // palette entries
    std::vector<uint8_t> pixels;    // rows top-down, packed
    size_t rowBytes = 0;
};

// Where the masks or the colour table begin, and how many entries it has.
struct InfoLayout {
    size_t tableOffset = 0;
    uint32_t tableEntries = 0;
    size_t needed = 0; // bytes of the info block that are read
};

// Works out from the header alone how much of the info block will be read, so that Write can
// compare it with the size given before Convert touches the table. A 40-byte header with 8 bits
// and colorsUsed 0 needs 40 + 256 * 4 = 1064 bytes.
bool Layout(const DibInfo& d, InfoLayout& out)
{
    InfoLayout l;
    l.tableOffset = d.headerSize;
    if (d.compression == 3 && d.headerSize == 40)
        l.tableOffset += 12; // the three masks follow a plain header
    // A count of 0 means a full table, and a count beyond what the depth can index is cut down: at
    // 4 bits, 0 and 300 both give 16, while 10 stays 10.
    if (d.bitCount <= 8) {
        const uint32_t most = 1u << d.bitCount;
        l.tableEntries = d.colorsUsed == 0 || d.colorsUsed > most ? most : d.colorsUsed;
    }
    l.needed = l.tableOffset + size_t(l.tableEntries) * 4;
    out = l;
    return true;
}

// Builds the rows libpng writes; false for forms that are not handled.
bool Convert(const DibInfo& d, const InfoLayout& l, const uint8_t* info, const uint8_t* bits, PngPicture& pic)
{
    pic.width = d.width;
    pic.height = d.height;
    const size_t w = size_t(d.width);
    switch (d.bitCount) {
    case 1:
    case 4:
    case 8: {
        // Only uncompressed indices are unpacked here; run-length forms are refused.
        if (d.compression != 0)
            return false;
        pic.palette = true;
        const uint32_t most = 1u << d.bitCount;
        // Every index the pixels can hold gets an entry, so none is out of range.
        pic.colors.assign(most, png_color{0, 0, 0});
        // Table entries lie as blue, green, red and an unused byte, while png_color wants red
        // first. Entries past the table stay black.
        for (uint32_t i = 0; i < l.tableEntries; ++i) {
            const uint8_t* e = info + l.tableOffset + i * 4;
            pic.colors[i] = png_color{e[2], e[1], e[0]};
        }
        pic.rowBytes = w;
        pic.pixels.resize(w * size_t(d.height));
        for (int32_t y = 0; y < d.height; ++y) {
            const uint8_t* src = image::DibRow(d, bits, y);
            uint8_t* dst = pic.pixels.data() + size_t(y) * w;
            for (size_t x = 0; x < w; ++x) {
                if (d.bitCount == 8) {
                    dst[x] = src[x];
                } else if (d.bitCount == 4) {
                    const uint8_t b = src[x / 2];
                    // The left pixel of a pair is in the high half of the byte: x = 0 takes the
                    // upper four bits, x = 1 the lower four.
                    dst[x] = (x & 1) ? (b & 0x0F) : (b >> 4);
                } else {
                    // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
                    dst[x] = (src[x / 8] >> (7 - x % 8)) & 1;
                }
            }
        }
        return true;
    }
    case 16: {
        // Without masks a 16-bit pixel is read as 5-5-5; masks must match one of the two known
        // layouts exactly.
        bool is565 = false;
        if (d.compression == 3) {
            const uint8_t* m = info + 40; // in the header's tail, or right after a plain header
            const uint32_t r = image::GetU32(m), g = image::GetU32(m + 4), b = image::GetU32(m + 8);
            if (r == 0xF800 && g == 0x07E0 && b == 0x001F)
                is565 = true;
            else if (!(r == 0x7C00 && g == 0x03E0 && b == 0x001F))
                return false;
        } else if (d.compression != 0) {
            return false;
        }
        pic.rowBytes = w * 3;
        pic.pixels.resize(pic.rowBytes * size_t(d.height));
        for (int32_t y = 0; y < d.height; ++y) {
            const uint8_t* src = image::DibRow(d, bits, y);
            uint8_t* dst = pic.pixels.data() + size_t(y) * pic.rowBytes;
            for (size_t x = 0; x < w; ++x) {
                const uint16_t v = image::GetU16(src + x * 2);
                unsigned r, g, b;
                if (is565) {
                    r = (v >> 11) & 31;
                    g = (v >> 5) & 63;
                    b = v & 31;
                    // The top bits are repeated in the low ones so that the full range is reached:
                    // 63 becomes 252 | 3 = 255, where a plain shift would stop at 252. Five-bit
                    // values work alike: 31 gives 248 | 7 = 255.
                    dst[x * 3 + 1] = uint8_t(g << 2 | g >> 4);
                } else {
                    r = (v >> 10) & 31;
                    g = (v >> 5) & 31;
                    b = v & 31;
                    dst[x * 3 + 1] = uint8_t(g << 3 | g >> 2);
                }
                dst[x * 3] = uint8_t(r << 3 | r >> 2);
                dst[x * 3 + 2] = uint8_t(b << 3 | b >> 2);
            }
        }
        return true;
    }
    case 24:
    case 32: {
        if (d.compression == 3 && d.bitCount == 32) {
            const uint8_t* m = info + 40;
            if (image::GetU32(m) != 0xFF0000 || image::GetU32(m + 4) != 0xFF00 || image::GetU32(m + 8) != 0xFF)
                return false;
        } else if (d.compression != 0) {
            return false;
        }
        // Three or four source bytes per pixel; the loop reads the first three, stored blue,
        // green, red, and steps over a fourth.
        const size_t step = d.bitCount / 8;
        pic.rowBytes = w * 3;
        pic.pixels.resize(pic.rowBytes * size_t(d.height));
        for (int32_t y = 0; y < d.height; ++y) {
            const uint8_t* src = image::DibRow(d, bits, y);
            uint8_t* dst = pic.pixels.data() + size_t(y) * pic.rowBytes;
            for (size_t x = 0; x < w; ++x) {
                dst[x * 3] = src[x * step + 2];
                dst[x * 3 + 1] = src[x * step + 1];
                dst[x * 3 + 2] = src[x * step];
            }
        }
        return true;
    }
    default:
        return false;
    }
}

void PngError(png_structp png, png_const_charp)
{
    // libpng requires that an error handler does not return, so this goes back to the setjmp in
    // Encode, which frees the structs and reports false.
    longjmp(png_jmpbuf(png), 1);
}

// Replaces libpng's default handler, which would print warnings to stderr.
void PngWarning(png_structp, png_const_charp) {}

// Only plain data lives in this frame, so the jump out of libpng skips no destructor.
bool Encode(FILE* file, const PngPicture& pic, png_bytep* rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Reached a second time, with a non-zero value, when PngError jumps. Both pointers were set
    // before this point and are not changed until they are destroyed, so they still hold their
    // values here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // The depth is 8 even for 1-bit and 4-bit sources, since Convert widened each index to a whole
    // byte.
    png_set_IHDR(png, info, png_uint_32(pic.width), png_uint_32(pic.height), 8,
                 pic.palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes it out; it has 2, 16 or 256
    // entries.
    if (pic.palette)
        png_set_PLTE(png, info, pic.colors.data(), int(pic.colors.size()));
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Encoded in memory, then put in place whole by the file layer.
bool WriteFileAtomically(const std::string& fileName, const PngPicture& pic, file::Sync sync)
{
    if (fileName.empty())
        return false;
    char* buffer = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&buffer, &size);
    if (!memory)
        return false;
    // libpng takes non-const row pointers but only reads them when writing. They point into
    // pic.pixels, which must outlive Encode.
    std::vector<png_bytep> rows(size_t(pic.height));
    for (int32_t y = 0; y < pic.height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(pic.pixels.data() + size_t(y) * pic.rowBytes);
    bool ok = Encode(memory, pic, rows.data());
    // The stream's buffer and size are final only after fclose, so this comes before ReplaceFile.
    // fclose stands first in the condition so that it runs even when Encode failed.
    ok = fclose(memory) == 0 && ok;
    ok = ok && file::ReplaceFile(fileName, buffer, size, 0644, sync).Ok();
    // The buffer was allocated by open_memstream and belongs to the caller, whether or not the
    // write succeeded.
    std::free(buffer);
    return ok;
}

// Both public overloads end here. The size checks come before Convert, which reads the blocks
// without checking bounds itself.
bool Write(const std::string& fileName, const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize,
           file::Sync sync = file::Sync::Now())
{
    DibInfo d;
    if (!image::ReadDibInfo(info, infoSize, kMaxImageSide, d) || !bits)
        return false;
    InfoLayout l;
    if (!Layout(d, l))
        return false;
    const bool masks = d.compression == 3;
    // The masks are read at bytes 40 to 51 whatever the header size. A header size of 44 with
    // masks would make l.needed only 44, hence the separate test for 52. The pixel size counts the
    // padding of every row, the last one included.
    if (infoSize < l.needed || (masks && infoSize < 52) || bitsSize < d.imageBytes)
        return false;
    PngPicture pic;
    if (!Convert(d, l, info, bits, pic))
        return false;
    return WriteFileAtomically(fileName, pic, sync);
}

} // namespace

bool WritePngFile(const std::string& fileName, const void* info, size_t infoSize, const void* bits, size_t bitsSize,
                  file::Sync sync)
{
    return Write(fileName, static_cast<const uint8_t*>(info), infoSize, static_cast<const uint8_t*>(bits), bitsSize,
                 sync);
}

bool WritePngFile(const std::string& fileName, const void* info, const void* bits)
{
    const auto* p = static_cast<const uint8_t*>(info);
    DibInfo d;
    // Only the fixed 40 bytes are read at first; they tell how large the rest is.
    if (!image::ReadDibInfo(p, 40, kMaxImageSide, d))
        return false;
    InfoLayout l;
    Layout(d, l);
    // The sizes passed on are derived from the header itself, so the length checks in Write hold
    // by construction; its checks of the form and of null pixels still apply.
    const size_t infoSize = std::max<size_t>(l.needed, d.compression == 3 ? 52 : 40);
    return Write(fileName, p, infoSize, static_cast<const uint8_t*>(bits), d.imageBytes);
}

} // namespace plat
