#pragma once
// TImageList: equally sized pictures by index.
#include "platform/vcl/Component.h"
#include "platform/vcl/Graphics.h"

#include <QIcon>
#include <QImage>

#include <vector>

class QPainter;

namespace plat {

class TImageList : public TComponent {
public:
    explicit TImageList(TComponent* owner);
    const char* ClassName() const override { return "TImageList"; }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Empties the list when the size changes.
    void SetSize(int width, int height);
    int Count() const { return static_cast<int>(m_images.size()); }
    // The new index, or -1 when the picture has another size.
    int Add(const TBitmap& bitmap);
    void Delete(int index);
    void Clear() { m_images.clear(); }
    // False for an index out of range.
    bool GetBitmap(int index, TBitmap& out) const;
    QIcon Icon(int index) const;
    // Draws picture `index` with its top-left at (x, y); a disabled picture
    // is drawn greyed. Nothing for an index out of range.
    void Draw(QPainter& painter, int x, int y, int index, bool enabled = true) const;
    void Draw(TCanvas& canvas, int x, int y, int index) const;

    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    // The layout's picture files, each of the list's size.
    void AddPictures(const PropValue& files, LoadContext& ctx);
    int m_width = 16;
    int m_height = 16;
    std::vector<TBitmap> m_images;
};

// The bitmap as an image to draw: transparent bitmaps lose the pixels of
// their transparent colour.
QImage DrawableImage(const TBitmap& bitmap);

} // namespace plat
