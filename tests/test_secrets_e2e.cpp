/*
 * Runs one sign-in session with the home, temporary, data, cache, config and runtime folders all
 * redirected under a single temporary root, then searches the files beneath it for the password in
 * four encodings. The setup has to finish before a window opens, because it sets the environment,
 * makes the password and installs the fake pages. The password member ties the steps together: the
 * login route compares against it, the session types it and the search looks for it. Printed
 * output goes to a log inside the same root, so one search covers both files and output.
 */
#include "support/FakeService.h"
#include "support/FileTree.h"
#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

// A whole session, signing in and closing, leaves the clear password nowhere: not in any file
// under the program folder, the home, the data folders or the temporary folder, nor in anything
// the program or its browser processes printed. The browsers keep nothing on disk.
namespace {

// Sends this process's standard output and error into a file until restore().
class OutputCapture
{
public:
    explicit OutputCapture(const QString &path)
    {
        // Text buffered before the switch belongs to the old output; unflushed, it would land in
        // the capture file.
        std::fflush(stdout);
        std::fflush(stderr);
        // The redirection works on descriptors 1 and 2, not on the stdio streams, so child
        // processes started meanwhile inherit it. The duplicates are the way back.
        m_out = ::dup(1);
        m_err = ::dup(2);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // A failed QVERIFY returns from the test early, and the output then comes back here.
    ~OutputCapture() { restore(); }
    void restore()
    {
        // A negative m_out marks the output as already restored, so the destructor does nothing
        // after an explicit restore().
        if (m_out < 0)
            return;
        // Flushed while 1 and 2 still lead to the file; later, buffered text would reach the
        // terminal and escape the search.
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_out, 1);
        ::dup2(m_err, 2);
        ::close(m_out);
        ::close(m_err);
        m_out = m_err = -1;
    }

private:
    int m_out = -1;
    int m_err = -1;
};

} // namespace

class TestSecretsEndToEnd : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    FakeService m_service;
    QByteArray m_password;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        const QString root = m_root.path();
        for (const char *sub : {"/home", "/tmp", "/data", "/cache", "/config", "/runtime"})
            QVERIFY(QDir().mkpath(root + QLatin1String(sub)));
        // The XDG rules want the runtime folder open to its owner alone.
        QFile::setPermissions(root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
        qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
        qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // no keyring here: the key file is used

        // The random part rules out a chance match. The last three bytes are one Chinese character
        // in UTF-8, which makes the percent-encoded form differ from the plain one.
        m_password = "Pw-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + "-\xe5\xaf\x86";
        QVERIFY(m_service.start());
        m_service.routeBrowserHere();
        m_service.route("blog.sina.com.cn", "/", [](const FakeService::Request &) {
            return FakeService::Response::html(
                "<html><body><form method=post action=\"http://login.sina.com.cn/sso/login.php\">"
                "<input name=loginname><input name=loginpass type=password>"
                "<input type=submit name=loginButton></form></body></html>");
        });
        m_service.route("login.sina.com.cn", "/sso/login.php", [this](const FakeService::Request &r) {
            FakeService::Response ok = FakeService::Response::html("<html><body>ok</body></html>");
            if (r.form().value("loginpass") == m_password)
                ok.withCookie("SUB=session-token; Domain=.sina.com.cn; Path=/");
            return ok;
        });
        m_service.route("control.blog.sina.com.cn", "/blogprofile/index.php", [](const FakeService::Request &) {
            return FakeService::Response::html("<html><body>profile</body></html>");
        });
    }

    void signInAndCloseLeavesNoClearPassword()
    {
        const QString printed = m_root.path() + QStringLiteral("/printed.log");
        auto capture = std::make_unique<OutputCapture>(printed);
        {
            // The inner scope destroys the window before the capture ends, so what its teardown
            // prints is searched too.
            WindowFixture f;
            f.useRealKeyStores();
            TForm4 *w = f.open(true, false);
            // The spy exists before show(), so the first page load cannot be missed.
            QSignalSpy pages(w->web1, &browser::BrowserView::documentComplete);
            w->show();
            QVERIFY(waitFor([&] { return !pages.isEmpty(); }));
            w->user->setText(QStringLiteral("someone"));
            w->pwd->setText(QString::fromUtf8(m_password));
            Notice notice;
            answerNextNotice(&notice);
            w->Button5Click();
            QVERIFY(waitFor([&] { return notice.shown; }));
            QCOMPARE(notice.text, QStringLiteral("已登录~！"));
            QVERIFY(f.close());
            const QByteArray ini = f.readConfig(QStringLiteral("config.ini"));
            // Shows that a password really was written, so the search below does not pass merely
            // because nothing was saved.
            QVERIFY(ini.contains("pwd=qm1"));
        }
        capture->restore();

        // The password in every form it could take on disk.
        const QList<QByteArray> forms{
            m_password,
            QByteArray(reinterpret_cast<const char *>(QString::fromUtf8(m_password).utf16()),
                       QString::fromUtf8(m_password).size() * 2),
            QUrl::toPercentEncoding(QString::fromUtf8(m_password)),
            m_password.toBase64(),
        };
        const QStringList files = filesUnder(m_root.path());
        QVERIFY(!files.isEmpty());
        for (const QString &path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            for (const QByteArray &form : forms)
                QVERIFY2(!bytes.contains(form), qPrintable(path));
            // No browser state: cookies, cache, history or local storage.
            const QString name = QFileInfo(path).fileName();
            // The match is case-sensitive: the redirected "/cache" folder does not trip the
            // "Cache" check.
            QVERIFY2(!name.contains(QStringLiteral("Cookies")) && !name.contains(QStringLiteral("History"))
                         && !path.contains(QStringLiteral("QtWebEngine")) && !path.contains(QStringLiteral("Cache")),
                     qPrintable(path));
        }
        // Proves that the search reached the captured output.
        QVERIFY(files.contains(m_root.path() + QStringLiteral("/printed.log")));
        // The key file is the one thing the password protection keeps.
        QVERIFY(files.contains(m_root.path() + QStringLiteral("/data/quillmere/key")));
    }
};

QUILLMERE_TEST_MAIN(TestSecretsEndToEnd)
#include "test_secrets_e2e.moc"
