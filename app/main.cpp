#include "app/Unit2.h"
#include "app/Unit4.h"
#include "browser/Engine.h"

#include <QApplication>
#include <QIcon>
#include <clocale>

int main(int argc, char *argv[])
{
    std::setlocale(LC_ALL, "");
    browser::prepareEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/quillmere.png")));

    TForm2 tip;
    Form2 = &tip;

    TForm4 window({});
    Form4 = &window;
    window.move(146, 77);
    window.show();
    const int code = app.exec();
    Form4 = nullptr;
    Form2 = nullptr;
    return code;
}
