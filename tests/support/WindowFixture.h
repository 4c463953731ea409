#pragma once

#include "FakeBrowserView.h"
#include "RealBrowsers.h"

#include "app/Dialogs.h"
#include "app/Unit2.h"
#include "app/Unit4.h"
#include "collector/Collector.h"
#include "signin/SignIn.h"
#include "storage/PasswordProtection.h"
#include "storage/ProgramFolder.h"

#include <QDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <memory>

// A key store in memory, so window tests never reach the desktop's key service.
class MemoryKeyStore : public storage::KeyStore
{
public:
    explicit MemoryKeyStore(char tag = 'm') : m_tag(tag) {}
    char tag() const override { return m_tag; }
    bool available() override { return true; }
    std::optional<QByteArray> existingKey() override { return m_key; }
    std::optional<QByteArray> obtainKey() override
    {
        if (!m_key)
            m_key = QByteArray(32, '\x5a');
        return m_key;
    }

private:
    char m_tag;
    std::optional<QByteArray> m_key;
};

std::unique_ptr<storage::PasswordProtection> memoryProtection();

// What a notice showed when the test answered it.
struct Notice
{
    QString title;
    QString text;
    bool shown = false;
};

// Answers the next modal box: a tip dialog's texts are recorded in *notice, then it closes.
void answerNextNotice(Notice *notice);

// What a modal box shows, for a test's failure message.
QString describeBox(QDialog *box);

// A program folder of its own, a tip dialog, and a main window over it. By default the window
// gets fake browsers and the folder the designed keyword and message files, so it opens without
// an error box. A modal box that opens with no answer queued fails the test at once, naming the
// box and its text, and is closed.
class WindowFixture
{
public:
    WindowFixture();
    ~WindowFixture();

    QString folder() const { return m_dir.path() + u'/'; }
    QString configPath(const QString &name) const { return storage::ProgramFolder(folder()).configFile(name); }
    void writeConfig(const QString &name, const QByteArray &bytes) const;
    QByteArray readConfig(const QString &name) const;
    void removeConfig(const QString &name) const;

    // Makes the window; realBrowsers uses the engine instead of fakes (in tests that link it).
    // Shows it unless told not to.
    TForm4 *open(bool realBrowsers = false, bool show = true);
    // Closes the window as the user would; returns whether it closed.
    bool close();

    TForm4 *window() const { return m_window.get(); }
    TForm2 *tip() const { return m_tip.get(); }
    // The current window's subsystems; each open() is a new start of the program.
    collector::Collector &collector() { return *m_collector; }
    signin::SignIn &signIn() { return *m_signIn; }
    FakeBrowserView *fake(const QString &name) const { return m_browsers[name]; }
    storage::PasswordProtection &protection() { return *m_protection; }
    // The next open() uses the current user's real key stores instead of the one in memory.
    void useRealKeyStores() { m_realKeys = true; }
    // The next open()'s window draws its own caption and its notices inside itself, as where
    // app::drawsOwnCaption holds.
    void drawOwnCaption(bool own = true) { m_ownCaption = own; }
    // The next open() uses this protection, as a fresh start of the program would; the current
    // window, which may point at the old one, goes first.
    void replaceProtection(std::unique_ptr<storage::PasswordProtection> protection)
    {
        m_window.reset();
        m_protection = std::move(protection);
        m_realKeys = false;
    }

private:
    QTemporaryDir m_dir;
    FakeBrowsers m_browsers;
    std::unique_ptr<storage::PasswordProtection> m_protection;
    bool m_realKeys = false;
    bool m_ownCaption = false;
    std::unique_ptr<storage::PasswordProtection> m_realProtection;
    std::unique_ptr<collector::Collector> m_collector;
    std::unique_ptr<signin::SignIn> m_signIn;
    std::unique_ptr<TForm2> m_tip;
    std::unique_ptr<TForm4> m_window;
};
