#include "support/TestMain.h"
#include "support/WindowStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// The close that cannot write a file, and the close through a link or without a config folder.
namespace {

// A folder where the file should be: no write can replace it, whoever runs the test.
void blockWithFolder(const WindowFixture &f, const QString &name)
{
    f.removeConfig(name);
    QVERIFY(QDir().mkpath(f.configPath(name)));
}

} // namespace

class TestWindowClose : public QObject
{
    Q_OBJECT
    StrayBoxWatch m_boxes;

private Q_SLOTS:
    void cleanup() { m_boxes.verifyNoneLeft(); }

    void closeFailure_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QStringList>("writtenBefore"); // files the close wrote before it failed
        QTest::addColumn<bool>("discard");              // then: close without saving, or mend and close
        QTest::addColumn<QString>("answer");            // to the first box
        const QList<QPair<QString, QStringList>> cases{
            {ConfigIni, {}},
            {WordsDic, {ConfigIni}},
            {MsgDic, {ConfigIni, WordsDic}},
        };
        for (const auto &[blocked, before] : cases) {
            QTest::addRow("%s, then mended", qPrintable(blocked)) << blocked << before << false << u"keepOpen"_s;
            QTest::addRow("%s, then discarded", qPrintable(blocked)) << blocked << before << true << u"keepOpen"_s;
        }
        // Escape keeps the window: nothing is lost by a key pressed to get a box out of the way.
        QTest::addRow("%s, Escape, then mended", qPrintable(ConfigIni)) << ConfigIni << QStringList() << false
                                                                        << u"Escape"_s;
    }

    // A file that cannot be written: the box names it, the window stays open, the files after it
    // in the close are not touched, and nothing is left half-written.
    void closeFailure()
    {
        QFETCH(QString, blocked);
        QFETCH(QStringList, writtenBefore);
        QFETCH(bool, discard);
        QFETCH(QString, answer);
        WindowFixture f;
        f.writeConfig(ConfigIni, "[cj]\r\nspeed=1\r\n");
        TForm4 *w = f.open();
        w->cjbtnClick();
        QTest::mouseClick(w->kuairb, Qt::LeftButton);
        answerInput(u"新词"_s);
        QTest::mouseClick(w->Button3, Qt::LeftButton);
        typeAtEnd(w->msgmemo, u"X"_s);

        QMap<QString, QByteArray> old;
        for (const QString &name : {ConfigIni, WordsDic, MsgDic})
            old[name] = f.readConfig(name);
        blockWithFolder(f, blocked);

        BoxSeen box;
        answerMessageBox(&box, answer);
        QVERIFY(!f.close());
        app::clearPendingAnswers();
        QVERIFY(box.shown);
        QCOMPARE(box.name, u"closeErrorBox"_s);
        QCOMPARE(box.text, u"Unable to write to "_s + QDir::toNativeSeparators(QFileInfo(f.configPath(blocked)).absoluteFilePath()));
        QVERIFY(w->isVisible());
        QVERIFY(QFileInfo(f.configPath(blocked)).isDir());
        const QByteArray saved = "[cj]\r\nspeed=3\r\n";
        for (const QString &name : {ConfigIni, WordsDic, MsgDic}) {
            if (name == blocked)
                continue;
            const QByteArray now = f.readConfig(name);
            if (writtenBefore.contains(name))
                QVERIFY2(now != old[name], qPrintable(name));
            else
                QVERIFY2(now == old[name], qPrintable(name));
        }
        QCOMPARE(QDir(storage::ProgramFolder(f.folder()).configFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{ConfigIni, MsgDic, WordsDic}));

        // Closing again tries again.
        if (discard) {
            BoxSeen again;
            answerMessageBox(&again, u"closeWithoutSaving"_s);
            QVERIFY(f.close());
            app::clearPendingAnswers();
            QVERIFY(again.shown);
            QCOMPARE(again.text, box.text);
            QVERIFY(QFileInfo(f.configPath(blocked)).isDir());
        } else {
            QVERIFY(QDir(f.configPath(blocked)).removeRecursively());
            BoxSeen none;
            answerMessageBox(&none, u"keepOpen"_s);
            QVERIFY(f.close());
            app::clearPendingAnswers();
            QVERIFY(!none.shown);
            QVERIFY(f.readConfig(ConfigIni).startsWith(saved));
            QVERIFY(f.readConfig(WordsDic).endsWith(QStringLiteral("\r\n新词\r\n").toUtf8()));
            QCOMPARE(f.readConfig(MsgDic), crlf({DesignedMessage + u"X"_s}));
        }
    }

    // config.ini a link to nothing: the close makes its target. A link that leads nowhere a file
    // can be made: the close is refused and says so, and the user can still leave.
    void closeThroughLink_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("written");
        QTest::newRow("to nothing") << u"real.ini"_s << true;
        QTest::newRow("into a missing folder") << u"gone/real.ini"_s << false;
        QTest::newRow("to itself") << ConfigIni << false;
    }

    void closeThroughLink()
    {
        QFETCH(QString, target);
        QFETCH(bool, written);
        WindowFixture f;
        f.removeConfig(ConfigIni);
        const QString link = f.configPath(ConfigIni);
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
        TForm4 *w = f.open();
        QTest::mouseClick(w->kuairb, Qt::LeftButton);
        replaceText(w->user, u"neo"_s);

        BoxSeen box;
        answerMessageBox(&box, u"keepOpen"_s);
        const bool closed = f.close();
        app::clearPendingAnswers();
        QCOMPARE(closed, written);
        QCOMPARE(box.shown, !written);
        if (written) {
            QCOMPARE(iniValue(f.readConfig(target), u"ly"_s, u"user"_s), u"neo"_s);
            QCOMPARE(iniValue(f.readConfig(target), u"cj"_s, u"speed"_s), u"3"_s);
        } else {
            QCOMPARE(box.name, u"closeErrorBox"_s);
            QCOMPARE(box.text, u"Unable to write to "_s + QDir::toNativeSeparators(link));
            QVERIFY(w->isVisible());
            BoxSeen again;
            answerMessageBox(&again, u"closeWithoutSaving"_s);
            QVERIFY(f.close());
            app::clearPendingAnswers();
            QCOMPARE(again.text, box.text);
            QVERIFY(!QFileInfo::exists(f.configPath(u"gone"_s)));
        }
        QCOMPARE(QFile::symLinkTarget(link), QFileInfo(f.configPath(target)).absoluteFilePath());
    }

    // A first-time user without a config folder can still close the window.
    void closeCreatesFolder()
    {
        WindowFixture f;
        BoxSeen start;
        answerMessageBox(&start);
        QVERIFY(QDir(storage::ProgramFolder(f.folder()).configFolder()).removeRecursively());
        TForm4 *w = f.open();
        app::clearPendingAnswers();
        QVERIFY(start.shown); // both list files missing
        replaceText(w->user, u"neo"_s);
        QVERIFY(f.close());
        QCOMPARE(iniValue(f.readConfig(ConfigIni), u"ly"_s, u"user"_s), u"neo"_s);
        QCOMPARE(f.readConfig(WordsDic), crlf(DesignedKeywords));
        QCOMPARE(f.readConfig(MsgDic), crlf({DesignedMessage}));
    }
};

QUILLMERE_TEST_MAIN(TestWindowClose)
#include "test_window_close.moc"
