/*
 * Accepts clients, reads one request from each, and either answers it with an error or passes it
 * to the upstream port and copies the reply back. readFrom collects the head and body, checks the
 * password and records the request in m_seen; forward rewrites it and opens the upstream socket.
 * m_clients ties each client to its buffer and upstream socket, and a client that is missing from
 * it has already been dropped.
 */
#include "ForwardProxy.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;

// The reason serves as the page text too. What is passed as extra must be whole header lines, each
// with its own "\r\n", since it is put in front of Content-Type as it is.
QByteArray answer(int status, const QByteArray &reason, const QByteArray &extra = {})
{
    const QByteArray body = "<html><body>" + reason + "</body></html>";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" + extra
           + "Content-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

ForwardProxy::ForwardProxy(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ForwardProxy::accept);
}

ForwardProxy::~ForwardProxy()
{
    m_server->close();
    // The table is emptied first and the signals are cut before abort(), which would otherwise
    // emit disconnected and run drop() on a socket that is being deleted here.
    const auto clients = m_clients;
    m_clients.clear();
    for (auto it = clients.begin(); it != clients.end(); ++it) {
        disconnect(it.key(), nullptr, this, nullptr);
        it.key()->abort();
        delete it.key();
        if (it->upstream) {
            disconnect(it->upstream, nullptr, this, nullptr);
            it->upstream->abort();
            delete it->upstream;
        }
    }
}

// Port 0 lets the system pick a free one. A second call keeps the listening port and only changes
// where later requests go.
bool ForwardProxy::start(quint16 upstreamPort)
{
    m_upstreamPort = upstreamPort;
    return m_server->isListening() || m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 ForwardProxy::port() const { return m_server->serverPort(); }

void ForwardProxy::requirePassword(const QByteArray &user, const QByteArray &password)
{
    // The whole field value is prepared once and compared as text: user "u" with password "p"
    // gives "Basic dTpw". An empty user turns the check off, whatever the password.
    m_expected = user.isEmpty() ? QByteArray() : "Basic " + (user + ':' + password).toBase64();
}

void ForwardProxy::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        m_clients.insert(client, Client());
        connect(client, &QTcpSocket::readyRead, this, [this, client] { readFrom(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] { drop(client); });
        // Bytes that came before readyRead was connected may bring no further signal, so they are
        // read now.
        if (client->bytesAvailable() > 0)
            readFrom(client);
    }
}

void ForwardProxy::drop(QTcpSocket *client)
{
    const auto it = m_clients.find(client);
    if (it == m_clients.end())
        return;
    if (QTcpSocket *upstream = it->upstream) {
        // Cut off before abort(), so that the upstream's handlers, which hold the client pointer,
        // do not run for a client on its way out. Both sockets are deleted later because this can
        // run inside a signal of the client.
        disconnect(upstream, nullptr, this, nullptr);
        upstream->abort();
        upstream->deleteLater();
    }
    m_clients.erase(it);
    client->deleteLater();
}

void ForwardProxy::readFrom(QTcpSocket *client)
{
    auto it = m_clients.find(client);
    if (it == m_clients.end())
        return;
    if (it->forwarding) {
        // One request a connection: what follows the first is not read.
        client->readAll();
        return;
    }
    it->buffer += client->readAll();
    const qsizetype end = it->buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (it->buffer.size() > kMaxHeadBytes) {
            // Marks the request as dealt with, so whatever still arrives while the connection
            // closes is thrown away.
            it->forwarding = true;
            client->write(answer(431, "Request Header Fields Too Large"));
            client->disconnectFromHost();
        }
        return;
    }
    // Keeps the line end of the last header but not the blank line; the '\r' left by the split is
    // trimmed from each line.
    const QByteArray head = it->buffer.left(end + 2);
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.constFirst().trimmed().split(' ');
    Seen seen;
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "proxy-authorization")
            seen.authorization = line.mid(colon + 1).trimmed();
        else if (name == "content-length")
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    // Head, four bytes of separator, then the body: with end at 100 and a length of 5, 109 bytes
    // are needed. Until then the buffer stays whole and the head is parsed again on the next read.
    if (it->buffer.size() < end + 4 + length)
        return;
    const QByteArray body = it->buffer.mid(end + 4, length);
    it->buffer.clear();
    it->forwarding = true;
    if (request.size() == 3) {
        seen.method = request.at(0);
        seen.target = request.at(1);
    }
    if (request.size() != 3 || !seen.target.startsWith("http://")) {
        m_seen.append(seen);
        client->write(answer(400, "Bad Request"));
        client->disconnectFromHost();
        return;
    }
    if (!m_expected.isEmpty() && seen.authorization != m_expected) {
        m_seen.append(seen);
        client->write(answer(407, "Proxy Authentication Required",
                             "Proxy-Authenticate: Basic realm=\"test proxy\"\r\n"));
        client->disconnectFromHost();
        return;
    }
    // Set before the upstream connection is tried, so a request that ends in 502 counts as passed
    // too.
    seen.passed = true;
    m_seen.append(seen);
    forward(client, head, body);
}

void ForwardProxy::forward(QTcpSocket *client, const QByteArray &head, const QByteArray &body)
{
    // The request goes on in origin form, without what was meant for the proxy.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.constFirst().trimmed().split(' ');
    QByteArray target = request.at(1).mid(int(sizeof("http://")) - 1);
    const qsizetype slash = target.indexOf('/');
    target = slash < 0 ? QByteArray("/") : target.mid(slash);
    QByteArray out = request.at(0) + ' ' + target + ' ' + request.at(2) + "\r\n";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
        if (line.isEmpty() || name == "proxy-authorization" || name == "proxy-connection" || name == "connection")
            continue;
        out += line + "\r\n";
    }
    // Asks the upstream server to close after its answer; that close is what ends the client's
    // connection below.
    out += "Connection: close\r\n\r\n" + body;

    auto *upstream = new QTcpSocket(this);
    m_clients[client].upstream = upstream;
    connect(upstream, &QTcpSocket::connected, this, [upstream, out] { upstream->write(out); });
    connect(upstream, &QTcpSocket::readyRead, this, [upstream, client] { client->write(upstream->readAll()); });
    // Takes what is still unread before closing the client. The upstream pointer is cleared first,
    // so drop() does not touch this socket again.
    connect(upstream, &QTcpSocket::disconnected, this, [this, upstream, client] {
        if (m_clients.contains(client)) {
            m_clients[client].upstream = nullptr;
            client->write(upstream->readAll());
            client->disconnectFromHost();
        }
        upstream->deleteLater();
    });
    // A failed connect emits no disconnected signal, so the 502 has to come from here. An error
    // raised while the socket is not yet unconnected is left to the handler above.
    connect(upstream, &QTcpSocket::errorOccurred, this, [this, upstream, client](QAbstractSocket::SocketError) {
        if (upstream->state() != QAbstractSocket::UnconnectedState || !m_clients.contains(client)
            || m_clients[client].upstream != upstream)
            return;
        m_clients[client].upstream = nullptr;
        client->write(answer(502, "Bad Gateway"));
        client->disconnectFromHost();
        upstream->deleteLater();
    });
    upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
}
