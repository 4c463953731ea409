#pragma once

// The keyrings the keyring test puts on its private bus: a real gnome-keyring daemon with a home
// of its own, and a Secret Service of the test's own that prompts for every new item.
#include "SecretBus.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

#include <gio/gio.h>

// Children die with the test, even when it aborts.
void dieWithTest(QProcess &process);
bool waitStopped(QProcess &process);

// A Secret Service of the test's own: a default collection, open and empty, that answers every
// item creation with a prompt, as a daemon that asks the user to confirm would. It counts the
// calls to its prompts. With killBus set, it ends the bus instead of answering a search.
class PromptingKeyring
{
public:
    PromptingKeyring(const QByteArray &address, qint64 killBus = 0);
    bool owned() const { return m_owned; }
    int creations() const { return m_creations; }
    int prompts() const { return m_prompts; }
    int dismissals() const { return m_dismissals; }
    int searches() const { return m_searches; }
    QStringList unknown() const;

private:
    static GVariant *properties(const char *path, const char *interface);
    void completed(GDBusConnection *bus);
    // On the connection's own thread, so it answers while the program's main thread waits.
    static GDBusMessage *answer(GDBusConnection *bus, GDBusMessage *message, gboolean incoming, gpointer data);

    BusClient m_client;
    qint64 m_killBus = 0;
    bool m_owned = false;
    std::atomic<int> m_creations{0};
    std::atomic<int> m_prompts{0};
    std::atomic<int> m_dismissals{0};
    std::atomic<int> m_searches{0};
    mutable std::mutex m_mutex;
    QStringList m_unknown;
};

// A gnome-keyring daemon with a home of its own; it keeps its keyrings between runs.
class Keyring
{
public:
    Keyring(const QString &root, const QByteArray &address, const BusClient &client);
    ~Keyring() { stop(); }

    // Unlocked with the login password, or locked (or without any keyring) without it.
    bool start(bool unlock);
    void stop();
    // As a daemon that hangs: the bus still takes calls for it, nothing answers them.
    bool pause();
    void resume();

private:
    QString m_root;
    QByteArray m_address;
    const BusClient &m_client;
    QProcess m_process;
    bool m_paused = false;
};
