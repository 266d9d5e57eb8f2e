/*
 * Keeps a row of bitmaps that all have the list's size and hands them out by index as copies,
 * icons or drawings. Pictures enter through Add, which refuses other sizes, and a change of size
 * empties the list, so the two together keep the sizes equal. Painting through Qt first turns a
 * bitmap into an image with its transparent colour cut out, while painting on a TCanvas leaves
 * that to the canvas. Layout properties use the same methods, so the size has to be set before the
 * pictures.
 */
#include "platform/vcl/ImageList.h"
#include "platform/vcl/PropertyTable.h"

#include "platform/vcl/FormLoader.h"

#include <QPainter>
#include <QPixmap>

namespace plat {

QImage DrawableImage(const TBitmap& bitmap)
{
    QImage img = bitmap.Image().convertToFormat(QImage::Format_ARGB32);
    if (!bitmap.Transparent() || img.isNull())
        return img;
    const TColor key = bitmap.TransparentColor();
    // TColor has red in the low byte and QRgb has blue there, so the key is rebuilt by component:
    // 0x0000FF becomes 0xFF0000. The alpha byte is masked off here and in the comparison, so only
    // the colour decides.
    const QRgb keyRgb = qRgb(static_cast<int>(ColorR(key)), static_cast<int>(ColorG(key)), static_cast<int>(ColorB(key))) & 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        // The non-const scanLine detaches the image from any data it shares, so the bitmap keeps
        // its pixels.
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((row[x] & 0xFFFFFF) == keyRgb)
                row[x] = 0;
    }
    return img;
}

TImageList::TImageList(TComponent* owner) : TComponent(owner) {}

void TImageList::SetSize(int width, int height)
{
    if (width == m_width && height == m_height)
        return;
    m_width = width > 0 ? width : 16;
    m_height = height > 0 ? height : 16;
    m_images.clear();
}

int TImageList::Add(const TBitmap& bitmap)
{
    if (bitmap.Width() != m_width || bitmap.Height() != m_height)
        return -1;
    m_images.push_back(bitmap);
    return Count() - 1;
}

void TImageList::Delete(int index)
{
    // Later pictures move down by one, so indexes held elsewhere may then mean another picture.
    if (index >= 0 && index < Count())
        m_images.erase(m_images.begin() + index);
}

bool TImageList::GetBitmap(int index, TBitmap& out) const
{
    if (index < 0 || index >= Count())
        return false;
    out = m_images[static_cast<std::size_t>(index)];
    return true;
}

QIcon TImageList::Icon(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return QIcon(QPixmap::fromImage(DrawableImage(m_images[static_cast<std::size_t>(index)])));
}

void TImageList::Draw(QPainter& painter, int x, int y, int index, bool enabled) const
{
    if (index < 0 || index >= Count())
        return;
    QImage img = DrawableImage(m_images[static_cast<std::size_t>(index)]);
    if (!enabled) {
        // Greyscale has no alpha, so a cut-out pixel would come back as opaque black. Only pixels
        // with some alpha take the grey value, and the holes stay open.
        const QImage grey = img.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
        for (int yy = 0; yy < img.height(); ++yy)
            for (int xx = 0; xx < img.width(); ++xx)
                if (qAlpha(img.pixel(xx, yy)) != 0)
                    img.setPixel(xx, yy, grey.pixel(xx, yy));
    }
    painter.drawImage(x, y, img);
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index) const
{
    if (index >= 0 && index < Count())
        canvas.Draw(x, y, m_images[static_cast<std::size_t>(index)]);
}

bool TImageList::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TImageList>;
    // Built once and shared by all lists; the handlers capture nothing and get their list as an
    // argument.
    static const P props{
        {"Width", [](TImageList& l, const PropValue& value, LoadContext&,
                     const std::string&) { l.SetSize(value.AsInt32(), l.Height()); }},
        {"Height", [](TImageList& l, const PropValue& value, LoadContext&,
                      const std::string&) { l.SetSize(l.Width(), value.AsInt32()); }},
        {"Pictures", [](TImageList& l, const PropValue& value, LoadContext& c,
                        const std::string&) { l.AddPictures(value, c); }},
    };
    return props.Apply(*this, name, v, ctx) || TComponent::SetProperty(name, v, ctx);
}

void TImageList::AddPictures(const PropValue& files, LoadContext& ctx)
{
    for (const PropValue& file : files.AsList()) {
        const std::string path = ctx.PicturePath(file);
        TBitmap bmp;
        if (!bmp.LoadFromFile(path))
            throw PropError("cannot read the picture '" + path + "'");
        // Throwing ends the loop, but pictures added before this one stay in the list.
        if (Add(bmp) < 0)
            throw PropError("'" + path + "' is " + std::to_string(bmp.Width()) + " x " + std::to_string(bmp.Height()) +
                            ", the list holds " + std::to_string(m_width) + " x " + std::to_string(m_height));
    }
}

} // namespace plat
