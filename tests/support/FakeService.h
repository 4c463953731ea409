#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 that stands in for every remote site in end-to-end tests.
// It runs on the thread that owns it, driven by the event loop; it has no threads of its own.
class FakeService : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray host;                      // Host header without the port, lower-cased
        QByteArray target;                    // request-target exactly as sent, e.g. "/s?wd=%E5%BF%90"
        QByteArray path;                      // target without the query (and without scheme and authority)
        QByteArray query;                     // raw, without the '?'
        QMap<QByteArray, QByteArray> headers; // lower-cased names; repeated fields joined
        QByteArray body;
        bool secure = false; // came over TLS

        // Raw value of one cookie from the Cookie header; empty when absent.
        QByteArray cookie(const QByteArray &name) const;
        // The body as application/x-www-form-urlencoded: values percent-decoded, '+' as space.
        // Empty when the request says its body is of another type.
        QMap<QByteArray, QByteArray> form() const;
    };

    struct Response
    {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        // Extra header fields; Content-Length and Connection are the server's own.
        QList<QPair<QByteArray, QByteArray>> headers;
        enum class Mode {
            Normal,
            Hang,  // never answers, keeps the connection open
            Reset, // closes the connection without answering
            Held,  // answers when the test says: releaseHeld()
        } mode = Mode::Normal;
        // When above 0, the head goes at once and the body in pieces spread over this long, as
        // down a slow link.
        int trickleMs = 0;

        static Response html(const QByteArray &body);
        static Response redirect(const QByteArray &location, int status = 302);
        Response &withCookie(const QByteArray &setCookieValue);
        // Cache-Control: no-store, so that the engine asks again each time.
        Response &notStored();
    };

    // One account of the blog service, and the session cookie its sign-in sets.
    struct Account
    {
        QByteArray name;
        QByteArray password;
        QByteArray nameField = "loginname"; // what the form posts them under
        QByteArray passwordField = "loginpass";
        // The engine keeps cookies for the whole process: a new name for each test.
        QByteArray cookie;
        QByteArray token = "ok";
        QByteArray cookieFlags = "Domain=.sina.com.cn; Path=/; HttpOnly";

        bool signedIn(const Request &r) const { return r.cookie(cookie) == token; }
    };

    using Handler = std::function<Response(const Request &)>;

    // How one host behaves, whatever its routes say.
    enum class HostMode {
        Serve,
        Refuse, // its port is closed: connections are refused
        Hold,   // accepts, reads, never answers
    };

    explicit FakeService(QObject *parent = nullptr);
    ~FakeService() override;

    bool start(); // listens on 127.0.0.1, a free port
    quint16 port() const;

    // Exact host and path, no query; a later route for the same pair replaces the earlier one.
    void route(const QByteArray &host, const QByteArray &path, Handler h);

    // The service's sign-in, for this account: a post of its name and password to
    // login.sina.com.cn/sso/login.php sets the cookie and sends the browser to the blog's home,
    // any other gets the service's error page; the profile page
    // (control.blog.sina.com.cn/blogprofile/index.php?com=1) shows to the signed-in and sends
    // anyone else to login.sina.com.cn/signup/signin.php, which asks to sign in. Routes set later
    // for the same addresses replace these.
    void serveSignIn(const Account &account);

    QList<Request> requests() const; // in arrival order; /favicon.ico is not recorded
    QList<Request> requestsFor(const QByteArray &host) const;
    void clearRequests();

    // Gives host a port of its own, so that it alone can refuse: call after start() and before
    // routeBrowserHere().
    bool ownPort(const QByteArray &host);
    // Refuse needs a port of the host's own, and drops the connections open on it. A request
    // held stays held.
    bool setHostMode(const QByteArray &host, HostMode mode);

    // Answers the requests held so far (Mode::Held), then closes their connections.
    void releaseHeld();

    // From now on a connection that opens with a TLS handshake is served over TLS, whatever host
    // it asks for, with a self-signed certificate for blog.sina.com.cn and login.sina.com.cn that
    // nothing trusts (support/tls); the others stay plain HTTP. False when it cannot be read.
    bool serveTls();
    int tlsConnections() const { return m_tlsConnections; } // handshakes begun

    // Makes the browser engine send every host name here by appending a host-resolver rule to
    // QTWEBENGINE_CHROMIUM_FLAGS. Call after start() and before the first web page or profile.
    void routeBrowserHere() const;

Q_SIGNALS:
    void requestReceived(const FakeService::Request &request);

private:
    struct Connection
    {
        QTcpServer *server = nullptr;
        QByteArray buffer;
        bool hung = false;
        bool continueSent = false;
        bool trickling = false; // an answer still going out; requests wait behind it
    };

    void accept(QTcpServer *server);
    void incoming(qintptr descriptor);
    void adopt(QTcpSocket *socket);
    void trickle(QTcpSocket *socket, QByteArray body, int pieces, int pieceMs, bool keepAlive);
    void endAnswer(QTcpSocket *socket, bool keepAlive);
    void readFrom(QTcpSocket *socket);
    void drop(QTcpSocket *socket);
    static int holdPort(quint16 port);
    Response answer(const Request &request) const;
    void reply(QTcpSocket *socket, const Response &response, bool headOnly, bool keepAlive);

    QTcpServer *m_server = nullptr;
    QMap<QByteArray, QTcpServer *> m_hostServers;
    QMap<QByteArray, quint16> m_hostPorts;
    // While a host refuses: its port bound but not listening (connections refused), so that no
    // other server on the machine takes it meanwhile.
    QMap<QByteArray, int> m_heldPorts;
    QMap<QByteArray, HostMode> m_hostModes;
    QHash<QTcpSocket *, Connection> m_connections;
    QMap<QPair<QByteArray, QByteArray>, Handler> m_routes;
    QList<Request> m_requests;
    struct Held
    {
        QPointer<QTcpSocket> socket;
        Response response;
        bool headOnly;
    };
    QList<Held> m_held;
    QSslCertificate m_certificate;
    QSslKey m_key;
    int m_tlsConnections = 0;
};
