#pragma once
// Where the program's named controls are on the screen, for tests that
// drive the program from outside: every 200 ms `path` is replaced by one
// line per named widget of every visible window:
//   <window title> TAB <name> TAB <x> <y> <width> <height> <visible 0/1> TAB <text>
// in screen pixels. A page control's tabs are "tab:<sheet name>", a radio
// group's items "<group name>#<index>"; the text is what the control shows
// (a label's, a button's, an edit's or a panel's caption) on one line.
// UI thread only, once the application object exists.

#include <string>

namespace plat {

void StartLayoutDump(const std::string& path);

} // namespace plat
