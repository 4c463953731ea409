#pragma once

#include <QByteArray>
#include <QString>

// An X display number of the test's own, held as an X server holds one (its lock file and its
// two listening sockets, the file and the abstract one), for a compositor that starts XWayland on
// sockets it is handed. Numbers from 100 up: the X servers other tests start take the lowest
// free ones, and the lock file, made whole and linked into place, decides between two takers.
class XDisplaySockets
{
public:
    XDisplaySockets() = default;
    XDisplaySockets(const XDisplaySockets &) = delete;
    XDisplaySockets &operator=(const XDisplaySockets &) = delete;
    ~XDisplaySockets();

    // Takes the first free number; the reason it could not, or empty.
    QString take();
    // Writes an authority file with a fresh cookie for the display (cookie()), for the X server
    // and its clients alike.
    bool writeAuthority(const QString &path);

    QString display() const { return u':' + QString::number(m_number); }
    QByteArray cookie() const { return m_cookie; }
    int pathSocket() const { return m_fds[0]; }
    int abstractSocket() const { return m_fds[1]; }

private:
    bool tryNumber(int n);
    void release();

    int m_number = -1;
    int m_fds[2] = {-1, -1};
    QString m_lock, m_socket;
    QByteArray m_cookie;
};
