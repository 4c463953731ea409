#include "support/XDisplaySockets.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int First = 100, Last = 999;
const QString SocketFolder = QStringLiteral("/tmp/.X11-unix");

int listening(const QByteArray &path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path + offset, path.constData(), path.size());
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The lock's holder is gone: an X server takes such a number over, and so does this.
bool stale(const QString &lock)
{
    QFile f(lock);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const qint64 pid = f.readAll().trimmed().toLongLong(&ok);
    return ok && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

XDisplaySockets::~XDisplaySockets() { release(); }

QString XDisplaySockets::take()
{
    // X servers make the folder when it is missing, world-writable and sticky.
    if (!QDir(SocketFolder).exists() && ::mkdir(QFile::encodeName(SocketFolder).constData(), 01777) != 0 && errno != EEXIST)
        return QStringLiteral("cannot make ") + SocketFolder;
    for (int n = First; n <= Last; ++n)
        if (tryNumber(n))
            return {};
    return QStringLiteral("no free X display from :%1 to :%2").arg(First).arg(Last);
}

bool XDisplaySockets::tryNumber(int n)
{
    const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(n);
    const QByteArray lockName = QFile::encodeName(lock);
    // Written whole under a name of its own, then linked into place: whoever links first has it.
    const QByteArray mine = lockName + ".quillmere." + QByteArray::number(qint64(::getpid()));
    {
        QFile f(QFile::decodeName(mine));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(QByteArray::number(qint64(::getpid())).rightJustified(10, ' ') + '\n') != 11)
            return false;
    }
    int linked = ::link(mine.constData(), lockName.constData());
    if (linked != 0 && errno == EEXIST && stale(lock) && ::unlink(lockName.constData()) == 0)
        linked = ::link(mine.constData(), lockName.constData());
    ::unlink(mine.constData());
    if (linked != 0)
        return false;
    m_number = n;
    m_lock = lock;

    // The number is this one's: a socket file left by a server that died goes.
    m_socket = SocketFolder + QStringLiteral("/X%1").arg(n);
    const QByteArray socketName = QFile::encodeName(m_socket);
    ::unlink(socketName.constData());
    m_fds[0] = listening(socketName, false);
    m_fds[1] = listening(socketName, true);
    if (m_fds[0] < 0 || m_fds[1] < 0) {
        release();
        return false;
    }
    return true;
}

void XDisplaySockets::release()
{
    for (int &fd : m_fds)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    if (!m_socket.isEmpty())
        QFile::remove(m_socket);
    if (!m_lock.isEmpty())
        QFile::remove(m_lock);
    m_socket.clear();
    m_lock.clear();
    m_number = -1;
}

bool XDisplaySockets::writeAuthority(const QString &path)
{
    // One entry of the Xauthority format for any host (FamilyWild) on this display: each field a
    // big-endian 16-bit length and its bytes.
    auto field = [](const QByteArray &bytes) {
        return QByteArray(1, char(bytes.size() >> 8)) + char(bytes.size() & 0xff) + bytes;
    };
    m_cookie = QByteArray(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(m_cookie.data()), m_cookie.size() / 4);
    const QByteArray entry = QByteArray("\xff\xff", 2) + field({}) + field(QByteArray::number(m_number))
                             + field("MIT-MAGIC-COOKIE-1") + field(m_cookie);
    QSaveFile f(path);
    return m_number >= 0 && f.open(QIODevice::WriteOnly) && f.write(entry) == entry.size() && f.commit();
}
