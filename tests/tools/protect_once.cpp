// One instance of the program's password protection, started beside another on the same data
// folder: says "ready", protects PASSWORD on "go", prints the stored value, then opens the value
// it is given and prints that.
//   protect_once PASSWORD

#include "storage/PasswordProtection.h"
#include "storage/StorageError.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: protect_once PASSWORD\n");
        return 2;
    }
    storage::PasswordProtection protection;
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    if (!std::getline(std::cin, line) || line != "go")
        return 2;
    try {
        std::printf("%s\n", qPrintable(protection.protect(args[1])));
    } catch (const storage::StorageError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    std::fflush(stdout);

    if (!std::getline(std::cin, line))
        return 2;
    const auto opened = protection.unprotect(QString::fromStdString(line));
    std::printf("%s\n", opened ? qPrintable(*opened) : "<unreadable>");
    return 0;
}
