// A test that leaves a modal box unanswered: the window fixture must fail it at once, naming the
// box, rather than let it wait for a person. Run by test_window, never by CTest itself.
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QPushButton>

class LeavesABoxOpen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pressAdd()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        w->Button3->click(); // the input box for a new keyword, which no timer closes
        QVERIFY(!w->isHidden());
    }
};

QUILLMERE_TEST_MAIN(LeavesABoxOpen)
#include "unanswered_box.moc"
