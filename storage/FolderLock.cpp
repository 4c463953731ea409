#include "storage/FolderLock.h"

#include <QLockFile>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <signal.h>
#endif

namespace storage {

namespace {

// Whether the process that wrote a lock still runs. Windows removes the lock of a process that
// ended with its handle, so there a lock that stays is one whose program runs.
bool runs(qint64 pid)
{
#ifdef Q_OS_UNIX
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
#else
    return pid > 0;
#endif
}

QString failure(QLockFile::LockError error)
{
    switch (error) {
    case QLockFile::PermissionError:
        return QStringLiteral("the folder is read-only");
    case QLockFile::LockFailedError:
        return QStringLiteral("a lock left by an ended start cannot be removed");
    default:
        return QStringLiteral("the lock file cannot be written");
    }
}

} // namespace

FolderLock::FolderLock(const ProgramFolder &folder) : m_lock(std::make_unique<QLockFile>(folder.lockFile()))
{
    // Held for as long as the program runs: never stale by age, only once its program is gone.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_state = State::Held;
        return;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        // A lock written on another machine (a shared folder) says nothing of processes here.
        if (m_lock->getLockInfo(&pid, &host, nullptr)
            && (runs(pid) || (!host.isEmpty() && host != QSysInfo::machineHostName()))) {
            m_state = State::Running;
            m_pid = pid;
            return;
        }
        // Left by a start that ended while writing it, or one the stale rule could not remove;
        // removal fails while a live holder keeps the file locked.
        if (m_lock->removeStaleLockFile() && m_lock->tryLock(0)) {
            m_state = State::Held;
            return;
        }
    }
    m_why = QStringLiteral("no lock in %1: %2").arg(folder.configFolder(), failure(m_lock->error()));
}

FolderLock::~FolderLock() = default; // QLockFile removes the file it holds

void FolderLock::release()
{
    m_lock->unlock();
    if (m_state == State::Held)
        m_state = State::Unavailable;
}

} // namespace storage
