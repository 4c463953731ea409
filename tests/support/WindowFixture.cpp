/*
 * Runs the main window over a temporary program folder and answers the modal boxes it raises. The
 * constructor installs the handler for unanswered boxes and writes the keyword and message files;
 * open() then builds a fresh tip, collector, sign-in and window on that folder. A test queues
 * answerNextNotice() before the action that brings up a box. The destructor clears the queue and
 * the handler, which live outside the fixture.
 */
#include "WindowFixture.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QTest>

std::unique_ptr<storage::PasswordProtection> memoryProtection()
{
    std::vector<std::unique_ptr<storage::KeyStore>> stores;
    stores.push_back(std::make_unique<MemoryKeyStore>());
    return std::make_unique<storage::PasswordProtection>(std::move(stores));
}

// Only the pointer is captured, so *notice must outlive the box. For a box other than TForm2 the
// title alone is recorded and text keeps its old value.
void answerNextNotice(Notice *notice)
{
    app::answerNextBox([notice](QDialog *box) {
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

QString describeBox(QDialog *box)
{
    QString text;
    if (auto *tip = qobject_cast<TForm2 *>(box))
        text = tip->Label2->text() + QStringLiteral(" / ") + tip->Label1->text();
    else if (auto *message = qobject_cast<QMessageBox *>(box))
        text = message->text();
    else if (auto *input = qobject_cast<QInputDialog *>(box))
        text = input->labelText();
    return box->objectName() + QStringLiteral(" \"") + text + u'"';
}

WindowFixture::WindowFixture() : m_protection(memoryProtection())
{
    app::onUnansweredBox([](QDialog *box) {
        // Described before reject(), while the box still shows what it was opened with.
        const QString what = describeBox(box);
        box->reject();
        QTest::qFail(qPrintable(QStringLiteral("a modal box was left unanswered: ") + what), __FILE__, __LINE__);
    });
    QDir().mkpath(storage::ProgramFolder(folder()).configFolder());
    writeConfig(storage::KeywordFileName,
                QStringLiteral("忐忑\r\n杨幂\r\n快乐大本营\r\n天天\r\n我爱你\r\n今天\r\n").toUtf8());
    writeConfig(storage::MessageFileName, QStringLiteral("兔年大吉-祝你天天开心~！\r\n").toUtf8());
}

WindowFixture::~WindowFixture()
{
    // A test that failed half-way may leave a modal answer queued; it must not reach the next.
    app::clearPendingAnswers();
    app::onUnansweredBox({});
    // The window goes before the tip it was given.
    m_window.reset();
    m_tip.reset();
}

void WindowFixture::writeConfig(const QString &name, const QByteArray &bytes) const
{
    QDir().mkpath(storage::ProgramFolder(folder()).configFolder());
    QFile f(configPath(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(f.fileName()));
}

QByteArray WindowFixture::readConfig(const QString &name) const
{
    // A missing file and an empty one both come back as empty bytes.
    QFile f(configPath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WindowFixture::removeConfig(const QString &name) const { QFile::remove(configPath(name)); }

// The fixture keeps ownership: the returned pointer is good until the next open(),
// replaceProtection() or the fixture's end.
TForm4 *WindowFixture::open(bool realBrowsers, bool show)
{
    if (realBrowsers && !::realBrowsers)
        qFatal("this test does not link the browser engine");
    // Made once and kept, so later windows with real keys share it.
    if (m_realKeys && !m_realProtection)
        m_realProtection = std::make_unique<storage::PasswordProtection>();
    // The old window must go first, since the objects it was built on are replaced next.
    m_window.reset();
    m_tip = std::make_unique<TForm2>();
    m_collector = std::make_unique<collector::Collector>();
    m_signIn = std::make_unique<signin::SignIn>();
    m_window = std::make_unique<TForm4>(TForm4Parts{
        folder(), QStringLiteral("UTF-8"), realBrowsers ? ::realBrowsers : m_browsers.factory(),
        m_realKeys ? *m_realProtection : *m_protection, *m_tip, *m_collector, *m_signIn,
        m_ownCaption});
    if (show) {
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("main window not exposed");
    }
    return m_window.get();
}

bool WindowFixture::close()
{
    // A QCloseEvent starts out accepted, so false means that the window refused it. The window
    // object itself remains, and open() must have been called before.
    QCloseEvent event;
    QCoreApplication::sendEvent(m_window.get(), &event);
    return event.isAccepted();
}
