/*
 * Serves HTTP on loopback ports for tests, choosing the answer by host and path and recording what
 * was asked. Sockets enter m_connections through accept() or adopt(); readFrom() then gathers
 * bytes, parses requests, calls answer() and passes the result to reply(), which may spread the
 * body over time with trickle(). A socket no longer in m_connections is finished, so the code
 * looks there again after anything that can end a connection. Call start(), and ownPort() for
 * hosts that need it, before routeBrowserHere(), which writes down the ports known at that moment.
 */
#include "FakeService.h"
#include "FakeServiceHttp.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

using fakeservice::Parse;
using fakeservice::Parsed;
using fakeservice::parseRequest;
using fakeservice::reasonPhrase;

namespace {

// Hands each new connection to the service before any socket is made of it, so that the service
// can look at its first byte.
class Listener : public QTcpServer
{
public:
    Listener(QObject *parent, std::function<bool(qintptr)> take) : QTcpServer(parent), m_take(std::move(take)) {}

protected:
    // When m_take returns false, the base class makes the socket and queues it, and newConnection
    // leads to accept(). When it returns true, the descriptor belongs to the service and
    // newConnection isn't emitted for it.
    void incomingConnection(qintptr descriptor) override
    {
        if (!m_take(descriptor))
            QTcpServer::incomingConnection(descriptor);
    }

private:
    std::function<bool(qintptr)> m_take;
};

} // namespace

FakeService::FakeService(QObject *parent)
    : QObject(parent), m_server(new Listener(this, [this](qintptr descriptor) {
          // Without a certificate there is no TLS to tell apart, so connections take QTcpServer's
          // usual way.
          if (m_certificate.isNull())
              return false;
          incoming(descriptor);
          return true;
      }))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] { accept(m_server); });
}

FakeService::~FakeService()
{
    m_server->close();
    for (QTcpServer *server : std::as_const(m_hostServers))
        server->close();
    // These are plain descriptors from holdPort(), which no QObject parent would close.
    for (int fd : std::as_const(m_heldPorts))
        ::close(fd);
    // The sockets are copied out and disconnected from this object first, so abort() can't call
    // drop() while they are being deleted here.
    const QList<QTcpSocket *> sockets = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket *s : sockets) {
        disconnect(s, nullptr, this, nullptr);
        s->abort();
        delete s;
    }
}

bool FakeService::start()
{
    if (m_server->isListening())
        return true;
    // Port 0 lets the system pick a free port, so several services can run side by side; port()
    // tells which it was.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeService::port() const { return m_server->serverPort(); }

bool FakeService::ownPort(const QByteArray &host)
{
    const QByteArray name = host.toLower();
    if (m_hostServers.contains(name))
        return true;
    auto *server = new QTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        delete server;
        return false;
    }
    m_hostServers.insert(name, server);
    // The number is kept apart from the server because serverPort() gives 0 once the server is
    // closed, and setHostMode() needs it to open the same port again.
    m_hostPorts.insert(name, server->serverPort());
    connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
    return true;
}

bool FakeService::setHostMode(const QByteArray &host, HostMode mode)
{
    const QByteArray name = host.toLower();
    QTcpServer *own = m_hostServers.value(name);
    // Hosts without a port of their own share m_server, and closing that would refuse the other
    // hosts as well.
    if (mode == HostMode::Refuse && !own)
        return false;
    m_hostModes.insert(name, mode);
    // A closed port ends what was open on it too; a held request stays held whatever comes after.
    if (mode == HostMode::Refuse) {
        const QList<QTcpSocket *> sockets = m_connections.keys();
        for (QTcpSocket *s : sockets)
            if (m_connections.value(s).server == own) {
                // Taken out before abort(), so that no later call treats the socket as open; the
                // loop runs over a copy of the keys, so removing is fine.
                m_connections.remove(s);
                disconnect(s, nullptr, this, nullptr);
                s->abort();
                s->deleteLater();
            }
    }
    if (!own)
        return true;
    const quint16 port = m_hostPorts.value(name);
    if (mode == HostMode::Refuse) {
        // Not listening here means the host already refuses, so a repeated Refuse leaves the held
        // port as it is.
        if (own->isListening()) {
            // The server must let go of the port before holdPort() can bind it.
            own->close();
            const int fd = holdPort(port);
            if (fd < 0)
                return false;
            m_heldPorts.insert(name, fd);
        }
        return true;
    }
    if (own->isListening())
        return true;
    ::close(m_heldPorts.take(name));
    // Listening on the old number keeps the browser's mapping rules for this host valid.
    return own->listen(QHostAddress::LocalHost, port);
}

// A socket bound to the port on 127.0.0.1 and not listening: a connection there is refused.
int FakeService::holdPort(quint16 port)
{
    // Close-on-exec keeps a program started by the test from inheriting the descriptor and holding
    // the port on.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // As QTcpServer binds: the port's connections that ended may linger. A server asking the
    // system for any free port is not given one still bound.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void FakeService::route(const QByteArray &host, const QByteArray &path, Handler h)
{
    // Host case is ignored but the path must match exactly; a second route for the same pair
    // replaces the first.
    m_routes.insert({host.toLower(), path}, std::move(h));
}

QList<FakeService::Request> FakeService::requests() const { return m_requests; }

QList<FakeService::Request> FakeService::requestsFor(const QByteArray &host) const
{
    QList<Request> found;
    const QByteArray wanted = host.toLower();
    for (const Request &r : m_requests)
        if (r.host == wanted)
            found.append(r);
    return found;
}

void FakeService::clearRequests() { m_requests.clear(); }

void FakeService::routeBrowserHere() const
{
    if (port() == 0) {
        qWarning("FakeService::routeBrowserHere: start() the service first");
        return;
    }
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
    if (!flags.isEmpty())
        flags += ' ';
    // The quotes keep the rules one flag when Chromium splits the flags; the first rule that
    // matches a host wins.
    QByteArray rules;
    for (auto it = m_hostPorts.cbegin(); it != m_hostPorts.cend(); ++it)
        rules += "MAP " + it.key() + " 127.0.0.1:" + QByteArray::number(it.value()) + ", ";
    rules += "MAP * 127.0.0.1:" + QByteArray::number(port());
    flags += "--host-resolver-rules=\"" + rules + '"';
    // Qt WebEngine reads this variable as it starts up, so the call has to come before the first
    // use of the engine.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

void FakeService::accept(QTcpServer *server)
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        Connection c;
        c.server = server;
        m_connections.insert(socket, c);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        // Bytes that came before readyRead was connected may raise no further signal, so they are
        // read at once.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

// Gives a socket made elsewhere the same handling as accept() does, but names no listening server
// for it.
void FakeService::adopt(QTcpSocket *socket)
{
    m_connections.insert(socket, Connection());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    if (socket->bytesAvailable() > 0)
        readFrom(socket);
}

void FakeService::releaseHeld()
{
    // The list is emptied first, so a request held while these are being answered waits for the
    // next release.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held &h : held)
        if (h.socket) {
            reply(h.socket, h.response, h.headOnly, false);
            h.socket->disconnectFromHost();
        }
}

void FakeService::drop(QTcpSocket *socket)
{
    // Code that ends a connection itself removes it first and sees to the deletion, so a late
    // disconnected signal does nothing here.
    if (m_connections.remove(socket))
        socket->deleteLater();
}

FakeService::Response FakeService::answer(const Request &request) const
{
    const auto it = m_routes.constFind({request.host, request.path});
    // A route with an empty handler counts as no route and gets the 404 below.
    if (it != m_routes.constEnd() && *it)
        return (*it)(request);
    Response r;
    r.status = 404;
    r.body = "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1><p>"
             + QString::fromLatin1(request.host + request.path).toHtmlEscaped().toUtf8()
             + "</p></body></html>";
    return r;
}

void FakeService::reply(QTcpSocket *socket, const Response &response, bool headOnly,
                        bool keepAlive)
{
    // HTTP allows no body with 204 or 304, whatever the handler put in the response.
    const bool noBody = response.status == 204 || response.status == 304;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
                     + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty() && !noBody)
        out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    // A HEAD answer still states the full body's length, though the body itself is left out
    // further down.
    if (response.status != 204)
        out += "Content-Length: " + QByteArray::number(noBody ? 0 : response.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    if (response.trickleMs > 0 && !headOnly && !noBody && !response.body.isEmpty()) {
        socket->write(out);
        // A body of 1000 bytes over 2000 ms goes as 20 pieces, 100 ms apart. A body of 5 bytes
        // goes as 5 pieces, so no piece is empty.
        const int pieces = int(std::min<qsizetype>(response.body.size(), 20));
        trickle(socket, response.body, pieces, response.trickleMs / pieces, keepAlive);
        return;
    }
    if (!headOnly && !noBody)
        out += response.body;
    socket->write(out);
}

// One piece now, the next pieceMs later; the last piece ends the answer.
void FakeService::trickle(QTcpSocket *socket, QByteArray body, int pieces, int pieceMs, bool keepAlive)
{
    // The connection may have been ended between two pieces while its socket still waits for
    // deletion.
    if (!m_connections.contains(socket))
        return;
    m_connections[socket].trickling = true;
    // The size is worked out anew from what is left, so 50 bytes in 20 pieces go as ten of 2 and
    // then ten of 3.
    const qsizetype size = body.size() / pieces;
    socket->write(body.left(pieces == 1 ? body.size() : size));
    if (pieces == 1) {
        m_connections[socket].trickling = false;
        endAnswer(socket, keepAlive);
        return;
    }
    // With the socket as context, the timer's call is dropped if the socket is deleted first.
    QTimer::singleShot(pieceMs, socket, [this, socket, rest = body.mid(size), pieces, pieceMs, keepAlive] {
        trickle(socket, rest, pieces - 1, pieceMs, keepAlive);
    });
}

void FakeService::endAnswer(QTcpSocket *socket, bool keepAlive)
{
    if (!m_connections.contains(socket))
        return;
    if (!keepAlive) {
        // Marked hung so that bytes arriving during the close are thrown away;
        // disconnectFromHost() still sends what was written before it closes.
        m_connections[socket].hung = true;
        m_connections[socket].buffer.clear();
        socket->disconnectFromHost();
        return;
    }
    // Requests that came meanwhile.
    if (!m_connections[socket].buffer.isEmpty())
        QTimer::singleShot(0, socket, [this, socket] { readFrom(socket); });
}

void FakeService::readFrom(QTcpSocket *socket)
{
    // Every turn either consumes a whole request or returns, so this cannot spin.
    while (m_connections.contains(socket)) {
        Connection &c = m_connections[socket];
        if (c.hung) {
            socket->readAll(); // a hung or closing connection never answers again
            return;
        }
        // Bytes are collected even while an answer trickles; endAnswer() starts the reading again,
        // so answers keep the order of their requests.
        c.buffer += socket->readAll();
        if (c.trickling)
            return;
        if (c.buffer.isEmpty())
            return;

        Parsed parsed;
        const Parse result = parseRequest(c.buffer, parsed);
        if (result == Parse::Incomplete) {
            // The client is waiting for leave to send its body. The flag keeps the line from being
            // sent again each time more bytes arrive.
            if (parsed.expectContinue && !c.continueSent) {
                c.continueSent = true;
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;
        }
        if (result != Parse::Done) {
            Response r;
            r.status = result == Parse::HeaderTooLarge ? 431
                       : result == Parse::BodyTooLarge ? 413
                                                       : 400;
            r.body = "<html><body>" + reasonPhrase(r.status) + "</body></html>";
            // Closing here would reset the connection while the client may still be sending,
            // and a reset can destroy the answer before the client reads it; so the answer says
            // "close" and the client closes.
            c.hung = true;
            c.buffer.clear();
            reply(socket, r, false, false);
            return;
        }
        // Only the parsed request is cut off; a following one that came in the same read stays for
        // the next turn of the loop.
        c.buffer.remove(0, parsed.consumed);
        c.continueSent = false;

        const Request &request = parsed.request;
        const bool headOnly = request.method == "HEAD";
        // Browsers ask for this icon on their own, so it is answered without being recorded or
        // announced and doesn't disturb what a test counts.
        if (request.path == "/favicon.ico") {
            Response r;
            r.status = 404;
            r.body = "<html><body>Not Found</body></html>";
            reply(socket, r, headOnly, parsed.keepAlive);
        } else {
            Request recorded = request;
            recorded.secure = qobject_cast<QSslSocket *>(socket) != nullptr;
            m_requests.append(recorded);
            Response response = answer(recorded);
            if (!m_connections.contains(socket)) // the handler may have ended the connection
                return;
            // The host's Hold overrides the handler's mode, though the handler has run and the
            // request is recorded. It becomes Hang, not Held, so releaseHeld() doesn't answer it.
            if (m_hostModes.value(request.host) == HostMode::Hold)
                response.mode = Response::Mode::Hang;
            switch (response.mode) {
            case Response::Mode::Hang:
                // Looked up again instead of using c, since the handler may have changed
                // m_connections and left that reference invalid.
                m_connections[socket].hung = true;
                m_connections[socket].buffer.clear();
                break;
            case Response::Mode::Held:
                m_connections[socket].hung = true;
                m_connections[socket].buffer.clear();
                // The finished response is kept for releaseHeld(); the hung mark keeps later
                // requests on this connection from being answered before it.
                m_held.append({socket, response, headOnly});
                break;
            case Response::Mode::Reset:
                // Removed before abort(), so drop() finds nothing and the deletion is scheduled
                // once.
                m_connections.remove(socket);
                socket->abort();
                socket->deleteLater();
                break;
            case Response::Mode::Normal:
                reply(socket, response, headOnly, parsed.keepAlive);
                break;
            }
            // Emitted after the answer was written or put aside; a slot may end the connection,
            // hence the check that follows.
            Q_EMIT requestReceived(recorded);
            if (response.mode != Response::Mode::Normal || !m_connections.contains(socket)
                || m_connections[socket].trickling)
                return;
        }
        // Reached after a complete answer; a trickled one has returned above and is closed by
        // endAnswer().
        if (!parsed.keepAlive) {
            if (m_connections.contains(socket)) {
                m_connections[socket].hung = true;
                m_connections[socket].buffer.clear();
                socket->disconnectFromHost();
            }
            return;
        }
    }
}
