#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QString>
#include <functional>

namespace storage {
class ProgramFolder;
}

namespace app {

// Where the folder's running program listens for later starts on the same folder: a local
// socket named after the folder's path and the user, so that two folders never meet.
QString frontChannel(const storage::ProgramFolder &folder);

// A start on a folder whose program runs: asks that program to bring its window to the front,
// handing it the activation token this start was given (XDG_ACTIVATION_TOKEN), and ends. Makes
// no window and writes nothing. Returns the exit status.
int handToRunning(int &argc, char **argv, const storage::ProgramFolder &folder, qint64 pid);

// The word itself, to the program listening on channel; false when none could be told.
bool askToFront(const QString &channel, const QByteArray &activationToken);

// The running program's side: each start that asks calls toFront with its token (empty when it
// was given none). A channel it cannot listen on is said on standard error.
class FrontRequests : public QObject
{
public:
    FrontRequests(const QString &channel, std::function<void(const QByteArray &)> toFront);
    QString error() const { return m_error; } // empty while listening

private:
    void accept();

    QLocalServer m_server;
    std::function<void(const QByteArray &)> m_toFront;
    QString m_error;
};

} // namespace app
