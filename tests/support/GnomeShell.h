#pragma once

#include "support/Child.h"

#include <QDBusConnection>
#include <QImage>
#include <QJsonValue>
#include <QPoint>
#include <initializer_list>
#include <optional>

inline constexpr int Long = 90000;

// gnome-shell as Debian installs it, headless on a virtual monitor of 1280 x 1024, with XWayland
// as GNOME starts it, on a system bus and a session bus of its own (nothing activated on either),
// with the accessibility bus a GNOME session has. It is asked over D-Bus as GNOME's own tools ask
// it: where windows are and what they allow (Eval), what the screen shows (Screenshot), the
// pointer and the keys (RemoteDesktop, one session for the shell's whole life).
class GnomeShell
{
public:
    static constexpr QSize Screen{1280, 1024};

    // Starts it under dir; the reason it did not start, or empty.
    QString start(const QString &dir, const QString &busConfig);

    // What a client of this desktop is given: its Wayland and X displays, its session bus.
    QProcessEnvironment clientEnvironment() const { return m_client; }
    QDBusConnection &bus() { return *m_bus; }

    // The value of a script run in the shell, or undefined when it failed (*error says why).
    QJsonValue eval(const QString &script, QString *error = nullptr);
    QImage screen();

    // The pointer, moved by differences from a corner (all a headless seat takes), and checked.
    bool moveTo(QPoint at);
    bool press(QPoint at, int clicks = 1);
    // evdev key codes, pressed in order and released in reverse.
    bool keys(std::initializer_list<int> codes);
    // Returns once the shell has handled every input sent before.
    bool settle();

    QString output() const { return m_shell.output; }

private:
    bool call(const QString &method, const QVariantList &args);

    QString m_dir;
    Child m_systemBus, m_sessionBus, m_a11y, m_shell;
    std::optional<QDBusConnection> m_bus;
    QProcessEnvironment m_client;
    QString m_remote; // the RemoteDesktop session
    QPoint m_pointer;
    bool m_buttonDown = false;
    int m_shots = 0;
};
