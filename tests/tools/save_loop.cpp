// Saves one file over and over with the program's own storage code, alternating two contents,
// until it is killed. Writes one byte ('A' or 'B') to stdout after each finished save.
//   save_loop settings|lines PATH

#include "SaveLoopContents.h"

#include "storage/LineFile.h"
#include "storage/PasswordProtection.h"
#include "storage/StorageError.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != u"settings" && args[1] != u"lines")) {
        std::fprintf(stderr, "usage: save_loop settings|lines PATH\n");
        return 2;
    }
    const bool settings = args[1] == u"settings";
    const QString path = args[2];
    const QStringList lines[] = {saveloop::linesA(), saveloop::linesB()};
    const storage::SessionSettings values[] = {saveloop::settingsA(), saveloop::settingsB()};
    // No key store: the contents carry no password.
    storage::PasswordProtection protection{std::vector<std::unique_ptr<storage::KeyStore>>()};

    for (unsigned long i = 0;; ++i) {
        const int which = int(i % 2);
        try {
            if (settings)
                storage::saveSettings(path, values[which], saveloop::codePage(), protection);
            else
                storage::writeLineFile(path, lines[which], saveloop::codePage());
        } catch (const storage::StorageError &e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.message()));
            return 1;
        }
        const char done = which == 0 ? 'A' : 'B';
        if (::write(STDOUT_FILENO, &done, 1) != 1)
            return 1;
    }
}
