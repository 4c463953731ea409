#pragma once

#include "storage/ProgramFolder.h"

#include <QString>
#include <memory>

class QLockFile;

namespace storage {

// One running program per program folder: a lock file in its config/, held for as long as the
// program runs, so that a second start on the folder leaves its files to the one that runs. A
// lock whose program has ended without removing it (a crash, a kill) is taken over.
class FolderLock
{
public:
    enum class State {
        Held,        // ours until the lock goes
        Running,     // the folder's program runs: runningPid()
        Unavailable, // no lock can be made here (a read-only folder): why()
    };

    explicit FolderLock(const ProgramFolder &folder);
    ~FolderLock();  // release()
    void release(); // removes the lock file when held
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    State state() const { return m_state; }
    qint64 runningPid() const { return m_pid; }
    QString why() const { return m_why; }

private:
    std::unique_ptr<QLockFile> m_lock;
    State m_state = State::Unavailable;
    qint64 m_pid = 0;
    QString m_why;
};

} // namespace storage
