#pragma once

#include "support/Child.h"
#include "support/Desktop.h"
#include "support/FakeInput.h"
#include "support/SessionBus.h"
#include "support/XDisplaySockets.h"

#include <QJsonValue>
#include <QSize>
#include <memory>

struct xcb_connection_t;

// KDE Plasma's compositor as Debian installs it (kwin_wayland with the Breeze decoration), on a
// virtual output of 1280 x 1024 with its XWayland on an X display of the test's own, on a session
// bus of its own with the accessibility bus a Plasma session has. It is asked as KDE's own tools
// ask it: scripts for where windows are and what they allow, its screenshot interface for the
// screen, its global shortcuts for the maximize key, and its fake-input protocol for the pointer
// and the keys.
class KWin : public Desktop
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
    bool moveTo(QPoint at) override;
    bool press(QPoint at, int clicks = 1) override;
    bool keys(std::initializer_list<int> codes) override;

    QPoint closeButton(const QRect &frame) const override;

    QString output() const override { return m_kwin.output; }

    // What a script run in KWin returns (body: a function's body, which sees its name as tag),
    // as JSON; undefined when it did not answer or threw (*error says why). A script that
    // returns holdOn is kept running until it prints its tag and "-done".
    QJsonValue script(const QString &body, QString *error = nullptr, const QJsonValue &holdOn = QJsonValue::Undefined);

private:
    // Through XWayland, whether at lies on an X client window, and where the X server has the
    // pointer.
    bool onXClient(QPoint at);
    std::optional<QPoint> xPointer();

    QString m_dir, m_binary;
    // Let go once the compositor and its X server have ended.
    XDisplaySockets m_x;
    SessionBus m_session;
    Child m_kwin;
    QProcessEnvironment m_client;
    FakeInput m_input;
    int m_scripts = 0;
    // Closed before the compositor and its X server end.
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> m_xcb{nullptr, nullptr};
};
