/*
 * Sorts new connections into TLS and plain HTTP by their first byte, then wraps the descriptor in
 * the matching socket and passes it to adopt(). serveTls loads the certificate and key that
 * incoming() gives to its TLS sockets, so it has to succeed before such a connection arrives.
 */
#include "FakeService.h"

#include <QFile>
#include <QSocketNotifier>
#include <QSslSocket>

#include <sys/socket.h>
#include <unistd.h>

bool FakeService::serveTls()
{
    QFile certificate(QStringLiteral(QUILLMERE_TLS_DIR "/untrusted.pem"));
    QFile key(QStringLiteral(QUILLMERE_TLS_DIR "/untrusted.key"));
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return false;
    m_certificate = QSslCertificate(&certificate, QSsl::Pem);
    m_key = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
    return !m_certificate.isNull() && !m_key.isNull();
}

// A TLS client speaks first, with a handshake record (0x16); an HTTP client with its request line.
void FakeService::incoming(qintptr descriptor)
{
    auto *notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier, descriptor] {
        // Switched off at once, because the socket made below watches the same descriptor; deleted
        // later, because its own signal is running.
        notifier->setEnabled(false);
        notifier->deleteLater();
        char first = 0;
        // Peeking leaves the byte in the queue, so the socket made below still reads the stream
        // from its beginning.
        const ssize_t peeked = ::recv(int(descriptor), &first, 1, MSG_PEEK);
        if (peeked != 1) {
            ::close(int(descriptor));
            return;
        }
        if (first != 0x16) {
            auto *plain = new QTcpSocket(this);
            plain->setSocketDescriptor(descriptor);
            adopt(plain);
            return;
        }
        auto *tls = new QSslSocket(this);
        tls->setSocketDescriptor(descriptor);
        tls->setLocalCertificate(m_certificate);
        tls->setPrivateKey(m_key);
        tls->setPeerVerifyMode(QSslSocket::VerifyNone);
        ++m_tlsConnections;
        adopt(tls);
        tls->startServerEncryption();
    });
}
