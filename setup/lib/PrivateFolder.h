#pragma once
// Folders of this user only, inside shared folders such as /tmp.
#include <string>
#include <sys/types.h>

// Creates (mode 0700) or opens the folder `name` inside the folder open on
// `parentFd` and returns a descriptor of it, or -1. An existing entry is taken
// only when it is a real folder (not a link) owned by `uid`; its mode is then
// set to 0700.
[[nodiscard]] int OpenPrivateFolder(int parentFd, const std::string& name, uid_t uid);

// True when the folder open on `fd` is a folder owned by `uid` that nobody
// else may write to.
bool IsPrivateFolder(int fd, uid_t uid);
