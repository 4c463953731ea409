#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace storage {

// Keeps the user's 32-byte password key. Asked only when a password is protected or unprotected.
class KeyStore
{
public:
    virtual ~KeyStore() = default;

    // The letter that names this store in a protected value ("qm1<tag>:...").
    virtual char tag() const = 0;
    // Waits, within the store's own bound, for what it was asked when it was made; at once when
    // it asks nothing or has been waited for.
    virtual void awaitAnswer() {}
    // Whether the store can be reached now. Must answer quickly.
    virtual bool available() = 0;
    // The stored key, or nothing when there is none or it may not be used.
    virtual std::optional<QByteArray> existingKey() = 0;
    // The stored key, made and stored first when there is none. Nothing when the store cannot
    // keep one; a store that must not be bypassed throws StorageError instead.
    virtual std::optional<QByteArray> obtainKey() = 0;
};

// The stored form of the account password: "qm1" + store tag + ":" + base64(nonce + secretbox).
class PasswordProtection
{
public:
    // The platform's protection: on Linux the desktop's Secret Service, else a key file only the
    // user can read; on Windows the system's per-user protection (DPAPI, tag 'w'), no store.
    // The stores are asked here and answer in the background; awaitStores() takes their answers.
    PasswordProtection();
    // The first available store that yields a key protects; unprotect picks the store by tag.
    explicit PasswordProtection(std::vector<std::unique_ptr<KeyStore>> stores);
    ~PasswordProtection();
    PasswordProtection(const PasswordProtection &) = delete;
    PasswordProtection &operator=(const PasswordProtection &) = delete;

    // Waits for every store's answer, each within its bound; later calls return at once. Called
    // before the window is built, so that nothing afterwards (the close least of all) waits.
    void awaitStores();

    // Throws StorageError when no store can keep a key.
    QString protect(const QString &password);
    // A value not in protected form is the password itself. Nothing when it cannot be read back
    // here (other user, lost key, tampered, store not reachable now).
    std::optional<QString> unprotect(const QString &stored);

    static bool isProtectedForm(const QString &stored);

private:
    struct Store;
    std::vector<Store> m_stores;
};

} // namespace storage
