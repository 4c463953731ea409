/*
 * Turns a password into a printable sealed value and back. With key stores, protect() walks them
 * in order, takes the key of the first that yields one and puts that store's tag in the value;
 * unprotect() follows the tag back to the same store. Both wait for the stores before asking
 * whether they are reachable, since that answer and a fetched key are kept for the object's life.
 * On Windows without stores, both hand over to the system's protection.
 */
#include "storage/PasswordProtection.h"

#include "storage/KeyStores.h"
#include "storage/StorageError.h"

#include <QtGlobal>
#include <sodium.h>

#if defined(Q_OS_WIN)
// Windows needs no key store: the system's per-user protection (DPAPI) seals the password, and
// its values carry the tag 'w'.
#include "storage/windows/Dpapi.h"

#include <exception>
#include <string_view>
#elif !defined(Q_OS_LINUX)
#error "Password protection has no backend for this platform"
#endif

namespace storage {

using detail::KeySize;
using detail::wipe;

namespace {

constexpr qsizetype NonceSize = crypto_secretbox_NONCEBYTES;
constexpr qsizetype MacSize = crypto_secretbox_MACBYTES;

void ensureSodium()
{
    // The static runs the start once per process, and a failure is remembered too. sodium_init()
    // gives 1 when the library was already started, which counts as ready.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw StorageError(QStringLiteral("The encryption library could not start"));
}

QString prefixFor(char tag)
{
    return QStringLiteral("qm1") + QLatin1Char(tag) + QLatin1Char(':');
}

} // namespace

struct PasswordProtection::Store
{
    std::unique_ptr<KeyStore> keys;
    std::optional<bool> reachable; // asked once, on first need
    // Empty until fetched, then KeySize bytes; both callers check the size before filling it.
    QByteArray key;

    // A store found unreachable at the first call stays so for this object, even if it comes up
    // later.
    bool available()
    {
        if (!reachable)
            reachable = keys->available();
        return *reachable;
    }
};

PasswordProtection::PasswordProtection()
{
#if defined(Q_OS_LINUX)
    m_stores.push_back({detail::makeSecretServiceStore(), std::nullopt, {}});
    m_stores.push_back({detail::makeKeyFileStore(), std::nullopt, {}});
#elif defined(Q_OS_WIN)
    // No store: protect() and unprotect() go to the system's protection.
#endif
}

PasswordProtection::PasswordProtection(std::vector<std::unique_ptr<KeyStore>> stores)
{
    for (auto &store : stores)
        m_stores.push_back({std::move(store), std::nullopt, {}});
}

PasswordProtection::~PasswordProtection()
{
    for (Store &store : m_stores)
        wipe(store.key);
}

void PasswordProtection::awaitStores()
{
    for (Store &store : m_stores)
        store.keys->awaitAnswer();
}

// Tests the five-character prefix alone: "qm1f:" passes with nothing after it, while "qm1F:" does
// not and is taken as a plain password.
bool PasswordProtection::isProtectedForm(const QString &stored)
{
    return stored.size() >= 5 && stored.startsWith(QLatin1String("qm1"))
           && stored.at(3) >= u'a' && stored.at(3) <= u'z' && stored.at(4) == u':';
}

QString PasswordProtection::protect(const QString &password)
{
#if defined(Q_OS_WIN)
    if (m_stores.empty()) {
        try {
            return QString::fromStdString(windows::protectForUser(
                std::u16string_view(QStringView(password).utf16(), size_t(password.size()))));
        } catch (const std::exception &e) {
            throw StorageError(QStringLiteral("The password could not be protected: %1")
                                   .arg(QString::fromLocal8Bit(e.what())));
        }
    }
#endif
    // Must come before obtainKey(), as the key file store draws its random bytes from the library.
    ensureSodium();
    awaitStores();
    Store *chosen = nullptr;
    for (Store &store : m_stores) {
        if (!store.available())
            continue;
        if (store.key.isEmpty()) {
            // A missing key or one of the wrong size sends the search on to the next store; a
            // StorageError from the store ends it.
            if (auto key = store.keys->obtainKey(); key && key->size() == KeySize)
                store.key = std::move(*key);
        }
        if (!store.key.isEmpty()) {
            chosen = &store;
            break;
        }
    }
    if (!chosen)
        throw StorageError(QStringLiteral("There is no place to keep the password key"));

    QByteArray plain = password.toUtf8();
    // Laid out as nonce, authentication tag, ciphertext. A five-byte password gives 24 + 16 + 5 =
    // 45 bytes, or 60 Base64 characters after the prefix.
    QByteArray sealed(NonceSize + MacSize + plain.size(), Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    // A fresh nonce for each call, since secretbox must not see the same one twice under one key;
    // equal passwords therefore give different values.
    randombytes_buf(out, size_t(NonceSize));
    crypto_secretbox_easy(out + NonceSize, reinterpret_cast<const unsigned char *>(plain.constData()),
                          quint64(plain.size()), out,
                          reinterpret_cast<const unsigned char *>(chosen->key.constData()));
    wipe(plain);
    return prefixFor(chosen->keys->tag()) + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> PasswordProtection::unprotect(const QString &stored)
{
    if (!isProtectedForm(stored))
        return stored;
#if defined(Q_OS_WIN)
    // Any other tag (a value made on Linux) opens to nothing here, as do damaged values.
    if (m_stores.empty()) {
        const QByteArray text = stored.toUtf8();
        if (auto password = windows::unprotectForUser(std::string_view(text.constData(), size_t(text.size()))))
            return QStringView(*password).toString();
        return std::nullopt;
    }
#endif

    const QStringView text = QStringView(stored).mid(5);
    // Checked before toLatin1(), which cannot represent every character and would alter the text.
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Keeps the size of the plain buffer below from going negative; exactly 40 bytes is a sealed
    // empty password.
    if (!decoded || decoded.decoded.size() < NonceSize + MacSize)
        return std::nullopt;

    awaitStores();
    Store *store = nullptr;
    for (Store &candidate : m_stores) {
        if (QLatin1Char(candidate.keys->tag()) == stored.at(3)) {
            store = &candidate;
            break;
        }
    }
    if (!store || !store->available())
        return std::nullopt;
    if (store->key.isEmpty()) {
        // Asks for the existing key, never obtainKey(): a newly made key could not open a value
        // sealed earlier.
        if (auto key = store->keys->existingKey(); key && key->size() == KeySize)
            store->key = std::move(*key);
        else
            return std::nullopt;
    }

    ensureSodium();
    const QByteArray &sealed = *decoded;
    const auto *in = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray plain(sealed.size() - NonceSize - MacSize, Qt::Uninitialized);
    // The tag is verified as part of opening, so a changed value or a different key gives a
    // nonzero result and no password.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), in + NonceSize,
                                   quint64(sealed.size() - NonceSize), in,
                                   reinterpret_cast<const unsigned char *>(store->key.constData()))
        != 0)
        return std::nullopt;
    QString password = QString::fromUtf8(plain);
    wipe(plain);
    return password;
}

} // namespace storage
