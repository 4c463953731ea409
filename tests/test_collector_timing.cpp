// When the collector asks for a page: the countdown of each speed, a second start, the designed
// sequences of requests over time.

#include "support/CollectorRig.h"
#include "support/TestMain.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"

#include <QElapsedTimer>
#include <QRadioButton>
#include <QTimer>

namespace {

QRadioButton *speedButton(TForm4 *w, const QString &speed)
{
    return speed == u"1" ? w->manrb : speed == u"2" ? w->yibanrb
                                                    : w->kuairb;
}

// A timer's countdown may be up to 5% long: Qt's coarse timers round their deadline.
int longestCountdown(int interval) { return interval + interval / 20 + 1; }

} // namespace

class TestCollectorTiming : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void interval_data()
    {
        QTest::addColumn<QString>("speed");
        QTest::addColumn<int>("interval");
        QTest::newRow("slow") << QStringLiteral("1") << 6000;
        QTest::newRow("normal") << QStringLiteral("2") << 4000;
        QTest::newRow("fast") << QStringLiteral("3") << 3000;
    }

    void interval()
    {
        QFETCH(QString, speed);
        QFETCH(int, interval);
        QCOMPARE(collector::pagingInterval(storage::speedCode(speed)), interval);
        CollectorRig r;
        r.c.start(storage::speedCode(speed));
        QVERIFY(r.timer->isActive());
        QVERIFY(!r.timer->isSingleShot());
        QCOMPARE(r.timer->interval(), interval);
        const int remaining = r.timer->remainingTime();
        QVERIFY2(remaining > 0 && remaining <= longestCountdown(interval), qPrintable(QString::number(remaining)));

        // Through the window: the speed button sets what 开始 passes on.
        WindowFixture f;
        TForm4 *w = f.open();
        speedButton(w, speed)->click();
        QCOMPARE(w->SessionSettings.collectSpeed, speed);
        w->cjstartClick();
        QCOMPARE(w->Timer1->interval(), interval);
    }

    // A second start while the countdown runs: a new interval starts it afresh, the same one
    // leaves it alone. Waits a second or so of real time for the countdown to move.
    void secondStart_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("same speed") << QStringLiteral("2") << QStringLiteral("2");
        QTest::newRow("slow then fast") << QStringLiteral("1") << QStringLiteral("3");
        QTest::newRow("fast then slow") << QStringLiteral("3") << QStringLiteral("1");
        QTest::newRow("normal then fast") << QStringLiteral("2") << QStringLiteral("3");
    }

    void secondStart()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        CollectorRig r;
        const int firstInterval = collector::pagingInterval(storage::speedCode(first));
        const int secondInterval = collector::pagingInterval(storage::speedCode(second));

        r.c.start(storage::speedCode(first));
        // Well below where any fresh countdown of the first interval could start.
        const int moved = firstInterval - firstInterval / 4;
        QM_TRY_VERIFY_WITH_TIMEOUT(r.timer->remainingTime() < moved, 30000);

        // Nothing between these lines returns to the event loop, so no tick can come between.
        const int before = r.timer->remainingTime();
        r.c.start(storage::speedCode(second));
        const int after = r.timer->remainingTime();

        QVERIFY(r.timer->isActive());
        QCOMPARE(r.timer->interval(), secondInterval);
        QCOMPARE(r.c.pageOffset(), 0);
        QCOMPARE(r.web2.navigations.constLast(), expectedPage(QStringLiteral("忐忑"), 0));
        const QByteArray seen = QByteArray::number(before) + " -> " + QByteArray::number(after);
        if (firstInterval == secondInterval) {
            QVERIFY2(after <= before, seen.constData());
        } else {
            // Afresh: the whole new interval lies ahead, which no leftover of the old one does.
            QVERIFY2(after <= longestCountdown(secondInterval), seen.constData());
            if (secondInterval > firstInterval)
                QVERIFY2(after > before, seen.constData());
        }
    }

    // A speed change alone does not reach the running timer: only the next start does.
    void speedChangeWaitsForStart()
    {
        WindowFixture f;
        TForm4 *w = f.open();
        w->manrb->click();
        w->cjstartClick();
        w->kuairb->click();
        QCOMPARE(w->Timer1->interval(), 6000);
        w->cjstartClick();
        QCOMPARE(w->Timer1->interval(), 3000);
    }

    // The designed sequences on a clock of the test's own: the test calls the tick handler when a
    // countdown runs out, and learns from the window's real timer, at every start, whether the
    // countdown began afresh. A few tens of milliseconds of real time let a countdown that goes
    // on be told from a fresh one.
    void timingSequences_data()
    {
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QList<int>>("starts");    // seconds at which "开始" is pressed
        QTest::addColumn<int>("until");            // seconds the run lasts
        QTest::addColumn<QStringList>("expected"); // "second:offset" for every request
        QTest::newRow("speed 2") << QStringLiteral("2") << QList<int>{0} << 12
                                 << QStringList{QStringLiteral("0:0"), QStringLiteral("4:10"),
                                                QStringLiteral("8:20"), QStringLiteral("12:30")};
        QTest::newRow("speed 2, second start at 3 s")
            << QStringLiteral("2") << QList<int>{0, 3} << 8
            << QStringList{QStringLiteral("0:0"), QStringLiteral("3:0"), QStringLiteral("4:10"),
                           QStringLiteral("8:20")};
        QTest::newRow("speed 1") << QStringLiteral("1") << QList<int>{0} << 12
                                 << QStringList{QStringLiteral("0:0"), QStringLiteral("6:10"), QStringLiteral("12:20")};
        QTest::newRow("speed 3, starts at 4 s and 5 s")
            << QStringLiteral("3") << QList<int>{0, 4, 5} << 9
            << QStringList{QStringLiteral("0:0"), QStringLiteral("3:10"), QStringLiteral("4:0"),
                           QStringLiteral("5:0"), QStringLiteral("6:10"), QStringLiteral("9:20")};
    }

    void timingSequences()
    {
        QFETCH(QString, speed);
        QFETCH(QList<int>, starts);
        QFETCH(int, until);
        QFETCH(QStringList, expected);
        CollectorRig r;
        // The real timer keeps counting, exactly, but its ticks do not reach the collector.
        r.timer->setTimerType(Qt::PreciseTimer);
        r.timer->blockSignals(true);

        QStringList seen;
        auto record = [&](int second) {
            for (qsizetype i = seen.size(); i < r.web2.navigations.size(); ++i) {
                const QString address = r.web2.navigations.at(i);
                const QString offset = address.section(QStringLiteral("&pn="), 1).section(u'&', 0, 0);
                QCOMPARE(address, expectedPage(QStringLiteral("忐忑"), offset.toInt()));
                seen.append(QString::number(second) + u':' + offset);
            }
        };

        int nextTick = -1; // the second at which the running countdown runs out
        for (int second = 0; second <= until; ++second) {
            if (second == nextTick) {
                r.pageThenTick();
                nextTick += r.timer->interval() / 1000;
                record(second);
            }
            if (starts.contains(second)) {
                const bool wasActive = r.timer->isActive();
                if (wasActive)
                    QM_TRY_VERIFY_WITH_TIMEOUT(r.timer->remainingTime() <= r.timer->interval() - 50, 30000);
                const int before = r.timer->remainingTime();
                r.c.start(storage::speedCode(speed));
                const int after = r.timer->remainingTime();
                QVERIFY(r.timer->isActive());
                if (!wasActive || after > before)
                    nextTick = second + r.timer->interval() / 1000;
                record(second);
            }
        }
        QCOMPARE(seen, expected);
    }

    void realTick()
    {
        CollectorRig r;
        QElapsedTimer clock;
        clock.start();
        r.c.start(storage::SpeedCode::Fast);
        QM_TRY_COMPARE_WITH_TIMEOUT(r.web2.navigations.size(), 2, 30000);
        // Never early (coarse timers may round the deadline by up to 5%).
        QVERIFY2(clock.elapsed() >= 3000 - 150 - 1, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(r.web2.navigations.at(1), expectedPage(QStringLiteral("忐忑"), 10));
        QCOMPARE(r.c.pageOffset(), 10);
    }

    // The page a tick waited for ends: the next request goes at once and the countdown starts
    // again from it, so two requests are never closer than the interval. Waits a few tenths of
    // a second of real time for the countdown to move.
    void waitedTickRestartsCountdown()
    {
        CollectorRig r;
        r.c.start(storage::SpeedCode::Fast);
        r.c.tick(); // as if the countdown had run out with the page still on its way
        QCOMPARE(r.web2.navigations.size(), 1);
        QM_TRY_VERIFY_WITH_TIMEOUT(r.timer->remainingTime() < 3000 - 300, 30000);
        const int before = r.timer->remainingTime();
        r.completeLast();
        const int after = r.timer->remainingTime();
        QCOMPARE(r.web2.navigations.size(), 2);
        QVERIFY2(after > before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        QVERIFY(after <= longestCountdown(3000));
        // A page that came before its tick leaves the countdown alone.
        QM_TRY_VERIFY_WITH_TIMEOUT(r.timer->remainingTime() < after - 300, 30000);
        const int running = r.timer->remainingTime();
        r.completeLast();
        QVERIFY(r.timer->remainingTime() <= running);
        QCOMPARE(r.web2.navigations.size(), 2);
    }
};

QUILLMERE_TEST_MAIN(TestCollectorTiming)
#include "test_collector_timing.moc"
