#pragma once

#include "support/Child.h"
#include "support/Desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <optional>
#include <utility>

// The environment of a desktop session a test starts under dir, and of all it starts: a home and
// XDG folders of its own there (the runtime folder dir/rt, private), none of the test's displays
// or session bus, the desktop named as its session names itself. Nothing when the runtime
// folder cannot be made.
inline std::optional<QProcessEnvironment> sessionEnvironment(const QString &dir, const QString &desktop)
{
    const QString rt = dir + QStringLiteral("/rt");
    if (!QDir().mkpath(rt) || !QFile::setPermissions(rt, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return std::nullopt;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "WAYLAND_SOCKET",
                             "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), rt);
    for (const auto &[name, sub] : {std::pair{"HOME", "/home"}, std::pair{"XDG_CONFIG_HOME", "/config"},
                                    std::pair{"XDG_DATA_HOME", "/data"}, std::pair{"XDG_CACHE_HOME", "/cache"}}) {
        QDir().mkpath(dir + QLatin1String(sub));
        env.insert(QString::fromLatin1(name), dir + QLatin1String(sub));
    }
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    return env;
}

// The session bus of a desktop a test starts (nothing activated on it), with the accessibility
// bus a desktop session has on it.
struct SessionBus
{
    Child daemon, a11y;
    std::optional<QDBusConnection> connection;

    // Starts both under env, which then names the bus; name: the test's connection's. The reason
    // they did not start, or empty.
    QString start(QProcessEnvironment &env, const QString &busConfig, const QString &name)
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + busConfig,
                      QStringLiteral("--print-address=1")},
                     env);
        static const QRegularExpression address(QStringLiteral("^(unix:\\S+)$"), QRegularExpression::MultilineOption);
        QRegularExpressionMatch found;
        if (!waitFor([&] { return (found = address.match(daemon.output)).hasMatch() || !daemon.running(); }, Long)
            || !found.hasMatch())
            return QStringLiteral("no session bus: ") + daemon.output;
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), found.captured(1));
        connection.emplace(QDBusConnection::connectToBus(found.captured(1), name));
        if (!connection->isConnected())
            return QStringLiteral("cannot reach the session bus");

        a11y.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {}, env);
        if (!waitFor([&] {
                return connection->interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value()
                       || !a11y.running();
            },
                     Long)
            || !a11y.running())
            return QStringLiteral("no accessibility bus: ") + a11y.output;
        return {};
    }
};
