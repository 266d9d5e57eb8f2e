/*
 * Builds message-box captions and shows boxes through the dialog layer, directly on the UI thread
 * or posted from other threads.
 */
#include "core/MessageBoxes.h"

#include "core/RunState.h"
#include "core/SystemInfo.h"
#include "core/TextTrim.h"
#include "platform/vcl/Dialogs.h"

#include <QCoreApplication>
#include <QThread>

std::string MsgBoxKindWord(int kind)
{
    switch (kind) {
    case 1:
        return "Error";
    case 2:
        return "Informations";
    default:
        return "Question";
    }
}

std::string MsgBoxCaption(const std::string& title, int kind)
{
    const std::string trimmed = TrimBlanks(title);
    // Title " Save " with kind 1 gives "Save : Error".
    return trimmed.empty() ? MsgBoxKindWord(kind) : trimmed + " : " + MsgBoxKindWord(kind);
}

int ShowMsgBox(const std::string& title, const std::string& text, int kind)
{
    const bool saved = ModalDialogOpen;
    ModalDialogOpen = true;
    // The destructor runs after the box returns or throws; restoring the saved value instead of
    // false keeps the flag set for an outer box.
    struct Restore {
        bool value;
        ~Restore() { ModalDialogOpen = value; }
    } restore{saved};
    return plat::Dialogs().MessageBox(MsgBoxCaption(title, kind), text, kind);
}

void ShowInfoBox(const std::string& text)
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no thread to compare, so the box is shown directly.
    if (app && QThread::currentThread() != app->thread()) {
        plat::Dialogs().PostMessageBox(MsgBoxCaption(GetProductCaption(), 2), text, 2);
        return;
    }
    ShowMsgBox(GetProductCaption(), text, 2);
}
