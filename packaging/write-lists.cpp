// quillmere_write_lists PROGRAM_FOLDER: puts the designed keyword list and message text into a
// program folder's config folder where they are missing, in the code page of the environment it
// runs in. Used by the build (the build tree's program folder) and by the install.
#include "packaging/DefaultLists.h"
#include "storage/CodePage.h"
#include "storage/StorageError.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: quillmere_write_lists PROGRAM_FOLDER\n");
        return 2;
    }
    const QString codePage = storage::systemCodePage();
    try {
        for (const QString &path : packaging::writeMissingLists(storage::ProgramFolder(args.at(1)), codePage))
            std::printf("Wrote %s (%s)\n", qPrintable(QDir::toNativeSeparators(path)), qPrintable(codePage));
    } catch (const storage::StorageError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
