#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QFontMetrics>
#include <QInputDialog>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace {

// The input box for a new keyword, answered with text (cancelled when there is none).
void typeKeyword(const QString &text)
{
    app::answerNextBox([text](QDialog *box) {
        auto *input = qobject_cast<QInputDialog *>(box);
        if (!input || text.isEmpty())
            return box->reject();
        input->setTextValue(text);
        input->accept();
    });
}

// Asks for a notice; the answer for the notice is queued by answer(), after any box before it.
using Ask = std::function<void(WindowFixture &, const std::function<void()> &answer)>;

// Every notice the program can give, each asked for as the user or a subsystem would.
const QList<std::pair<const char *, Ask>> &notices()
{
    static const QList<std::pair<const char *, Ask>> all{
        {"empty keyword",
         [](WindowFixture &f, const auto &answer) {
             typeKeyword(QString());
             answer();
             f.window()->Button3->click();
         }},
        {"keyword listed already",
         [](WindowFixture &f, const auto &answer) {
             typeKeyword(QStringLiteral("忐忑"));
             answer();
             f.window()->Button3->click();
         }},
        {"nothing selected to delete",
         [](WindowFixture &f, const auto &answer) {
             answer();
             f.window()->gjzlistbox->clearSelection();
             f.window()->Button4->click();
         }},
        {"no keyword to collect",
         [](WindowFixture &f, const auto &answer) {
             answer();
             f.window()->gjzlistbox->clear();
             f.window()->cjstart->click();
         }},
        {"signed in", [](WindowFixture &f, const auto &answer) {
             answer();
             Q_EMIT f.signIn().signedIn();
         }},
        {"sign-in failed", [](WindowFixture &f, const auto &answer) {
             answer();
             Q_EMIT f.signIn().failed();
         }},
        {"sign-in form not ready", [](WindowFixture &f, const auto &answer) {
             answer();
             Q_EMIT f.signIn().formNotReady();
         }},
    };
    return all;
}

// How steep the picture's edges are: the step between neighbouring pixels that only the steepest
// hundredth of them exceed. Drawn from the screen's own pixels an edge takes fewer pixels.
double sharpness(const QImage &picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    QList<int> steps;
    for (int y = 0; y + 1 < grey.height(); ++y)
        for (int x = 0; x + 1 < grey.width(); ++x) {
            const int at = grey.pixelColor(x, y).red();
            steps.append(std::max(std::abs(grey.pixelColor(x + 1, y).red() - at),
                                  std::abs(grey.pixelColor(x, y + 1).red() - at)));
        }
    std::sort(steps.begin(), steps.end());
    return steps.at(steps.size() * 99 / 100);
}

} // namespace

class TestTipDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        TipTitle.clear();
        TipText.clear();
    }

    void layout()
    {
        TForm2 tip;
        QCOMPARE(tip.size(), QSize(270, 152));
        QVERIFY(tip.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(tip.Image1->geometry(), QRect(0, 0, 273, 153));
        QCOMPARE(tip.Label2->geometry(), QRect(80, 16, 177, 33));
        QCOMPARE(tip.Label1->geometry(), QRect(32, 48, 209, 65));
        QCOMPARE(tip.Image2->geometry(), QRect(104, 120, 65, 25));
        QCOMPARE(tip.Label2->text(), QStringLiteral("提示"));
        QVERIFY(!tip.Image1->pixmap().isNull());
        QVERIFY(!tip.Image2->pixmap().isNull());
        QCOMPARE(tip.Image1->pixmap().deviceIndependentSize().toSize(), QSize(220, 119));
        QCOMPARE(tip.Image2->pixmap().deviceIndependentSize().toSize(), QSize(120, 36));
        QCOMPARE(tip.Timer1->interval(), 10000);
        QVERIFY(tip.Timer1->isActive()); // from creation, before any show
        QVERIFY(tip.Label1->font().bold());
        QCOMPARE(tip.Label1->font().pixelSize(), 16);
    }

    // CTest runs this suite at 1x and at 2x (QT_SCALE_FACTOR).
    void picturesForTheScreen_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QSize>("size");
        QTest::newRow("background") << "Image1"
                                    << ":/resources/tip-background.jpg" << QSize(220, 119);
        QTest::newRow("确定") << "Image2"
                              << ":/resources/tip-button.jpg" << QSize(120, 36);
    }

    void picturesForTheScreen()
    {
        QFETCH(QString, label);
        QFETCH(QString, picture);
        QFETCH(QSize, size);
        TForm2 tip;
        auto *shown = tip.findChild<QLabel *>(label);
        QVERIFY(shown);
        const qreal ratio = tip.devicePixelRatioF();
        QCOMPARE(shown->pixmap().deviceIndependentSize().toSize(), size);
        QCOMPARE(shown->pixmap().size(), (QSizeF(size) * ratio).toSize());

        // Beside the 1x picture enlarged, in the same place.
        QLabel enlarged;
        enlarged.setScaledContents(true);
        enlarged.setPixmap(QPixmap(picture));
        enlarged.resize(shown->size());
        const QImage own = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage one = enlarged.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(own.size(), (QSizeF(shown->size()) * ratio).toSize());
        if (ratio == 1.0) {
            QCOMPARE(own, one);
        } else {
            const double gain = sharpness(own) / sharpness(one);
            qInfo("sharpness at %.2gx: %.2f times the 1x picture's", ratio, gain);
            QVERIFY2(gain > 1.1, qPrintable(QString::number(gain)));
        }
    }

    // The example of the design: an outer frame at 146, 77 of 805 x 627.
    void centresOverMainWindow()
    {
        QWidget main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // Place the outer frame, whatever the platform's frame margins are.
        const QMargins frame(main.geometry().left() - main.frameGeometry().left(),
                             main.geometry().top() - main.frameGeometry().top(),
                             main.frameGeometry().right() - main.geometry().right(),
                             main.frameGeometry().bottom() - main.geometry().bottom());
        main.setGeometry(QRect(146, 77, 805, 627) - frame);
        QTRY_COMPARE(main.frameGeometry(), QRect(146, 77, 805, 627));
        QCOMPARE(main.frameGeometry(), QRect(146, 77, 805, 627));
        TForm2 tip;
        tip.setMainWindow(&main);
        TipTitle = QStringLiteral("标题");
        TipText = QStringLiteral("正文");
        QPoint at;
        QString title, text;
        app::answerNextBox([&](QDialog *box) {
            at = box->frameGeometry().topLeft();
            title = tip.Label2->text();
            text = tip.Label1->text();
            box->reject();
        });
        app::execModal(&tip);
        QCOMPARE(at, QPoint(413, 314));
        QCOMPARE(title, QStringLiteral("标题"));
        QCOMPARE(text, QStringLiteral("正文"));
        QVERIFY(!tip.isVisible());
    }

    // Over a window that reaches beyond the screen's right edge the notice stays on the screen,
    // as near the window's centre as it can.
    void staysOnScreen()
    {
        QWidget main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const QRect available = main.screen()->availableGeometry();
        main.setGeometry(QRect(available.right() - 300, available.top() + 100, 805, 627));
        QTRY_COMPARE(main.geometry().topLeft(), QPoint(available.right() - 300, available.top() + 100));
        TForm2 tip;
        tip.setMainWindow(&main);
        QRect at;
        app::answerNextBox([&](QDialog *box) {
            at = box->frameGeometry();
            box->reject();
        });
        app::execModal(&tip);
        const int centredY = main.frameGeometry().top() + main.frameGeometry().height() / 2 - 152 / 2;
        QCOMPARE(at, QRect(available.right() + 1 - 270, centredY, 270, 152));
        QVERIFY(available.contains(at));
    }

    void closesByButton()
    {
        TForm2 tip;
        bool wasVisible = false;
        app::answerNextBox([&](QDialog *) {
            wasVisible = tip.isVisible();
            QTest::mouseClick(tip.Image2, Qt::LeftButton);
        });
        app::execModal(&tip);
        QVERIFY(wasVisible);
        QVERIFY(!tip.isVisible());
    }

    // The timer is never restarted by a show: the open dialog closes at its next tick.
    void closesByTimerWithoutRestart()
    {
        TForm2 tip;
        QTest::qWait(200);
        const int before = tip.Timer1->remainingTime();
        QVERIFY(before <= 9800);
        int whileOpen = -1;
        app::answerNextBox([&](QDialog *) {
            whileOpen = tip.Timer1->remainingTime();
            tip.Timer1Timer();
        });
        app::execModal(&tip);
        QVERIFY(whileOpen >= 0);
        QVERIFY2(whileOpen <= before, "showing the dialog restarted its timer");
        QVERIFY(!tip.isVisible());
        // A tick while hidden does nothing.
        tip.Timer1Timer();
        QVERIFY(!tip.isVisible());
    }

    void secondNoticeWhileOpen_data()
    {
        QTest::addColumn<bool>("inside");
        QTest::newRow("a window of its own") << false;
        QTest::newRow("inside the main window") << true;
    }

    void secondNoticeWhileOpen()
    {
        QFETCH(bool, inside);
        WindowFixture f;
        f.drawOwnCaption(inside);
        TForm4 *w = f.open();
        TForm2 *tip = f.tip();
        TipTitle = QStringLiteral("一");
        TipText = QStringLiteral("first");
        bool nestedReturned = false;
        QString shownTitle, shownText;
        app::answerNextBox([&](QDialog *box) {
            TipTitle = QStringLiteral("二");
            TipText = QStringLiteral("second");
            w->msg(); // already open: returns at once, nothing changes
            nestedReturned = true;
            shownTitle = tip->Label2->text();
            shownText = tip->Label1->text();
            QCOMPARE(tip->parentWidget() == w, inside);
            box->reject();
        });
        w->msg();
        QVERIFY(nestedReturned);
        QCOMPARE(shownTitle, QStringLiteral("一"));
        QCOMPARE(shownText, QStringLiteral("first"));
        // The second notice's texts are stored, and shown by the next opening.
        QCOMPARE(TipText, QStringLiteral("second"));
        Notice next;
        answerNextNotice(&next);
        w->msg();
        QCOMPARE(next.text, QStringLiteral("second"));
    }

    // The dialog is made before the main window, so it has no parent widget; each time it opens as
    // a window of its own the window system is told it is the main window's, its own window
    // made anew at every open among them.
    void belongsToMainWindow()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        TForm2 *tip = f.tip();
        QVERIFY(!tip->parentWidget());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        for (int open = 0; open < 2; ++open) {
            QWindow *parent = nullptr, *own = nullptr;
            app::answerNextBox([&](QDialog *box) {
                own = box->windowHandle();
                parent = own ? own->transientParent() : nullptr;
                box->reject();
            });
            w->msg();
            QVERIFY(own);
            QCOMPARE(parent, w->windowHandle());
        }
    }

    // The label cuts what does not fit its one line: each notice is read whole, title and text,
    // in the dialog's own fonts.
    void noticeFitsTheLabel_data()
    {
        QTest::addColumn<int>("notice");
        for (int i = 0; i < notices().size(); ++i)
            QTest::newRow(notices().at(i).first) << i;
    }

    void noticeFitsTheLabel()
    {
        QFETCH(int, notice);
        WindowFixture f;
        f.open();
        int title = -1, text = -1;
        QString shown;
        notices().at(notice).second(f, [&] {
            app::answerNextBox([&](QDialog *box) {
                if (auto *tip = qobject_cast<TForm2 *>(box)) {
                    shown = tip->Label2->text() + u'/' + tip->Label1->text();
                    title = QFontMetrics(tip->Label2->font()).horizontalAdvance(tip->Label2->text());
                    text = QFontMetrics(tip->Label1->font()).horizontalAdvance(tip->Label1->text());
                }
                box->reject();
            });
        });
        QVERIFY2(title > 0 && text > 0, "the notice showed");
        QVERIFY2(title <= f.tip()->Label2->width(), qPrintable(shown));
        QVERIFY2(text <= f.tip()->Label1->width(),
                 qPrintable(QStringLiteral("%1: %2 of %3 px").arg(shown).arg(text).arg(f.tip()->Label1->width())));
    }

    void longTextStaysOnOneLine()
    {
        TForm2 tip;
        TipText = QString(200, u'长');
        app::answerNextBox([](QDialog *box) { box->reject(); });
        app::execModal(&tip);
        QVERIFY(!tip.Label1->wordWrap());
        QCOMPARE(tip.Label1->size(), QSize(209, 65));
        QVERIFY(tip.Label1->sizeHint().width() > 209);
        QVERIFY(tip.Label1->sizeHint().height() < 65);
    }
};

QUILLMERE_TEST_MAIN(TestTipDialog)
#include "test_tipdialog.moc"
