#pragma once
// Where the program's named controls are on the screen, for tests that
// drive the shipped program from outside: with ORVANTA_LAYOUT_DUMP set to a
// file, every 200 ms the file is replaced by one line per named widget of
// every visible window:
//   <window title> TAB <name> TAB <x> <y> <width> <height> <visible 0/1> TAB <text>
// in screen pixels. A page control's tabs are "tab:<sheet name>", a radio
// group's items "<group name>#<index>"; the text is what the control shows
// (a label's, a button's, an edit's or a panel's caption) on one line. Without the variable nothing runs.
// UI thread only.

namespace plat {

void StartLayoutDumpFromEnvironment();

} // namespace plat
