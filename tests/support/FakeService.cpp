#include "FakeService.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <QtGlobal>

#include <utility>

namespace {

// Generous for tests, small enough that a confused client cannot make us buffer without end.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;

enum class Parse { Incomplete,
                   Done,
                   Bad,
                   HeaderTooLarge,
                   BodyTooLarge };

struct Parsed
{
    FakeService::Request request;
    qsizetype consumed = 0;
    bool keepAlive = true;
    bool expectContinue = false; // headers are complete and the client waits for "100 Continue"
};

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool hasToken(const QByteArray &list, const QByteArray &token)
{
    for (const QByteArray &t : list.split(','))
        if (t.trimmed().toLower() == token)
            return true;
    return false;
}

// Reads one line starting at pos; the line ends at '\n', with an optional '\r' before it.
// Returns false when the buffer holds no complete line yet.
bool takeLine(const QByteArray &buf, qsizetype &pos, QByteArray &line)
{
    const qsizetype nl = buf.indexOf('\n', pos);
    if (nl < 0)
        return false;
    qsizetype end = nl;
    if (end > pos && buf.at(end - 1) == '\r')
        --end;
    line = buf.mid(pos, end - pos);
    pos = nl + 1;
    return true;
}

QByteArray stripPort(const QByteArray &authority)
{
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        return close < 0 ? authority : authority.left(close + 1);
    }
    const qsizetype colon = authority.lastIndexOf(':');
    return colon < 0 ? authority : authority.left(colon);
}

Parse parseChunked(const QByteArray &buf, qsizetype &pos, QByteArray &body)
{
    for (;;) {
        QByteArray line;
        if (!takeLine(buf, pos, line))
            return Parse::Incomplete;
        const qsizetype semi = line.indexOf(';');
        bool ok = false;
        const qlonglong size = (semi < 0 ? line : line.left(semi)).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return Parse::Bad;
        if (body.size() + size > kMaxBodyBytes)
            return Parse::BodyTooLarge;
        if (size == 0) {
            // Trailer fields, then the empty line.
            do {
                if (!takeLine(buf, pos, line))
                    return Parse::Incomplete;
            } while (!line.isEmpty());
            return Parse::Done;
        }
        if (buf.size() - pos < size + 1)
            return Parse::Incomplete;
        body += buf.mid(pos, size);
        pos += size;
        if (!takeLine(buf, pos, line))
            return Parse::Incomplete;
        if (!line.isEmpty())
            return Parse::Bad;
    }
}

// Parses the first request in buf. Nothing is consumed until a whole request is there, so a
// request that arrives in pieces is simply parsed again from the start.
Parse parseRequest(const QByteArray &buf, Parsed &out)
{
    qsizetype pos = 0;
    QByteArray line;
    // A client may send stray empty lines between requests.
    do {
        if (!takeLine(buf, pos, line))
            return buf.size() > kMaxHeaderBytes ? Parse::HeaderTooLarge : Parse::Incomplete;
    } while (line.isEmpty());

    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() != 3 || !parts.at(2).startsWith("HTTP/1."))
        return Parse::Bad;
    FakeService::Request &r = out.request;
    r = {};
    r.method = parts.at(0);
    r.target = parts.at(1);
    const bool http10 = parts.at(2) == "HTTP/1.0";

    QByteArray lastName;
    for (;;) {
        if (!takeLine(buf, pos, line))
            return buf.size() > kMaxHeaderBytes ? Parse::HeaderTooLarge : Parse::Incomplete;
        if (pos > kMaxHeaderBytes)
            return Parse::HeaderTooLarge;
        if (line.isEmpty())
            break;
        if (line.at(0) == ' ' || line.at(0) == '\t') { // obsolete line folding
            if (lastName.isEmpty())
                return Parse::Bad;
            r.headers[lastName] += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return Parse::Bad;
        const QByteArray name = line.left(colon).toLower();
        if (name.contains(' ') || name.contains('\t'))
            return Parse::Bad;
        const QByteArray value = line.mid(colon + 1).trimmed();
        auto it = r.headers.find(name);
        if (it == r.headers.end())
            r.headers.insert(name, value);
        else
            *it += (name == "cookie" ? QByteArray("; ") : QByteArray(", ")) + value;
        lastName = name;
    }

    QByteArray authority = r.headers.value("host");
    QByteArray origin = r.target;
    const qsizetype scheme = r.target.indexOf("://");
    if (scheme > 0 && !r.target.startsWith('/')) { // absolute form, as sent to a proxy
        const qsizetype start = scheme + 3;
        qsizetype end = start;
        while (end < r.target.size() && r.target.at(end) != '/' && r.target.at(end) != '?')
            ++end;
        authority = r.target.mid(start, end - start);
        origin = r.target.mid(end);
        if (!origin.startsWith('/'))
            origin.prepend('/');
    }
    r.host = stripPort(authority).toLower();
    const qsizetype hash = origin.indexOf('#');
    if (hash >= 0)
        origin.truncate(hash);
    const qsizetype question = origin.indexOf('?');
    r.path = question < 0 ? origin : origin.left(question);
    r.query = question < 0 ? QByteArray() : origin.mid(question + 1);

    const QByteArray connection = r.headers.value("connection");
    out.keepAlive = http10 ? hasToken(connection, "keep-alive") : !hasToken(connection, "close");

    const qsizetype bodyStart = pos;
    if (hasToken(r.headers.value("transfer-encoding"), "chunked")) {
        const Parse p = parseChunked(buf, pos, r.body);
        if (p == Parse::Incomplete)
            out.expectContinue = hasToken(r.headers.value("expect"), "100-continue");
        if (p != Parse::Done)
            return p;
    } else if (r.headers.contains("content-length")) {
        const QByteArray text = r.headers.value("content-length");
        bool ok = false;
        const qlonglong length = text.toLongLong(&ok);
        // Digits only: a sign or a repeated, differing field is a broken request.
        if (!ok || text.isEmpty() || text.at(0) < '0' || text.at(0) > '9' || length < 0)
            return Parse::Bad;
        if (length > kMaxBodyBytes)
            return Parse::BodyTooLarge;
        if (buf.size() - bodyStart < length) {
            out.expectContinue = hasToken(r.headers.value("expect"), "100-continue");
            return Parse::Incomplete;
        }
        r.body = buf.mid(bodyStart, length);
        pos = bodyStart + length;
    }
    out.consumed = pos;
    return Parse::Done;
}

// Hands each new connection to the service before any socket is made of it, so that the service
// can look at its first byte.
class Listener : public QTcpServer
{
public:
    Listener(QObject *parent, std::function<bool(qintptr)> take) : QTcpServer(parent), m_take(std::move(take)) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (!m_take(descriptor))
            QTcpServer::incomingConnection(descriptor);
    }

private:
    std::function<bool(qintptr)> m_take;
};

QByteArray percentDecodeForm(QByteArray text)
{
    text.replace('+', ' ');
    return QByteArray::fromPercentEncoding(text);
}

} // namespace

QByteArray FakeService::Request::cookie(const QByteArray &name) const
{
    for (const QByteArray &pair : headers.value("cookie").split(';')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0 && pair.left(eq).trimmed() == name)
            return pair.mid(eq + 1).trimmed();
    }
    return {};
}

QMap<QByteArray, QByteArray> FakeService::Request::form() const
{
    QMap<QByteArray, QByteArray> fields;
    const QByteArray type = headers.value("content-type");
    if (!type.isEmpty()
        && type.split(';').constFirst().trimmed().toLower() != "application/x-www-form-urlencoded")
        return fields;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            fields.insert(percentDecodeForm(pair), QByteArray());
        else
            fields.insert(percentDecodeForm(pair.left(eq)), percentDecodeForm(pair.mid(eq + 1)));
    }
    return fields;
}

FakeService::Response FakeService::Response::html(const QByteArray &body)
{
    Response r;
    r.body = body;
    return r;
}

FakeService::Response FakeService::Response::redirect(const QByteArray &location, int status)
{
    Response r;
    r.status = status;
    r.headers.append({"Location", location});
    r.body = "<html><body>Moved</body></html>";
    return r;
}

FakeService::Response &FakeService::Response::withCookie(const QByteArray &setCookieValue)
{
    headers.append({"Set-Cookie", setCookieValue});
    return *this;
}

FakeService::FakeService(QObject *parent)
    : QObject(parent), m_server(new Listener(this, [this](qintptr descriptor) {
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
    m_hostPorts.insert(name, server->serverPort());
    connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
    return true;
}

bool FakeService::setHostMode(const QByteArray &host, HostMode mode)
{
    const QByteArray name = host.toLower();
    QTcpServer *own = m_hostServers.value(name);
    if (mode == HostMode::Refuse && !own)
        return false;
    m_hostModes.insert(name, mode);
    // A closed port ends what was open on it too; a held request stays held whatever comes after.
    if (mode == HostMode::Refuse) {
        const QList<QTcpSocket *> sockets = m_connections.keys();
        for (QTcpSocket *s : sockets)
            if (m_connections.value(s).server == own) {
                m_connections.remove(s);
                disconnect(s, nullptr, this, nullptr);
                s->abort();
                s->deleteLater();
            }
    }
    if (own) {
        if (mode == HostMode::Refuse)
            own->close();
        else if (!own->isListening() && !own->listen(QHostAddress::LocalHost, m_hostPorts.value(name)))
            return false;
    }
    return true;
}

void FakeService::route(const QByteArray &host, const QByteArray &path, Handler h)
{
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
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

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
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held &h : held)
        if (h.socket) {
            reply(h.socket, h.response, h.headOnly, false);
            h.socket->disconnectFromHost();
        }
}

void FakeService::drop(QTcpSocket *socket)
{
    if (m_connections.remove(socket))
        socket->deleteLater();
}

FakeService::Response FakeService::answer(const Request &request) const
{
    const auto it = m_routes.constFind({request.host, request.path});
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
    const bool noBody = response.status == 204 || response.status == 304;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
                     + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty() && !noBody)
        out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    if (response.status != 204)
        out += "Content-Length: " + QByteArray::number(noBody ? 0 : response.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    if (response.trickleMs > 0 && !headOnly && !noBody && !response.body.isEmpty()) {
        socket->write(out);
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
    if (!m_connections.contains(socket))
        return;
    m_connections[socket].trickling = true;
    const qsizetype size = body.size() / pieces;
    socket->write(body.left(pieces == 1 ? body.size() : size));
    if (pieces == 1) {
        m_connections[socket].trickling = false;
        endAnswer(socket, keepAlive);
        return;
    }
    QTimer::singleShot(pieceMs, socket, [this, socket, rest = body.mid(size), pieces, pieceMs, keepAlive] {
        trickle(socket, rest, pieces - 1, pieceMs, keepAlive);
    });
}

void FakeService::endAnswer(QTcpSocket *socket, bool keepAlive)
{
    if (!m_connections.contains(socket))
        return;
    if (!keepAlive) {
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
        c.buffer += socket->readAll();
        if (c.trickling)
            return;
        if (c.buffer.isEmpty())
            return;

        Parsed parsed;
        const Parse result = parseRequest(c.buffer, parsed);
        if (result == Parse::Incomplete) {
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
        c.buffer.remove(0, parsed.consumed);
        c.continueSent = false;

        const Request &request = parsed.request;
        const bool headOnly = request.method == "HEAD";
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
            if (m_hostModes.value(request.host) == HostMode::Hold)
                response.mode = Response::Mode::Hang;
            switch (response.mode) {
            case Response::Mode::Hang:
                m_connections[socket].hung = true;
                m_connections[socket].buffer.clear();
                break;
            case Response::Mode::Held:
                m_connections[socket].hung = true;
                m_connections[socket].buffer.clear();
                m_held.append({socket, response, headOnly});
                break;
            case Response::Mode::Reset:
                m_connections.remove(socket);
                socket->abort();
                socket->deleteLater();
                break;
            case Response::Mode::Normal:
                reply(socket, response, headOnly, parsed.keepAlive);
                break;
            }
            Q_EMIT requestReceived(recorded);
            if (response.mode != Response::Mode::Normal || !m_connections.contains(socket)
                || m_connections[socket].trickling)
                return;
        }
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
