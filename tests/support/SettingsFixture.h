#pragma once

// What the settings tests share: key stores of a user of their own, settings made in a line,
// and a config.ini path of its own for every test function and row.
#include "storage/PasswordProtection.h"
#include "storage/Settings.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

struct FakeKeys
{
    std::optional<QByteArray> key;
    int asked = 0;
};

class FakeStore final : public storage::KeyStore
{
public:
    explicit FakeStore(std::shared_ptr<FakeKeys> keys) : m_keys(std::move(keys)) {}
    char tag() const override { return 's'; }
    bool available() override;
    std::optional<QByteArray> existingKey() override;
    std::optional<QByteArray> obtainKey() override;

private:
    std::shared_ptr<FakeKeys> m_keys;
};

// One "user": every instance made from the same keys reads the others' values.
struct User
{
    std::shared_ptr<FakeKeys> keys = std::make_shared<FakeKeys>();
    std::unique_ptr<storage::PasswordProtection> protection() const;
};

inline const QString Utf8 = QStringLiteral("UTF-8");

storage::SessionSettings makeSettings(const char *collect, const char *list, const char *message,
                                      const char *log, const QString &user, const QString &password);
QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
void compareSettings(const storage::SessionSettings &actual, const storage::SessionSettings &expected);

// In a folder not made yet: the save makes run<n>/config.
class FreshConfigPaths
{
public:
    QString next() { return m_dir.filePath(QStringLiteral("run%1/config/config.ini").arg(++m_count)); }

private:
    QTemporaryDir m_dir;
    int m_count = 0;
};
