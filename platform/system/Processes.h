#pragma once
// Starting programs, the desktop opener's target rule, and process priority.

#include "platform/system/System.h"

#include <functional>
#include <string>
#include <vector>

namespace plat {

// posix_spawn(p) with argv exactly as given: stdin from /dev/null, no
// descriptors beyond 0-2, signals at their defaults, a session of its own,
// optional working folder. A thread of ours reaps the child.
StartResult SpawnProgram(const std::vector<std::string>& argv, const std::string& workDir,
                         std::function<void(int status)> onExit = {});

enum class OpenTargetKind { Path, Url, Refused };

// What the desktop's opener may be given: an http or https URL with a host
// and no blanks or control bytes; or an existing file or folder, passed as
// an absolute path (so it can never be read as an option or a URL). Every
// other scheme, and everything else, is refused. `arg` is the one argument.
OpenTargetKind ClassifyOpenTarget(const std::string& target, const std::string& currentDir, std::string& arg);
// The same against this process's current folder; false when refused.
[[nodiscard]] bool DesktopOpenArgument(const std::string& target, std::string& arg);

// The first executable regular file `name` in the ':'-separated folders of
// `pathList` (empty entries are the current folder, as the shell takes them);
// "" when none, when `name` is empty or holds a '/', or pathList is null.
std::string FindOnPath(const std::string& name, const char* pathList);

// Priority classes as nice values, and back (nearest class).
int NiceForPriority(PriorityClass priority);
PriorityClass PriorityForNice(int nice);

} // namespace plat
