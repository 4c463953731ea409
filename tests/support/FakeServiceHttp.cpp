/*
 * Turns the bytes received on one connection into a request, and gives the request and response
 * types their helpers. parseRequest starts from the first byte on each call and moves one position
 * through the request line, the header fields and then the body, which parseChunked or the
 * Content-Length branch reads. Only a result of Done sets consumed, the number of bytes that
 * belong to this request. Header names are stored in lower case, and cookie() and form() look them
 * up that way.
 */
#include "FakeServiceHttp.h"

namespace fakeservice {
namespace {

// Generous for tests, small enough that a confused client cannot make us buffer without end.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;

// The list's items are lower-cased but token is not, so pass it in lower case. "Keep-Alive,
// Upgrade" holds "keep-alive"; an empty list holds no real token.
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
    // The test against pos keeps an empty line at the very start of the buffer from reading index
    // -1. For "ab\r\n" at pos 0, nl is 3, end becomes 2, the line is "ab" and pos moves to 4.
    if (end > pos && buf.at(end - 1) == '\r')
        --end;
    line = buf.mid(pos, end - pos);
    pos = nl + 1;
    return true;
}

QByteArray stripPort(const QByteArray &authority)
{
    // A bracketed IPv6 address has colons of its own, so it is cut after the bracket: "[::1]:8080"
    // gives "[::1]".
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        return close < 0 ? authority : authority.left(close + 1);
    }
    const qsizetype colon = authority.lastIndexOf(':');
    return colon < 0 ? authority : authority.left(colon);
}

// Both pos and body change even when the result is Incomplete. That works because parseRequest
// passes its own local position and empties the request at the start of each call.
Parse parseChunked(const QByteArray &buf, qsizetype &pos, QByteArray &body)
{
    for (;;) {
        QByteArray line;
        if (!takeLine(buf, pos, line))
            return Parse::Incomplete;
        const qsizetype semi = line.indexOf(';');
        bool ok = false;
        // The size is hexadecimal and an extension after ';' is ignored: "1a;x=1" means 26 bytes.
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
        // Asks for the data and at least the '\n' behind it. If a '\r' comes first and the '\n' is
        // still on its way, takeLine below reports Incomplete.
        if (buf.size() - pos < size + 1)
            return Parse::Incomplete;
        body += buf.mid(pos, size);
        pos += size;
        if (!takeLine(buf, pos, line))
            return Parse::Incomplete;
        // Data left before the line end means the size was wrong: a chunk of size 3 holding "abcd"
        // leaves "d" here.
        if (!line.isEmpty())
            return Parse::Bad;
    }
}

} // namespace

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
    // Other codes still get a phrase, so the result is not empty for a status the table lacks.
    default: return "Status";
    }
}

// Pass a fresh Parsed for each call: only its request is reset here, and expectContinue is written
// only while a body is incomplete, so an older value would otherwise stay.
Parse parseRequest(const QByteArray &buf, Parsed &out)
{
    qsizetype pos = 0;
    QByteArray line;
    // A client may send stray empty lines between requests.
    do {
        if (!takeLine(buf, pos, line))
            return buf.size() > kMaxHeaderBytes ? Parse::HeaderTooLarge : Parse::Incomplete;
    } while (line.isEmpty());

    // simplified() folds runs of white space into one space, so extra spaces do not add parts.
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
        // Two limits work together: this one stops a line that does not end, the next one stops
        // complete lines that add up to too much.
        if (!takeLine(buf, pos, line))
            return buf.size() > kMaxHeaderBytes ? Parse::HeaderTooLarge : Parse::Incomplete;
        if (pos > kMaxHeaderBytes)
            return Parse::HeaderTooLarge;
        if (line.isEmpty())
            break;
        if (line.at(0) == ' ' || line.at(0) == '\t') { // obsolete line folding
            if (lastName.isEmpty())
                return Parse::Bad;
            // The continuation joins the previous value with one space: "a" followed by a folded "
            // b" becomes "a b".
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
        // Cookie fields join with "; " because cookie() splits at ';'. Other fields join with ",
        // ", so a Content-Length sent twice becomes "5, 5", which is no number and is refused
        // below.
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
    // The fragment goes before the split at '?', so it ends up in neither path nor query; target
    // keeps it.
    const qsizetype hash = origin.indexOf('#');
    if (hash >= 0)
        origin.truncate(hash);
    const qsizetype question = origin.indexOf('?');
    r.path = question < 0 ? origin : origin.left(question);
    r.query = question < 0 ? QByteArray() : origin.mid(question + 1);

    const QByteArray connection = r.headers.value("connection");
    // HTTP/1.1 connections persist unless the client says close; an HTTP/1.0 client has to ask for
    // it.
    out.keepAlive = http10 ? hasToken(connection, "keep-alive") : !hasToken(connection, "close");

    const qsizetype bodyStart = pos;
    // Chunked coding is tested first, so a Content-Length sent along with it is not used. With
    // neither field the body is empty and the request ends at the blank line.
    if (hasToken(r.headers.value("transfer-encoding"), "chunked")) {
        const Parse p = parseChunked(buf, pos, r.body);
        // Set only while body bytes are still due: a client that has already sent them all is not
        // waiting.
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
        // Tested before the wait for data, so an oversized body is refused on its announced length
        // alone.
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

} // namespace fakeservice

namespace {
// The plus signs must go first: "a%2Bb+c" gives "a+b c", while decoding first would turn the
// escaped plus into a space too.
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
        // The name is compared with its case and the first match wins. The value runs from the
        // first '=', so "t=a=b" gives "a=b" for t.
        if (eq > 0 && pair.left(eq).trimmed() == name)
            return pair.mid(eq + 1).trimmed();
    }
    return {};
}

// A body without a Content-Type is read as a form. When a name is repeated, the last value stays,
// because insert() replaces.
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
        // A name without '=' is still entered, with an empty value, so contains() can tell it from
        // a field that was not posted.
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
    // Appended, not replaced, so several cookies go out as separate Set-Cookie fields.
    headers.append({"Set-Cookie", setCookieValue});
    return *this;
}

FakeService::Response &FakeService::Response::notStored()
{
    headers.append({"Cache-Control", QByteArray("no-store")});
    return *this;
}
