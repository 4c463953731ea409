#pragma once

#include "storage/PasswordProtection.h"

#include <QByteArray>
#include <memory>
#include <sodium.h>

// What the key stores and the protection share; not for use outside storage/.
namespace storage::detail {

constexpr qsizetype KeySize = crypto_secretbox_KEYBYTES;
static_assert(KeySize == 32);

inline void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// The desktop's Secret Service (libsecret), tag 's'.
std::unique_ptr<KeyStore> makeSecretServiceStore();
// A random key in a file only the user can read, tag 'f'.
std::unique_ptr<KeyStore> makeKeyFileStore();

} // namespace storage::detail
