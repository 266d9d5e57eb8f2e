#pragma once
// Colours between the layer's TColor and Qt's, for the graphics files of the
// layer only.
#include "platform/vcl/Graphics.h"

#include <QColor>
#include <QList>
#include <QRgb>

namespace plat::qtcolors {

inline QRgb ToQRgb(TColor c)
{
    return qRgb(int(ColorR(c)), int(ColorG(c)), int(ColorB(c)));
}

inline TColor FromQRgb(QRgb q)
{
    return RGBColor(unsigned(qRed(q)), unsigned(qGreen(q)), unsigned(qBlue(q)));
}

inline QColor ToQColor(TColor c)
{
    return QColor(int(ColorR(c)), int(ColorG(c)), int(ColorB(c)));
}

// The palette entry nearest to `c`.
inline int NearestIndex(const QList<QRgb>& table, QRgb c)
{
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < table.size(); ++i) {
        const long dr = qRed(table[i]) - qRed(c), dg = qGreen(table[i]) - qGreen(c), db = qBlue(table[i]) - qBlue(c);
        const long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
            if (d == 0)
                break;
        }
    }
    return best;
}

} // namespace plat::qtcolors
