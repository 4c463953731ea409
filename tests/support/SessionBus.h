#pragma once

#include "support/Child.h"
#include "support/Desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <optional>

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
