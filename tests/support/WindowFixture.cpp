#include "WindowFixture.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QTest>

std::unique_ptr<storage::PasswordProtection> memoryProtection()
{
    std::vector<std::unique_ptr<storage::KeyStore>> stores;
    stores.push_back(std::make_unique<MemoryKeyStore>());
    return std::make_unique<storage::PasswordProtection>(std::move(stores));
}

void answerNextNotice(Notice *notice)
{
    dialogs::answerNextBox([notice](QDialog *box) {
        if (auto *tip = qobject_cast<TForm2 *>(box)) {
            notice->title = tip->Label2->text();
            notice->text = tip->Label1->text();
        } else {
            notice->title = box->windowTitle();
        }
        notice->shown = true;
        box->reject();
    });
}

WindowFixture::WindowFixture() : m_protection(memoryProtection())
{
    QDir().mkpath(folder() + QStringLiteral("config"));
    writeConfig(QStringLiteral("words.dic"),
                QStringLiteral("忐忑\r\n杨幂\r\n快乐大本营\r\n天天\r\n我爱你\r\n今天\r\n").toUtf8());
    writeConfig(QStringLiteral("msg.dic"), QStringLiteral("兔年大吉-祝你天天开心~！\r\n").toUtf8());
}

WindowFixture::~WindowFixture()
{
    // A test that failed half-way may leave a modal answer queued; it must not reach the next.
    dialogs::clearPendingAnswers();
    m_window.reset();
    m_tip.reset();
}

void WindowFixture::writeConfig(const QString &name, const QByteArray &bytes) const
{
    QDir().mkpath(folder() + QStringLiteral("config"));
    QFile f(configPath(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(f.fileName()));
}

QByteArray WindowFixture::readConfig(const QString &name) const
{
    QFile f(configPath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WindowFixture::removeConfig(const QString &name) const { QFile::remove(configPath(name)); }

TForm4 *WindowFixture::open(bool realBrowsers, bool show)
{
    m_tip = std::make_unique<TForm2>();
    TForm4Options options;
    options.programFolder = folder();
    if (!realBrowsers)
        options.browsers = m_browsers.factory();
    options.protection = m_realKeys ? nullptr : m_protection.get();
    options.codePage = QStringLiteral("UTF-8");
    options.tipDialog = m_tip.get();
    m_window = std::make_unique<TForm4>(options);
    if (show) {
        m_window->move(146, 77);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("main window not exposed");
    }
    return m_window.get();
}

bool WindowFixture::close()
{
    QCloseEvent event;
    QCoreApplication::sendEvent(m_window.get(), &event);
    return event.isAccepted();
}
