#pragma once

#include <QByteArray>

#include <libsecret/secret.h>

// The desktop's keyring as the key store reaches it: never autolaunched, given up when it does
// not answer a short probe, and never allowed to show the user a prompt. Not for use outside
// storage/.
namespace storage::detail {

// The session bus, as GLib finds it, or nothing; a bus is never autolaunched.
QByteArray sessionBusAddress();

// The Secret Service on the session bus at address, with a session of its own, whose prompts
// are dismissed unseen and fail the call that raised them; null when no keyring is there to
// answer. The caller unrefs it.
SecretService *openQuietService(const QByteArray &address, GCancellable *cancel);

} // namespace storage::detail
