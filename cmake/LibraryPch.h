// The precompiled header of the libraries built on the window layer
// (orvanta_library): the Qt headers that layer's own headers include, and
// the standard headers most sources take. Only headers whose meaning no
// library's own definitions change belong here.
// Sources that never include Qt name things "slots": Qt's keywords stay off.
#define QT_NO_KEYWORDS

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QTabBar>
#include <QWidget>
