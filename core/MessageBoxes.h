#pragma once
// The program's message box. ShowMsgBox runs on the UI thread; ShowInfoBox
// may be called from any thread (worker calls are shown later on the UI
// thread and answer IDOK at once).

#include <string>

// "Error" for kind 1, "Informations" for 2, "Question" for every other kind.
std::string MsgBoxKindWord(int kind);
// The trimmed title, " : " and the kind word; the kind word alone for a blank title.
std::string MsgBoxCaption(const std::string& title, int kind);

// Kinds: 1 error (OK), 2 information (OK), 3 OK/Cancel, 4 Yes/No, any other
// Yes/No/Cancel. Restores and raises the program first and sets
// ModalDialogOpen while the box is up (the previous value comes back after).
// Returns IDOK 1, IDCANCEL 2, IDYES 6 or IDNO 7.
int ShowMsgBox(const std::string& title, const std::string& text, int kind);

// An information box titled with the product caption.
void ShowInfoBox(const std::string& text);
