#pragma once

#include <QEvent>
#include <QObject>
#include <cstdio>

// What a start-up probe tells bench_startup, a line at a time on its standard output.
inline void report(const char *what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

// Reports "shown" when the window system first exposes the window it watches.
class ShowWatcher : public QObject
{
public:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Expose && !m_seen) {
            m_seen = true;
            report("shown");
        }
        return QObject::eventFilter(o, e);
    }

private:
    bool m_seen = false;
};
