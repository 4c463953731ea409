// A password protected for config.ini: read back with the key it was protected with, by the
// store its prefix names, and never from a value that is damaged, tampered with or plain.

#include "storage/PasswordProtection.h"
#include "storage/StorageError.h"

#include "support/SharedStorageCases.h"
#include "support/TestMain.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <sodium.h>

using storage::KeyStore;
using storage::PasswordProtection;
using storage::StorageError;

namespace {

// What a fake store holds; shared so a second protection instance sees the same "desktop".
struct FakeKeys
{
    // Only available() reports this. existingKey() still hands out the key when it is false, so a
    // caller that skips available() would wrongly succeed in the "store unreachable" case.
    bool reachable = true;
    // When false, obtainKey() makes no new key, but a key already held is still returned.
    bool canStore = true;
    // Empty until obtainKey() makes a key or a test puts one in; tests also replace or clear it to
    // imitate a changed or lost key.
    std::optional<QByteArray> key;
    // Counts calls to available(), existingKey() and obtainKey(), but not tag(), so a test can
    // show that a store was left alone.
    int asked = 0;
};

// A key store in memory. Its state lives in the shared FakeKeys, so the store can be destroyed
// with its PasswordProtection while the key stays for the next instance, and the test can change
// the state from outside at any time.
class FakeStore final : public KeyStore
{
public:
    FakeStore(char tag, std::shared_ptr<FakeKeys> keys) : m_tag(tag), m_keys(std::move(keys)) {}
    char tag() const override { return m_tag; }
    bool available() override
    {
        ++m_keys->asked;
        return m_keys->reachable;
    }
    // Never makes a key, unlike obtainKey(): reading an old value with a newly made key could not
    // work.
    std::optional<QByteArray> existingKey() override
    {
        ++m_keys->asked;
        return m_keys->key;
    }
    // Makes a key on the first call and returns the same one afterwards. With canStore false and
    // no key held, it returns nullopt, which tells the caller to try another store.
    std::optional<QByteArray> obtainKey() override
    {
        ++m_keys->asked;
        if (!m_keys->key && m_keys->canStore)
            m_keys->key = randomKey();
        return m_keys->key;
    }

    static QByteArray randomKey()
    {
        // The buffer may start uninitialized because randombytes_buf() fills all 32 bytes; the two
        // sizes must stay equal.
        QByteArray key(32, Qt::Uninitialized);
        randombytes_buf(key.data(), 32);
        return key;
    }

private:
    char m_tag;
    std::shared_ptr<FakeKeys> m_keys;
};

// Each call builds new stores and a new PasswordProtection over the given FakeKeys, which imitates
// a restart of the program. The order of the pairs matters: protect() is expected to use the first
// store that can supply a key.
std::unique_ptr<PasswordProtection> protection(
    std::initializer_list<std::pair<char, std::shared_ptr<FakeKeys>>> stores)
{
    // Filled with push_back() because the elements of an initializer list are const, and a
    // unique_ptr cannot be moved out of one.
    std::vector<std::unique_ptr<KeyStore>> list;
    for (const auto &[tag, keys] : stores)
        list.push_back(std::make_unique<FakeStore>(tag, keys));
    return std::make_unique<PasswordProtection>(std::move(list));
}

// Shorthand for a single store with the tag 's', so values protected through it start with
// "qm1s:".
std::unique_ptr<PasswordProtection> protection(const std::shared_ptr<FakeKeys> &keys)
{
    return protection({{'s', keys}});
}

// Skips the five characters of the prefix, such as "qm1s:", and decodes the rest. The bytes are a
// 24-byte nonce, a 16-byte MAC and then the ciphertext.
QByteArray payload(const QString &stored)
{
    return QByteArray::fromBase64(stored.mid(5).toLatin1());
}

// The reverse of payload(): keeps the prefix of a real value and encodes other bytes behind it, so
// a test can damage the contents while the form stays valid.
QString withPayload(const QString &stored, const QByteArray &bytes)
{
    return stored.left(5) + QString::fromLatin1(bytes.toBase64());
}
} // namespace

class TestPassword : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // libsodium must be initialized before randombytes_buf() or any cipher is used. It returns 0
    // the first time and 1 if that was already done, so only a negative result is a failure.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << QStringLiteral("hunter2");
        QTest::newRow("chinese") << QStringLiteral("密码是春天");
        QTest::newRow("quotes") << QStringLiteral("\"it's\" 'quoted'");
        QTest::newRow("ini characters") << QStringLiteral("a=b;c [ly] #d");
        QTest::newRow("outer blanks") << QStringLiteral("  padded  ");
        QTest::newRow("long") << QString(1000, u'x');
        QTest::newRow("empty") << QString();
        // The passwords the Windows backend is held to under Wine (tests/wine).
        for (const auto &c : shared_cases::passwords())
            QTest::addRow("shared: %s", c.name) << QStringView(c.text).toString();
    }

    void roundTrip()
    {
        QFETCH(QString, password);
        auto keys = std::make_shared<FakeKeys>();
        const QString stored = protection(keys)->protect(password);

        // Printable, blank-free text: it must survive an INI line unchanged.
        QVERIFY2(QRegularExpression(QStringLiteral("^qm1s:[A-Za-z0-9+/]+=*$")).match(stored).hasMatch(),
                 qPrintable(stored));
        QVERIFY(PasswordProtection::isProtectedForm(stored));
        // A password of one or two characters could turn up in the Base64 text by chance, and an
        // empty one is contained in every string, so the search means something only from three
        // characters on.
        if (password.size() >= 3) {
            QVERIFY(!stored.contains(password));
            QVERIFY(!payload(stored).contains(password.toUtf8()));
        }
        // A fresh instance, as at the next start, reads it with the stored key.
        QCOMPARE(protection(keys)->unprotect(stored), std::optional(password));
    }

    void sameStoreKeyIsReused()
    {
        auto keys = std::make_shared<FakeKeys>();
        auto first = protection(keys);
        const QString a = first->protect(QStringLiteral("one"));
        // Copied before the second protect(), so the comparison below notices if that call
        // replaced the key.
        const QByteArray key = keys->key.value();
        const QString b = protection(keys)->protect(QStringLiteral("two"));
        QCOMPARE(keys->key.value(), key);
        // The older instance opens a value it did not write itself, which works only because both
        // instances got the same key from the store.
        QCOMPARE(first->unprotect(b), std::optional(QStringLiteral("two")));
        QCOMPARE(first->unprotect(a), std::optional(QStringLiteral("one")));
    }

    void randomNonce()
    {
        auto keys = std::make_shared<FakeKeys>();
        auto p = protection(keys);
        const QString a = p->protect(QStringLiteral("same"));
        const QString b = p->protect(QStringLiteral("same"));
        QVERIFY(a != b);
        // Compares the nonces themselves. Repeating one under the same key would make equal
        // passwords visible and break the cipher's secrecy.
        QVERIFY(payload(a).left(24) != payload(b).left(24));
        QCOMPARE(p->unprotect(a), p->unprotect(b));
    }

    void plainValueIsThePassword_data()
    {
        // Each row misses the protected form by one detail: the form needs "qm1", a lower-case tag
        // letter and a colon, right at the start. Such a value is handed back unchanged as the
        // password.
        QTest::addColumn<QString>("stored");
        QTest::newRow("legacy") << QStringLiteral("hunter2");
        QTest::newRow("empty") << QString();
        QTest::newRow("prefix only in part") << QStringLiteral("qm1");
        QTest::newRow("upper-case tag") << QStringLiteral("qm1S:AAAA");
        QTest::newRow("no tag") << QStringLiteral("qm1:AAAA");
        QTest::newRow("tag letters without the colon") << QStringLiteral("qm1abcd");
        QTest::newRow("prefix not at start") << QStringLiteral(" qm1s:AAAA");
    }

    void plainValueIsThePassword()
    {
        QFETCH(QString, stored);
        auto keys = std::make_shared<FakeKeys>();
        QCOMPARE(protection(keys)->unprotect(stored), std::optional(stored));
        QCOMPARE(keys->asked, 0); // nothing to unprotect: the key store is not asked
    }

    void unreadable_data()
    {
        // The row name is also the test's data: unreadable() picks the damage to do by comparing
        // this text, so a renamed row must be renamed there too.
        QTest::addColumn<QString>("damage");
        for (const char *name : {"other key", "lost key", "store unreachable", "unknown store",
                                 "bad base64", "not ascii", "too short", "empty payload"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void unreadable()
    {
        QFETCH(QString, damage);
        auto keys = std::make_shared<FakeKeys>();
        const QString good = protection(keys)->protect(QStringLiteral("secret"));
        QString stored = good;
        // The first three cases change the store and leave the value intact; the others change the
        // text. "qm1w:" names a tag no store here has. "@@@@" replaces characters 5 to 8, so the
        // length stays the same. 39 bytes is one less than nonce and MAC together, 24 + 16 = 40.
        if (damage == u"other key")
            keys->key = FakeStore::randomKey();
        else if (damage == u"lost key")
            keys->key.reset();
        else if (damage == u"store unreachable")
            keys->reachable = false;
        else if (damage == u"unknown store")
            stored = QStringLiteral("qm1w:") + good.mid(5);
        else if (damage == u"bad base64")
            stored = QStringLiteral("qm1s:@@@@") + good.mid(9);
        else if (damage == u"not ascii")
            stored = good + QStringLiteral("密");
        else if (damage == u"too short")
            stored = withPayload(good, payload(good).left(39));
        else if (damage == u"empty payload")
            stored = QStringLiteral("qm1s:");

        // The answer is nullopt, not an exception and not an empty string, which would look like a
        // genuinely empty password.
        QCOMPARE(protection(keys)->unprotect(stored), std::nullopt);
    }

    // The value the Windows tests must open to nothing is a real one of this backend.
    void linuxValueForWindowsTests()
    {
        const auto &value = shared_cases::linuxProtected();
        auto keys = std::make_shared<FakeKeys>();
        keys->key = QByteArray(value.key);
        QCOMPARE(keys->key->size(), 32);
        // The store is tagged 'f' to match the prefix of the fixed value; under another tag no
        // store would be found for it.
        QCOMPARE(protection({{'f', keys}})->unprotect(QString::fromLatin1(value.stored)),
                 std::optional(QStringView(value.password).toString()));
        // The same value with a random key must fail, which shows that the success above depended
        // on the key.
        keys->key = FakeStore::randomKey();
        QCOMPARE(protection({{'f', keys}})->unprotect(QString::fromLatin1(value.stored)), std::nullopt);
    }

    void tampered_data()
    {
        // Offsets from 0 up count from the start: 24 is the first MAC byte and 40 the first after
        // the MAC. Negative numbers are codes: -1 is the last byte, -2 drops one byte and -3 adds
        // one.
        QTest::addColumn<int>("offset"); // byte of nonce + MAC + ciphertext to change
        QTest::newRow("nonce") << 0;
        QTest::newRow("mac") << 24;
        QTest::newRow("ciphertext first") << 40;
        QTest::newRow("ciphertext last") << -1;
        QTest::newRow("truncated") << -2;
        QTest::newRow("extended") << -3;
    }

    void tampered()
    {
        QFETCH(int, offset);
        auto keys = std::make_shared<FakeKeys>();
        auto p = protection(keys);
        const QString good = p->protect(QStringLiteral("correct horse"));
        QByteArray bytes = payload(good);
        // Proves first that decoding and encoding again without a change still opens, so a failure
        // below can come only from the altered bytes.
        QCOMPARE(p->unprotect(withPayload(good, bytes)), std::optional(QStringLiteral("correct horse")));

        // XOR with 0x01 flips a single bit, so the chosen byte is sure to differ, whatever random
        // value it had.
        if (offset == -2)
            bytes.chop(1);
        else if (offset == -3)
            bytes.append('\0');
        else
            bytes[offset < 0 ? bytes.size() - 1 : offset] ^= 0x01;
        QCOMPARE(p->unprotect(withPayload(good, bytes)), std::nullopt);
    }

    void storeNamedInPrefix()
    {
        auto secrets = std::make_shared<FakeKeys>();
        auto file = std::make_shared<FakeKeys>();

        // No Secret Service at this start: the file store protects.
        secrets->reachable = false;
        const QString fromFile = protection({{'s', secrets}, {'f', file}})->protect(QStringLiteral("a"));
        QVERIFY(fromFile.startsWith(QLatin1String("qm1f:")));
        // An unreachable store must not be given a key on the way to the next one.
        QVERIFY(!secrets->key);

        // A later start with the Secret Service: new values go there, the old one still reads.
        secrets->reachable = true;
        auto later = protection({{'s', secrets}, {'f', file}});
        // The tag in the prefix picks the store, not the order of the list: 's' comes first and is
        // reachable now, but "qm1f:" still leads to the file store.
        QCOMPARE(later->unprotect(fromFile), std::optional(QStringLiteral("a")));
        const QString fromSecrets = later->protect(QStringLiteral("b"));
        QVERIFY(fromSecrets.startsWith(QLatin1String("qm1s:")));

        // Without it again, its value is unreadable rather than an error.
        secrets->reachable = false;
        // The key in secrets is still there, only out of reach. The value from the file store must
        // stay readable beside the unreadable one.
        auto again = protection({{'s', secrets}, {'f', file}});
        QCOMPARE(again->unprotect(fromSecrets), std::nullopt);
        QCOMPARE(again->unprotect(fromFile), std::optional(QStringLiteral("a")));
    }

    void storeThatCannotKeepAKeyIsPassed()
    {
        auto secrets = std::make_shared<FakeKeys>();
        auto file = std::make_shared<FakeKeys>();
        // The store answers available() with true but returns no key from obtainKey(), so
        // protect() has to check the key too before it settles on a store.
        secrets->canStore = false;
        const QString stored = protection({{'s', secrets}, {'f', file}})->protect(QStringLiteral("x"));
        QVERIFY(stored.startsWith(QLatin1String("qm1f:")));
    }

    void noStoreRefusesToProtect()
    {
        auto keys = std::make_shared<FakeKeys>();
        keys->reachable = false;
        // With no usable store, protect() throws instead of returning the password as plain text,
        // so a caller must be ready for StorageError.
        QVERIFY_THROWS_EXCEPTION(StorageError, protection(keys)->protect(QStringLiteral("x")));
    }
};

// As the class sits in a .cpp file, the moc output for its Q_OBJECT has to be included after it.
QUILLMERE_TEST_MAIN(TestPassword)
#include "test_password.moc"
