/*
 * Keeps the password key as raw bytes in a file under the user's data folder. Lookup and creation
 * both go through read(), which checks owner and mode on the opened descriptors and sorts the
 * outcome into missing, refused or present. A key is made on missing alone, and the bytes handed
 * back are those read from disk afterwards, so two instances starting together end with the same
 * key.
 */
#include "storage/KeyStores.h"

#include "storage/StorageError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storage::detail {

namespace {

class KeyFileStore final : public KeyStore
{
public:
    char tag() const override { return 'f'; }

    bool available() override { return !folder().isEmpty(); }

    std::optional<QByteArray> existingKey() override
    {
        QByteArray key;
        return read(key) == State::Present ? std::optional(std::move(key)) : std::nullopt;
    }

    // Relies on available() having been true: the paths are built from folder() without a check
    // for an empty one.
    std::optional<QByteArray> obtainKey() override
    {
        const QString dir = folder();
        const QString path = dir + QStringLiteral("/key");
        const QByteArray nativeDir = QFile::encodeName(dir);
        const StorageError cannotWrite = StorageError::cannotWrite(path);

        // mkpath makes just the parents, so that mkdir creates the last folder with mode 0700. A
        // folder that already exists keeps its mode and is judged by read().
        if (!QDir().mkpath(QFileInfo(dir).path()))
            throw cannotWrite;
        if (::mkdir(nativeDir.constData(), 0700) == 0) {
            if (::chmod(nativeDir.constData(), 0700) != 0) // the umask may have taken more
                throw cannotWrite;
        } else if (errno != EEXIST) {
            throw cannotWrite;
        }

        QByteArray key;
        switch (read(key)) {
        case State::Present:
            return key;
        // A key that fails the checks is left as it is, and the exception keeps protect() from
        // moving on to another store.
        case State::Refused:
            throw StorageError(refusal(path));
        case State::Missing:
            break;
        }

        // Written beside the key and linked into place: all or nothing, and a key another
        // instance has just made is never replaced.
        QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
        const int fd = ::mkstemp(temp.data());
        if (fd < 0)
            throw cannotWrite;
        key = QByteArray(KeySize, Qt::Uninitialized);
        randombytes_buf(key.data(), size_t(key.size()));
        const bool written = ::fchmod(fd, 0600) == 0
                             && ::write(fd, key.constData(), size_t(key.size())) == KeySize
                             && ::fsync(fd) == 0;
        wipe(key);
        const bool closed = ::close(fd) == 0;
        // link() fails on an existing name where rename() would replace it. EEXIST means another
        // instance's key is in place, and the read below picks that one up.
        const bool linked = written && closed
                            && (::link(temp.constData(), QFile::encodeName(path).constData()) == 0
                                || errno == EEXIST);
        ::unlink(temp.constData());
        if (!linked)
            throw cannotWrite;

        if (read(key) != State::Present)
            throw StorageError(refusal(path));
        return key;
    }

private:
    enum class State { Missing,
                       Refused,
                       Present };

    static QString folder()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        return data.isEmpty() ? QString() : data + QStringLiteral("/quillmere");
    }

    static QString refusal(const QString &path)
    {
        return QStringLiteral("Refusing to use %1: it is not the user's own or others can reach it")
            .arg(QDir::toNativeSeparators(path));
    }

    // The key only from a folder and file of the user's own that nobody else can read or write.
    static State read(QByteArray &key)
    {
        const QString dir = folder();
        if (dir.isEmpty())
            return State::Missing;
        const int dirFd = ::open(QFile::encodeName(dir).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A symlink or a denied open counts as refused, not missing, so no new key is made in its
        // place.
        if (dirFd < 0)
            return errno == ENOENT ? State::Missing : State::Refused;
        struct stat info
        {};
        // Write access for group or others is refused: mode 0755 passes, 0775 leaves 020 and does
        // not.
        if (::fstat(dirFd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
            ::close(dirFd);
            return State::Refused;
        }
        // Opened relative to the checked descriptor, so the file comes from that very folder even
        // if its path is renamed meanwhile.
        const int fd = ::openat(dirFd, "key", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // Saved first, as close() may change errno.
        const int openError = errno;
        ::close(dirFd);
        if (fd < 0)
            return openError == ENOENT ? State::Missing : State::Refused;

        State state = State::Refused;
        // Stricter than the folder check: 0600 passes, 0640 leaves 040 and is refused.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
            && (info.st_mode & 077) == 0 && info.st_size == KeySize) {
            key = QByteArray(KeySize, Qt::Uninitialized);
            if (::read(fd, key.data(), size_t(key.size())) == KeySize)
                state = State::Present;
            else
                wipe(key);
        }
        ::close(fd);
        return state;
    }
};

} // namespace

std::unique_ptr<KeyStore> makeKeyFileStore() { return std::make_unique<KeyFileStore>(); }

} // namespace storage::detail
