// The bitmap's stored forms: DIB records (with their header) and picture
// files, BMP read and written by our own code, the others through Qt.
#include "platform/vcl/Graphics.h"

#include "platform/file/FileIo.h"
#include "platform/riff/RiffBytes.h"
#include "platform/vcl/Graphics_QtFormat.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cstring>

namespace plat {

using graphics::QtFormat;

namespace {

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12. Going byte by
// byte also means p needs no alignment.
void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// Files are replaced through a temporary file beside them, so a crash never
// leaves half a picture under the real name.
bool WriteFileAtomic(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    return file::ReplaceFile(path, data, size, 0644).Ok();
}

bool ReadFileLimited(const std::string& path, std::size_t limit, QByteArray& out)
{
    const ErrorOr<std::string> r = file::ReadRegularFile(path, limit);
    if (r.IsError())
        return false;
    // Copies the bytes, since r and its string end with this function.
    out = QByteArray(r.Value().data(), qsizetype(r.Value().size()));
    return true;
}

// What ParseDibInfo has checked and BuildFromDib needs to unpack the rows. format is the pixel
// format of the result, while header.biBitCount stays the stored depth; the two differ for 1- and
// 4-bit blocks, which become pf8bit.
struct DibLayout {
    DibHeader header;
    // Stay zero unless the compression is BI_BITFIELDS.
    std::uint32_t masks[3] = {0, 0, 0};
    QList<QRgb> palette;
    std::size_t infoBytes = 0; // header + masks + colour table
    TPixelFormat format = TPixelFormat::pf24bit;
    int width = 0;
    int height = 0;
    bool topDown = false;
    // Stride of the stored rows, from the stored depth: a 4-bit block 10 pixels wide has 8 bytes
    // per row here, though its pf8bit image needs 12.
    std::uint64_t rowBytes = 0;
};

// Walks header, masks and colour table with pos and refuses the block as soon as a part does not
// fit in infoSize. The buffer may go on with the pixel rows, as in the packed form, so bytes after
// the table are no error.
std::optional<DibLayout> ParseDibInfo(const std::uint8_t* info, std::size_t infoSize)
{
    if (!info)
        return std::nullopt;
    const auto h = DibHeader::Read(info, infoSize);
    // With biSize no larger than infoSize, the later infoSize - pos cannot wrap around.
    if (!h || h->biSize < DibHeader::Size || h->biSize > infoSize)
        return std::nullopt;
    DibLayout l;
    l.header = *h;
    // The range is checked before the sign is dropped, because negating the smallest 32-bit
    // integer overflows. A height of -200 passes and gives 200 top-down rows.
    if (h->biWidth <= 0 || h->biWidth > TBitmap::MaxDimension || h->biHeight == 0 || h->biHeight < -TBitmap::MaxDimension || h->biHeight > TBitmap::MaxDimension)
        return std::nullopt;
    l.width = h->biWidth;
    l.topDown = h->biHeight < 0;
    l.height = l.topDown ? -h->biHeight : h->biHeight;
    const unsigned bits = h->biBitCount;
    std::size_t pos = h->biSize;

    if (h->biCompression == DibHeader::BI_BITFIELDS) {
        if (bits != 16 && bits != 32)
            return std::nullopt;
        const std::uint8_t* m = nullptr;
        // From 52 bytes (40 + 12) on, the masks lie inside biSize, so pos is already past them and
        // must not move again.
        if (h->biSize >= DibHeader::Size + 12) { // later headers carry the masks inside
            m = info + DibHeader::Size;
        } else {
            if (infoSize - pos < 12)
                return std::nullopt;
            m = info + pos;
            pos += 12;
        }
        for (int i = 0; i < 3; ++i)
            l.masks[i] = riff::GetU32(m + 4 * i);
    } else if (h->biCompression != DibHeader::BI_RGB) {
        return std::nullopt;
    }

    switch (bits) {
    case 1:
    case 4:
    case 8: l.format = TPixelFormat::pf8bit; break;
    case 16:
        // Without masks a 16-bit block is 5-5-5. Mask sets other than these two are refused,
        // because BuildFromDib copies the words without converting them.
        if (h->biCompression == DibHeader::BI_RGB || (l.masks[0] == 0x7C00 && l.masks[1] == 0x03E0 && l.masks[2] == 0x001F))
            l.format = TPixelFormat::pf15bit;
        else if (l.masks[0] == 0xF800 && l.masks[1] == 0x07E0 && l.masks[2] == 0x001F)
            l.format = TPixelFormat::pf16bit;
        else
            return std::nullopt;
        break;
    case 24:
        if (h->biCompression != DibHeader::BI_RGB)
            return std::nullopt;
        l.format = TPixelFormat::pf24bit;
        break;
    case 32:
        if (h->biCompression == DibHeader::BI_BITFIELDS && !(l.masks[0] == 0xFF0000 && l.masks[1] == 0xFF00 && l.masks[2] == 0xFF))
            return std::nullopt;
        l.format = TPixelFormat::pf32bit;
        break;
    default: return std::nullopt;
    }

    // A count of 0 means a full table at 8 bits or fewer, so 16 entries at 4 bits. Deeper blocks
    // may carry a table too: its colours are not kept, but its bytes are counted, or the rows
    // would seem to start too early.
    std::uint64_t entries = h->biClrUsed;
    if (bits <= 8) {
        const std::uint64_t most = 1u << bits;
        if (entries == 0)
            entries = most;
        if (entries > most)
            return std::nullopt;
    }
    // This also keeps infoBytes within infoSize, which FromDib and LoadFromFile rely on when they
    // subtract it from their sizes.
    if (entries > (infoSize - pos) / 4)
        return std::nullopt;
    if (bits <= 8) {
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::uint8_t* e = info + pos + 4 * i;
            l.palette.push_back(qRgb(e[2], e[1], e[0]));
        }
    }
    pos += std::size_t(entries) * 4;
    l.infoBytes = pos;
    l.rowBytes = DibRowBytes(l.width, bits);
    return l;
}

bool BuildFromDib(const DibLayout& l, const std::uint8_t* bits, std::size_t bitsSize, QImage& out)
{
    // The product needs 64 bits: 32768 x 32768 pixels at 32 bits take 4294967296 bytes, one more
    // than 32 bits can express. It is compared before the image is allocated, so a short block
    // that claims a huge size costs no memory.
    const std::uint64_t need = l.rowBytes * std::uint64_t(l.height);
    if (!bits || need > bitsSize || need > TBitmap::MaxFileBytes)
        return false;
    QImage img(l.width, l.height, QtFormat(l.format));
    if (img.isNull())
        return false;
    const unsigned bpp = l.header.biBitCount;
    if (l.format == TPixelFormat::pf8bit)
        img.setColorTable(l.palette);
    // Only the bytes that hold pixels are copied, not the row padding: 3 pixels at 24 bits use 9
    // bytes of a 12-byte row.
    const std::size_t used = std::size_t((std::uint64_t(l.width) * bpp + 7) / 8);
    for (int r = 0; r < l.height; ++r) {
        const std::uint8_t* src = bits + std::size_t(l.rowBytes) * std::size_t(r);
        // Image row 0 is the top one, so with 4 bottom-up rows the stored row 0 goes to image row
        // 3.
        std::uint8_t* dst = img.scanLine(l.topDown ? r : l.height - 1 - r);
        if (bpp == 1 || bpp == 4) {
            for (int x = 0; x < l.width; ++x) {
                const unsigned byte = src[std::size_t(x) * bpp / 8];
                // The leftmost pixel sits in the highest bits: at 4 bits the byte 0x3C gives
                // indexes 3 and 12, at 1 bit 0xA0 begins 1, 0, 1.
                dst[x] = bpp == 1 ? std::uint8_t((byte >> (7 - x % 8)) & 1) : std::uint8_t(x % 2 ? byte & 0x0F : byte >> 4);
            }
        } else {
            std::memcpy(dst, src, used);
            // Stored blocks may hold anything in the fourth byte, so it is overwritten to keep the
            // format's rule of 0xFF after loads.
            if (bpp == 32)
                for (int x = 0; x < l.width; ++x)
                    dst[4 * x + 3] = 0xFF;
        }
    }
    out = img;
    return true;
}
} // namespace

// ---- DIB header -------------------------------------------------------------

std::optional<DibHeader> DibHeader::Read(const std::uint8_t* d, std::size_t size)
{
    if (!d || size < Size)
        return std::nullopt;
    // Only the length has been checked; the field values are taken as they come, and ParseDibInfo
    // judges them.
    DibHeader h;
    h.biSize = riff::GetU32(d);
    h.biWidth = std::int32_t(riff::GetU32(d + 4));
    // The cast brings back the sign that marks top-down rows: 0xFFFFFFFE becomes -2.
    h.biHeight = std::int32_t(riff::GetU32(d + 8));
    h.biPlanes = riff::GetU16(d + 12);
    h.biBitCount = riff::GetU16(d + 14);
    h.biCompression = riff::GetU32(d + 16);
    h.biSizeImage = riff::GetU32(d + 20);
    h.biXPelsPerMeter = std::int32_t(riff::GetU32(d + 24));
    h.biYPelsPerMeter = std::int32_t(riff::GetU32(d + 28));
    h.biClrUsed = riff::GetU32(d + 32);
    h.biClrImportant = riff::GetU32(d + 36);
    return h;
}

void DibHeader::Write(std::uint8_t* d) const
{
    // The offsets must match those in Read, or ToDib's blocks would not come back through FromDib.
    Put32(d, biSize);
    Put32(d + 4, std::uint32_t(biWidth));
    Put32(d + 8, std::uint32_t(biHeight));
    Put16(d + 12, biPlanes);
    Put16(d + 14, biBitCount);
    Put32(d + 16, biCompression);
    Put32(d + 20, biSizeImage);
    Put32(d + 24, std::uint32_t(biXPelsPerMeter));
    Put32(d + 28, std::uint32_t(biYPelsPerMeter));
    Put32(d + 32, biClrUsed);
    Put32(d + 36, biClrImportant);
}

std::uint64_t DibRowBytes(std::int64_t width, unsigned bits)
{
    // A negative width would turn into a huge unsigned number below.
    if (width <= 0)
        return 0;
    // Rounds the bits up to whole 32-bit units: 33 pixels at 1 bit give 64 / 32 = 2 units, so 8
    // bytes.
    return ((std::uint64_t(width) * bits + 31) / 32) * 4;
}

std::vector<std::uint8_t> TBitmap::ToDib() const
{
    std::vector<std::uint8_t> out;
    if (m_image.isNull())
        return out;
    const unsigned bits = unsigned(BitsPerPixel(m_format));
    const std::size_t stride = std::size_t(DibRowBytes(Width(), bits));
    DibHeader h;
    h.biWidth = Width();
    h.biHeight = Height();
    h.biBitCount = std::uint16_t(bits);
    // At 16 bits, BI_RGB would be read back as pf15bit, so pf16bit has to state its masks.
    h.biCompression = m_format == TPixelFormat::pf16bit ? DibHeader::BI_BITFIELDS : DibHeader::BI_RGB;
    h.biSizeImage = std::uint32_t(stride * std::size_t(Height()));
    // Empty for the other formats, which makes biClrUsed 0 and skips the colour loop below.
    const QList<QRgb> table = m_format == TPixelFormat::pf8bit ? m_image.colorTable() : QList<QRgb>();
    h.biClrUsed = std::uint32_t(table.size());
    const std::size_t extra = m_format == TPixelFormat::pf16bit ? 12 : std::size_t(table.size()) * 4;
    // The zero fill also supplies the unused fourth byte of each colour entry.
    out.assign(DibHeader::Size + extra + h.biSizeImage, 0);
    h.Write(out.data());
    std::uint8_t* p = out.data() + DibHeader::Size;
    if (m_format == TPixelFormat::pf16bit) {
        Put32(p, 0xF800);
        Put32(p + 4, 0x07E0);
        Put32(p + 8, 0x001F);
    }
    for (qsizetype i = 0; i < table.size(); ++i) {
        p[4 * i] = std::uint8_t(qBlue(table[i]));
        p[4 * i + 1] = std::uint8_t(qGreen(table[i]));
        p[4 * i + 2] = std::uint8_t(qRed(table[i]));
    }
    p += extra;
    const std::size_t used = std::size_t(Width()) * (bits / 8); // padding stays zero
    // Stored row 0 is the image's bottom row, the order that a positive biHeight announces.
    for (int r = 0; r < Height(); ++r)
        std::memcpy(p + stride * std::size_t(r), m_image.constScanLine(Height() - 1 - r), used);
    return out;
}

bool TBitmap::FromDib(const std::uint8_t* data, std::size_t size)
{
    const auto l = ParseDibInfo(data, size);
    if (!l)
        return false;
    // Built apart from m_image, so a block that fails here leaves the bitmap as it was.
    QImage img;
    if (!BuildFromDib(*l, data + l->infoBytes, size - l->infoBytes, img))
        return false;
    return SetFromImage(img, l->format);
}

bool TBitmap::FromDib(const std::uint8_t* info, std::size_t infoSize, const std::uint8_t* bits, std::size_t bitsSize)
{
    const auto l = ParseDibInfo(info, infoSize);
    if (!l)
        return false;
    QImage img;
    if (!BuildFromDib(*l, bits, bitsSize, img))
        return false;
    return SetFromImage(img, l->format);
}

bool TBitmap::LoadFromFile(const std::string& path)
{
    // Emptied first, so that each early return leaves no old picture behind.
    m_image = QImage();
    QByteArray bytes;
    if (!ReadFileLimited(path, MaxFileBytes, bytes))
        return false;
    const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    if (size >= 14 && d[0] == 'B' && d[1] == 'M') {
        // The block starts after the 14-byte file header. When it cannot be parsed, for example
        // because it is run-length compressed, control falls through to Qt's readers.
        const auto l = ParseDibInfo(d + 14, size - 14);
        if (l) {
            const std::uint32_t off = riff::GetU32(d + 10);
            // The file's own offset to the rows counts only if it lies after the tables and within
            // the file; otherwise the rows are taken to follow the tables directly. Either way
            // size - bitsAt cannot wrap around.
            const std::size_t bitsAt = (off >= 14 + l->infoBytes && off <= size) ? off : 14 + l->infoBytes;
            // A header we read but whose rows are missing is a damaged file,
            // not one for a more lenient reader to guess at.
            QImage img;
            return BuildFromDib(*l, d + bitsAt, size - bitsAt, img) && SetFromImage(img, l->format);
        }
    }
    // Everything else (other BMP variants included) goes to Qt's readers,
    // which keep their own allocation limit.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage img = reader.read();
    if (img.isNull() || img.width() > MaxDimension || img.height() > MaxDimension)
        return false;
    AssignImage(img);
    // AssignImage returns nothing, so its success is read from the image.
    return !m_image.isNull();
}

bool TBitmap::SaveToFile(const std::string& path) const
{
    const std::vector<std::uint8_t> dib = ToDib();
    if (dib.empty())
        return false;
    std::vector<std::uint8_t> file(14 + dib.size());
    file[0] = 'B';
    file[1] = 'M';
    Put32(&file[2], std::uint32_t(file.size()));
    // What remains of the block without header and rows is the masks or the colour table. With 256
    // palette entries that is 1024 bytes, and the rows start at 14 + 40 + 1024 = 1078.
    const std::size_t extra = dib.size() - DibHeader::Size - std::size_t(BytesPerLine()) * std::size_t(Height());
    Put32(&file[10], std::uint32_t(14 + DibHeader::Size + extra));
    std::memcpy(&file[14], dib.data(), dib.size());
    return WriteFileAtomic(path, file.data(), file.size());
}

namespace {

bool SaveEncoded(const QImage& img, const char* format, int quality, const std::string& path)
{
    // Encoding goes to memory first, so a failed encode never touches an existing file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A negative quality leaves the writer at its default.
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(img))
        return false;
    return WriteFileAtomic(path, reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

} // namespace

bool TBitmap::SaveToPngFile(const std::string& path) const
{
    if (m_image.isNull())
        return false;
    // pf8bit is passed on with its palette; the other formats go through RGB32, which has no
    // alpha, so the fourth byte of pf32bit cannot turn into transparency.
    const QImage img = m_format == TPixelFormat::pf8bit ? m_image : m_image.convertToFormat(QImage::Format_RGB32);
    return SaveEncoded(img, "png", -1, path);
}

bool TBitmap::SaveToJpegFile(const std::string& path, int quality) const
{
    if (m_image.isNull())
        return false;
    return SaveEncoded(m_image.convertToFormat(QImage::Format_RGB32), "jpeg", std::clamp(quality, 1, 100), path);
}

} // namespace plat
