#pragma once

// What the tests of the fake service itself share: a service of the test's own, and a client
// that speaks HTTP to it byte by byte and reads its answers as they come off the wire.

#include "support/FakeService.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QMap>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <memory>

inline constexpr int kWait = 30000;

inline std::unique_ptr<FakeService> startedService()
{
    auto s = std::make_unique<FakeService>();
    if (!s->start())
        qFatal("FakeService did not start");
    return s;
}

// One response as a raw client sees it.
struct RawResponse
{
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // lower-cased names
    QByteArray body;
};

// Takes one whole response off the front of buf; false while it is incomplete.
inline bool takeResponse(QByteArray &buf, RawResponse &out)
{
    const qsizetype end = buf.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = buf.left(end).split('\n');
    RawResponse r;
    r.status = lines.constFirst().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        r.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                         lines.at(i).mid(colon + 1).trimmed());
    }
    const qsizetype length = r.headers.value("content-length", "0").toLongLong();
    if (buf.size() < end + 4 + length)
        return false;
    r.body = buf.mid(end + 4, length);
    buf.remove(0, end + 4 + length);
    out = r;
    return true;
}

// A client that sends byte by byte, letting the server read after each one, so the server sees
// requests in many small pieces.
struct RawClient
{
    QTcpSocket socket;
    QByteArray received;

    bool connectTo(quint16 port)
    {
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(kWait))
            return false;
        // Without this, Nagle's algorithm holds single bytes back until the server's delayed
        // acknowledgement, and the pieces arrive together.
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }
    void sendInPieces(const QByteArray &bytes)
    {
        for (char c : bytes) {
            socket.write(&c, 1);
            socket.flush();
            QCoreApplication::processEvents();
        }
    }
    // Side-effect free apart from reading, so it can sit inside QM_TRY_*, which evaluates it
    // more than once.
    bool hasResponse()
    {
        received += socket.readAll();
        QByteArray copy = received;
        RawResponse unused;
        return takeResponse(copy, unused);
    }
    RawResponse take()
    {
        RawResponse r;
        takeResponse(received, r);
        return r;
    }
};
