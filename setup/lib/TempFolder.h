#pragma once
// The launcher's temp folder: "_vt9exe_tmp-<uid>" under TMPDIR (else /tmp),
// private to this user. When that name is taken by something that is not our
// own folder, a fresh "_vt9exe_tmp-<uid>.XXXXXX" is made instead, so another
// user can neither share nor redirect it.
#include <string>
#include <sys/types.h>
#include <vector>

struct TempFolderOptions {
    // Candidate parents in order of preference; empty entries are skipped.
    std::vector<std::string> bases;
    uid_t uid = 0;
};

// TMPDIR (when set and not empty), then /tmp; the effective uid.
TempFolderOptions DefaultTempFolderOptions();

// Owns descriptors of the folder and of its parent; every deletion goes
// through them, so a folder swapped for a link is never followed.
class TempFolder {
public:
    TempFolder() = default;
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Makes or opens the folder under the first base that works and checks it
    // is ours with mode 0700.
    [[nodiscard]] bool Prepare(const TempFolderOptions& options);
    // Deletes the plain entries of the folder (files, links; links are not
    // followed) and then the folder. Subfolders are left alone, and then the
    // folder stays too. True when the folder is gone.
    [[nodiscard]] bool Remove();

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }

private:
    void closeAll();

    int m_parentFd = -1;
    int m_fd = -1;
    std::string m_name;
    std::string m_path;
};

// Unlinks every entry of the folder open on `fd` that is not a folder; true
// when all of them went (also for an empty folder).
[[nodiscard]] bool DeleteFolderFiles(int fd);
