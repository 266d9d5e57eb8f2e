// Skin layout, window region, level-bar visibility and window dragging.
#include "mainwin/OrvantaWin.h"

#include "capture/AudioDrawClass.h"
#include "capture/CapTypeRootClass.h"
#include "capture/CaptureOwner.h"
#include "core/FormPlacement.h"
#include "core/RunState.h"
#include "core/SystemInfo.h"
#include "mainwin/CaptureStateDisplay.h"
#include "mainwin/SkinDrag.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"

#include <QApplication>
#include <QWidget>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPolygon>
#include <QRegion>
#include <QWindow>

#include <cstdlib>

namespace {

// The outline of the body picture, as the layout keeps it.
constexpr const char* kRegionPoints[] = {"7,0",     "3,2",     "2,3",     "0,7",     "0,444",   "2,448",
                                         "3,449",   "7,451",   "229,451", "233,449", "234,448", "236,444",
                                         "236,9",   "234,4",   "233,2",   "229,0"};

constexpr const char* kVersionText = "9.0"; // 9.0 as "##0.0##"

// Both flags start false, so a capture without a level feed reads as not running and mono, and
// UpdateOsdVisibility then hides the bars.
struct LevelFeedState {
    bool running = false;
    bool stereo = false;
};

// The feed shows levels while it runs, in the capture's recording format.
LevelFeedState LevelFeedOf(const TCapTypeRootClass& capture)
{
    LevelFeedState s;
    if (const TAudioDrawClass* feed = capture.LevelFeed()) {
        s.running = feed->Active();
        // Bytes 2 and 3 hold the channel count, low byte first, as in a WAVEFORMATEX header. The
        // shift binds tighter than the OR: bytes 2 and 0 give 2 | 0 << 8 = 2, which counts as
        // stereo.
        s.stereo = (capture.RecFormat[2] | capture.RecFormat[3] << 8) >= 2;
    }
    return s;
}

} // namespace

// Places the controls in pixels of the main picture. Some steps read positions set by earlier
// ones, such as the bars that start from Sta_Audio2, so the order matters.
void TOrvantaWin::LayoutSkin()
{
    // The form follows the picture's size, but the outline in kRegionPoints is fixed, so a picture
    // of another size needs new points too.
    const int w = ImageMain->Picture().Width();
    const int h = ImageMain->Picture().Height();
    SetBounds(Left(), Top(), w, h);
    ImageMain->SetBounds(0, 0, w, h);
    ApplyWindowRegion();

    CaptureState->SetBounds(75, 216, 133, 17);
    CaptureState->SetColor(plat::clBlack);
    // Kept in a member because ShowCaptureState passes it to LookForState at each refresh.
    LensPanColor = 0xCEF0ED;
    LensPan->SetBounds(72, 245, 42, 42);
    LensPan->SetColor(LensPanColor);
    SetEllipticRegion(LensPan);
    ImageMin->SetLeft(168), ImageMin->SetTop(14);
    ImageQuit->SetLeft(197), ImageQuit->SetTop(14);
    ImageStart->SetLeft(120), ImageStart->SetTop(283);
    ImagePause->SetLeft(147), ImagePause->SetTop(271);
    // The two buttons share one spot, since ShowCaptureState shows just one of them at a time.
    ImageResume->SetLeft(ImagePause->Left()), ImageResume->SetTop(ImagePause->Top());
    ImageStop->SetLeft(174), ImageStop->SetTop(285);
    ImagePlayExe->SetLeft(182), ImagePlayExe->SetTop(313);
    ImageViewExe->SetLeft(166), ImageViewExe->SetTop(338);
    ImageFileSet->SetLeft(28), ImageFileSet->SetTop(250);
    // The type buttons lie stacked at one corner; SelectCaptureType brings the current one to the
    // front.
    for (plat::TJImageBtn* b : {ImageCapType_Avi, ImageCapType_Wmv, ImageCapType_TQMX, ImageCapType_Wave,
                                ImageCapType_Wma, ImageCapType_Mp3, ImageCapType_Img, ImageCapType_Sqc, ImageCapType_Ogg,
                                ImageCapType_Rm, ImageCapType_Mov})
        b->SetLeft(28), b->SetTop(280);
    ImageFpsDown->SetLeft(28), ImageFpsDown->SetTop(310);
    ImageFpsUp->SetLeft(42), ImageFpsUp->SetTop(310);
    ImageOptSet->SetLeft(28), ImageOptSet->SetTop(329);
    const std::pair<plat::TLabel*, int> labels[] = {{Sta_FileName, 56}, {Sta_CapType, 76}, {Sta_Video1, 96},
                                                    {Sta_Video2, 113},  {Sta_Audio1, 133}, {Sta_Audio2, 150},
                                                    {Sta_AreaSize, 170}};
    for (const auto& [label, top] : labels)
        label->SetLeft(40), label->SetTop(top);
    // The bars take the place of the Sta_Audio2 text, so that label must be placed first. With its
    // top at 150 and a height of 6, the right bar starts at 156.
    AudioProgressLeft->SetBounds(Sta_Audio2->Left(), Sta_Audio2->Top(), 100, 6);
    AudioProgressRight->SetBounds(AudioProgressLeft->Left(), AudioProgressLeft->Top() + AudioProgressLeft->Height(),
                                  AudioProgressLeft->Width(), AudioProgressLeft->Height());
    // The style's white groove glares on the dark status panel: a dark
    // groove with a green level reads like the rest of the skin.
    for (plat::TProgressBar* bar : {AudioProgressLeft, AudioProgressRight})
        if (QWidget* w = bar->Widget())
            w->setStyleSheet("QProgressBar { background: #0b1a26; border: 1px solid #2e4a5e; }"
                             "QProgressBar::chunk { background: #3fd46a; }");

    Game3DCap->SetLeft(25), Game3DCap->SetTop(15);
    Game3DCap->SetFontStyle(Game3DCap->FontStyle() | plat::fsBold);
    // Derived from the form's font size, not the label's own, so a repeated layout does not
    // enlarge the text again.
    Game3DCap->SetFontSize(FontSize() + 5);
    Game3DCap->SetFontColor(0xF22B76);
    ProgVerCap->SetLeft(22), ProgVerCap->SetTop(399);
    ProgVerCap->SetFontStyle(ProgVerCap->FontStyle() | plat::fsBold);
    ProgVerCap->SetFontSize(FontSize() + 2);
    ProgVerCap->SetFontColor(plat::clBlack);
    ProgVerCap->SetCaption(GetProductCaption() + " " + kVersionText);
    CompanyCap->SetLeft(170), CompanyCap->SetTop(421);
    CompanyCap->SetFontStyle(CompanyCap->FontStyle() | plat::fsBold);
    CompanyCap->SetFontColor(plat::clBlack);
    PlaceMenuBar();

    // Created once, so a repeated layout does not install a second filter. It sits on the
    // application because a press goes to the child widget under the mouse, not to the form.
    if (!m_dragFilter) {
        m_dragFilter = std::make_unique<SkinDragFilter>(*this);
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(m_dragFilter.get());
    }
}

void TOrvantaWin::ApplyWindowRegion()
{
    QPolygon polygon;
    for (const char* text : kRegionPoints) {
        const std::string point = text;
        // For "3,2" the comma is at 1, which gives x = 3 and y = 2. Each entry needs its comma:
        // without one, both halves would parse the whole text.
        const size_t comma = point.find(',');
        polygon << QPoint(std::atoi(point.substr(0, comma).c_str()), std::atoi(point.substr(comma + 1).c_str()));
    }
    SetWindowRegion(QRegion(polygon, Qt::OddEvenFill));
}

// Shows either the second audio text or the level bars, which share one place. With the label at
// 150, a single bar sits at 153 and the left one of a pair at 150.
void TOrvantaWin::UpdateOsdVisibility()
{
    LevelFeedState feed;
    TCapTypeRootClass* capture = CurrentCapType();
    // When idle or without a capture, the feed keeps its false defaults and the text is shown.
    if (CapStateCode != csIdle && capture)
        feed = LevelFeedOf(*capture);
    Sta_Audio2->SetVisible(!feed.running);
    AudioProgressLeft->SetVisible(feed.running);
    AudioProgressRight->SetVisible(feed.running && feed.stereo);
    // A single bar sits a little lower than the pair.
    AudioProgressLeft->SetTop(Sta_Audio2->Top() + (feed.stereo ? 0 : 3));
}

// ImageCapType_Avi stands in for the whole stack of type buttons, which share its corner and are
// enabled together in ShowCaptureState.
bool TOrvantaWin::IsPointOverControls(int screenX, int screenY) const
{
    for (const plat::TControl* c : std::initializer_list<const plat::TControl*>{
             ImageMin, ImageQuit, ImageStart, ImagePause, ImageResume, ImageStop, ImagePlayExe, ImageViewExe,
             ImageFileSet, ImageCapType_Avi, ImageFpsDown, ImageFpsUp, ImageOptSet, ImageAreaSet, ImageAreaView}) {
        // A hidden or disabled control does not claim the point, so a press on it can drag the
        // window.
        if (!c->Visible() || !c->Enabled())
            continue;
        const QPoint origin = c->ClientToScreen(QPoint(0, 0));
        // The right and bottom edges are excluded: a control at x = 100 with width 20 covers 100
        // to 119.
        if (screenX >= origin.x() && screenX < origin.x() + c->Width() && screenY >= origin.y() &&
            screenY < origin.y() + c->Height())
            return true;
    }
    return false;
}

plat::LRESULT TOrvantaWin::HitTest(const QPoint& screenPos, bool leftButtonDown) const
{
    if (!leftButtonDown)
        return HTCLIENT;
    return IsPointOverControls(screenPos.x(), screenPos.y()) ? HTCLIENT : HTCAPTION;
}

void TOrvantaWin::WMNCHitTest(plat::TMessage& Msg)
{
    // The cast restores the sign of each 16-bit half. On a screen left of the primary one, 0xFFF6
    // must read as -10, not 65526.
    const int x = static_cast<int16_t>(Msg.LParam & 0xFFFF);
    const int y = static_cast<int16_t>((Msg.LParam >> 16) & 0xFFFF);
    Msg.Result = HitTest(QPoint(x, y), (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0);
}

// ---- dragging

SkinDragFilter::SkinDragFilter(TOrvantaWin& form) : m_form(form) {}

// The application object may already be gone at shutdown, hence the test.
SkinDragFilter::~SkinDragFilter()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

// The filter sees events for every object in the program. Comparing top-level windows accepts the
// form's child widgets and rejects other windows; objects that are not widgets fail the cast.
bool SkinDragFilter::OnForm(QObject* watched) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* formWidget = m_form.Widget();
    return widget && formWidget && widget->window() == formWidget->window();
}

// A press arms the drag, a far enough move starts it and a release disarms it. The result is false
// throughout, so the widgets still get their events.
bool SkinDragFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && OnForm(watched)) {
            const QPoint global = me->globalPosition().toPoint();
            // Assigned either way, so a press on a control also clears an older armed state.
            m_armed = m_form.HitTest(global, true) == HTCAPTION;
            m_pressPos = global;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (!m_armed || !(me->buttons() & Qt::LeftButton))
            break;
        const QPoint global = me->globalPosition().toPoint();
        // The distance is |dx| + |dy|. With a limit of 10, a move of (6, 3) still waits and (6, 4)
        // starts the drag.
        if ((global - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            break;
        // Disarmed before the system takes over the move, because the release may then never
        // arrive here; this also limits a press to one start.
        m_armed = false;
        ++m_moves;
        if (QWidget* w = m_form.Widget())
            if (QWindow* handle = w->window()->windowHandle())
                handle->startSystemMove();
        break;
    }
    case QEvent::MouseButtonRelease:
        m_armed = false;
        break;
    default:
        break;
    }
    return false;
}
