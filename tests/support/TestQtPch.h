// The precompiled header of the test programs that link Qt Widgets
// (orvanta_test): GoogleTest and the standard headers as in TestPch.h, and
// the Qt headers the window layer's headers and the widget tests include,
// which took some seconds of every such source's compile. QtTest stays out:
// its macros take each program's own folders.
// Sources that never include Qt name things "slots": Qt's keywords stay off.
#define QT_NO_KEYWORDS

#include "TestPch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QRegion>
#include <QScreen>
#include <QString>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QWidget>
