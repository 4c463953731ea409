#pragma once

#include "support/Child.h"
#include "support/Desktop.h"
#include "support/SessionBus.h"

#include <QJsonValue>

// gnome-shell as Debian installs it, headless on a virtual monitor of 1280 x 1024, with XWayland
// as GNOME starts it, on a system bus and a session bus of its own (nothing activated on either),
// with the accessibility bus a GNOME session has. It is asked over D-Bus as GNOME's own tools ask
// it: where windows are and what they allow (Eval), what the screen shows (Screenshot), the
// pointer and the keys (RemoteDesktop, one session for the shell's whole life).
class GnomeShell : public Desktop
{
public:
    static constexpr QSize Screen{1280, 1024};

    QString start(const QString &dir, const QString &busConfig) override;
    QProcessEnvironment clientEnvironment() const override { return m_client; }
    QDBusConnection &bus() override { return *m_session.connection; }

    std::optional<QList<DesktopWindow>> windows(qint64 pid) override;
    bool forceMaximize(qint64 pid) override;
    bool forceFullscreen(qint64 pid) override;
    bool maximizeKeys() override;

    QImage screen() override;
    // The pointer, moved by differences from a corner (all a headless seat takes), and checked.
    bool moveTo(QPoint at) override;
    bool press(QPoint at, int clicks = 1) override;
    bool keys(std::initializer_list<int> codes) override;

    // Mutter's close button, at the right end of its 37-pixel title bar.
    QPoint closeButton(const QRect &frame) const override { return {frame.right() - 20, frame.top() + 18}; }

    QString output() const override { return m_shell.output; }

    // The value of a script run in the shell, or undefined when it failed (*error says why).
    QJsonValue eval(const QString &script, QString *error = nullptr);

private:
    bool call(const QString &method, const QVariantList &args);
    // Returns once the shell has handled every input sent before.
    bool settle();
    // Runs call on the program's main window (a MetaWindow w); whether there was one.
    bool onMainWindow(qint64 pid, const QString &call);

    QString m_dir;
    Child m_systemBus;
    SessionBus m_session;
    Child m_shell;
    QProcessEnvironment m_client;
    QString m_remote; // the RemoteDesktop session
    QPoint m_pointer;
    bool m_buttonDown = false;
    int m_shots = 0;
};
