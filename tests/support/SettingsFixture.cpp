/*
 * Backs the settings tests with in-memory keys and small file helpers. Every FakeStore made from
 * one User shares its FakeKeys, so a key obtained through one protection object is found by the
 * next, and their calls add up in one counter. The free functions build, store and compare test
 * data.
 */
#include "SettingsFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sodium.h>

bool FakeStore::available()
{
    ++m_keys->asked;
    return true;
}

std::optional<QByteArray> FakeStore::existingKey()
{
    ++m_keys->asked;
    return m_keys->key;
}

// Draws 32 random bytes only when no key exists yet; later calls return that same key.
std::optional<QByteArray> FakeStore::obtainKey()
{
    ++m_keys->asked;
    if (!m_keys->key) {
        QByteArray key(32, Qt::Uninitialized);
        randombytes_buf(key.data(), 32);
        m_keys->key = key;
    }
    return m_keys->key;
}

std::unique_ptr<storage::PasswordProtection> User::protection() const
{
    std::vector<std::unique_ptr<storage::KeyStore>> stores;
    stores.push_back(std::make_unique<FakeStore>(keys));
    return std::make_unique<storage::PasswordProtection>(std::move(stores));
}

// list precedes message in the parameters but follows it in the initializer, so the middle two
// change places.
storage::SessionSettings makeSettings(const char *collect, const char *list, const char *message,
                                      const char *log, const QString &user, const QString &password)
{
    return {QString::fromLatin1(collect), QString::fromLatin1(message), QString::fromLatin1(list),
            QString::fromLatin1(log), user, password};
}

// A file that cannot be opened gives a marker, distinct from an empty file's result.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

void compareSettings(const storage::SessionSettings &actual, const storage::SessionSettings &expected)
{
    QCOMPARE(actual.collectSpeed, expected.collectSpeed);
    QCOMPARE(actual.messageSpeed, expected.messageSpeed);
    QCOMPARE(actual.autoSaveList, expected.autoSaveList);
    QCOMPARE(actual.autoSaveLog, expected.autoSaveLog);
    QCOMPARE(actual.blogUser, expected.blogUser);
    QCOMPARE(actual.blogPassword, expected.blogPassword);
}
