#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

class QTcpServer;
class QTcpSocket;

// A small HTTP forward proxy on 127.0.0.1, as a user's network may require one: it takes
// absolute-form requests, may ask for a password (Basic), and sends what it lets through to one
// upstream port, where every host name resolves for it. One request a connection. Event-driven,
// on the thread that owns it.
class ForwardProxy : public QObject
{
    Q_OBJECT
public:
    struct Seen
    {
        QByteArray method;
        QByteArray target;        // as sent, e.g. "http://blog.sina.com.cn/"
        QByteArray authorization; // the Proxy-Authorization field, empty when absent
        bool passed = false;      // sent upstream; otherwise answered 407 or 400
    };

    explicit ForwardProxy(QObject *parent = nullptr);
    ~ForwardProxy() override;

    bool start(quint16 upstreamPort);
    quint16 port() const;

    // From now on a request passes only with these (Basic); empty: every request passes.
    void requirePassword(const QByteArray &user, const QByteArray &password);

    QList<Seen> seen() const { return m_seen; }
    void clearSeen() { m_seen.clear(); }

private:
    struct Client
    {
        QByteArray buffer;
        QTcpSocket *upstream = nullptr;
        bool forwarding = false;
    };

    void accept();
    void readFrom(QTcpSocket *client);
    void forward(QTcpSocket *client, const QByteArray &head, const QByteArray &body);
    void drop(QTcpSocket *client);

    QTcpServer *m_server;
    quint16 m_upstreamPort = 0;
    QByteArray m_expected; // "Basic ..." or empty
    QHash<QTcpSocket *, Client> m_clients;
    QList<Seen> m_seen;
};
