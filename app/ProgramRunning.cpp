/*
 * Lets a later start on a folder reach the process already running there, over a local socket
 * whose name both sides derive from the folder. The later start connects, sends one line holding
 * the word and its activation token, and exits; the running side reads that line and passes the
 * token to its callback. No answer is sent back, so success means only that the line was
 * delivered.
 */
#include "app/ProgramRunning.h"

#include "storage/ProgramFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace app {

namespace {

const QByteArray Word = "front";
constexpr qint64 LongestLine = 4096;
constexpr int AnswerMs = 2000;

} // namespace

QString frontChannel(const storage::ProgramFolder &folder)
{
    // Canonical, so that a symbolic link and the real path give the same name.
    const QByteArray path = QDir(folder.path()).canonicalPath().toUtf8();
    // 20 hex digits, 80 bits of the hash, keep the name short: a Unix socket's path has a small
    // fixed limit.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(20));
#ifdef Q_OS_UNIX
    return QStringLiteral("quillmere-%1-%2").arg(::getuid()).arg(hash);
#else
    return QStringLiteral("quillmere-%1").arg(hash);
#endif
}

bool askToFront(const QString &channel, const QByteArray &activationToken)
{
    QLocalSocket socket;
    socket.connectToServer(channel);
    if (!socket.waitForConnected(AnswerMs))
        return false;
    socket.write(Word + ' ' + activationToken + '\n');
    socket.disconnectFromServer();
    // With no event loop running, the wait is what sends out bytes still queued; a socket already
    // closed has nothing left to wait for.
    return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(AnswerMs);
}

int handToRunning(int &argc, char **argv, const storage::ProgramFolder &folder, qint64 pid)
{
    QCoreApplication application(argc, argv);
    const bool told = askToFront(frontChannel(folder), qgetenv("XDG_ACTIVATION_TOKEN"));
    // Not an error: the folder is the running program's, whose window holds what this one would.
    std::fprintf(stderr, "Quillmere already runs from %s (process %lld)%s\n", qPrintable(folder.path()),
                 static_cast<long long>(pid),
                 told ? ": its window was asked to the front." : "; it could not be asked to the front.");
    return 0;
}

FrontRequests::FrontRequests(const QString &channel, std::function<void(const QByteArray &)> toFront)
    : m_toFront(std::move(toFront))
{
    connect(&m_server, &QLocalServer::newConnection, this, &FrontRequests::accept);
    // Takes effect only if set before listen().
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // Whoever holds the folder's lock owns the name: a socket left there is a killed run's.
    QLocalServer::removeServer(channel);
    if (!m_server.listen(channel)) {
        m_error = m_server.errorString();
        std::fprintf(stderr, "Quillmere: a later start cannot bring this window to the front: %s\n",
                     qPrintable(m_error));
    }
}

void FrontRequests::accept()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A line may come in pieces: wait for more, unless over 4096 bytes have come without
            // an end.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > LongestLine)
                    socket->abort();
                return;
            }
            // Without a token "front \n" trims to "front", so value(1) is empty.
            const QList<QByteArray> line = socket->readLine(LongestLine).trimmed().split(' ');
            socket->disconnectFromServer();
            if (line.value(0) == Word)
                m_toFront(line.value(1));
        });
    }
}

} // namespace app
