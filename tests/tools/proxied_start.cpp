// The program, started as main() starts it, telling test_proxy_e2e a line at a time what its
// browsers load and what the list shows. It starts a collection at once and closes its window
// when told "close" on its standard input.
#include "app/AddressListModel.h"
#include "app/Program.h"
#include "app/Unit4.h"

#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void tell(const char *what, const QString &text)
{
    std::printf("%s %s\n", what, text.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    return app::runProgram(argc, argv, [](TForm4 &window) {
        QObject::connect(window.web1, &browser::BrowserView::documentComplete, window.web1,
                         [](const QString &address) { tell("web1", address); });
        QObject::connect(window.web2, &browser::BrowserView::documentComplete, window.web2,
                         [](const QString &address) { tell("web2", address); });
        QObject::connect(window.web1, &browser::BrowserView::loadFailed, window.web1,
                         [](const QString &address, browser::BrowserView::LoadFailure) { tell("web1 failed", address); });
        QObject::connect(window.web2, &browser::BrowserView::loadFailed, window.web2,
                         [](const QString &address, browser::BrowserView::LoadFailure) { tell("web2 failed", address); });
        AddressListModel *list = window.ListBox1Items;
        QObject::connect(list, &QAbstractItemModel::rowsInserted, list, [list](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                tell("listed", list->rows().at(row));
        });
        QTimer::singleShot(0, &window, [&window] {
            window.cjbtnClick();
            window.cjstart->click();
        });
        auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &window);
        QObject::connect(input, &QSocketNotifier::activated, &window, [&window, input] {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                input->setEnabled(false);
            window.close();
        });
    });
}
