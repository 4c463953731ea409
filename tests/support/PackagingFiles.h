#pragma once

// What the packaging tests share: the designed lists as a UTF-8 machine writes them, files read
// and written whole, and a tool run to its end.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

inline const QByteArray Utf8Words = QStringLiteral("忐忑\r\n杨幂\r\n快乐大本营\r\n天天\r\n我爱你\r\n今天\r\n").toUtf8();
inline const QByteArray Utf8Message = QStringLiteral("兔年大吉-祝你天天开心~！\r\n").toUtf8();

QByteArray readAll(const QString &path);
void write(const QString &path, const QByteArray &bytes);

struct Run
{
    int exitCode = -1;
    QByteArray out, err;
};

Run run(const QString &program, const QStringList &args,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
