/*
 * Builds real Qt menus and boxes, with and without a translator installed, and compares the texts
 * they show as one ordered list. Translators hang on the application object and would outlast a
 * test, so they are taken off after each one. The font check works differently: it starts a
 * separate program, for some rows with a fontconfig setup of its own, and judges its exit code,
 * error output and standard output.
 */
#include "support/TestMain.h"

#include "app/Chinese.h"
#include "app/Dialogs.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLibraryInfo>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

// Qt's own texts in Chinese as the rest of the window, whatever the locale (CTest runs this
// under C.UTF-8); and a start without a font for Chinese says so in words that can be read.
class TestChinese : public QObject
{
    Q_OBJECT

    static QStringList buttonTexts(QDialog *box)
    {
        QStringList texts;
        for (QPushButton *b : box->findChildren<QPushButton *>())
            texts.append(b->text());
        // The order of buttons found isn't fixed by their meaning, so sorting gives a stable list:
        // Cancel before OK, and 取消 before 确定 by character code.
        texts.sort();
        return texts;
    }

    // What Qt's boxes and menus say: the first action of an edit's and a memo's context menu,
    // the input box's buttons, the error box's.
    static QStringList qtTexts()
    {
        QStringList seen;
        QLineEdit edit(QStringLiteral("text"));
        // The caller owns the menu Qt creates here, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        // The shortcut follows a tab in the action's text, so a text like &Undo, tab, Ctrl+Z is
        // cut to &Undo.
        seen.append(menu->actions().value(0)->text().section(u'\t', 0, 0)); // less the shortcut
        QPlainTextEdit memo(QStringLiteral("text"));
        std::unique_ptr<QMenu> memoMenu(memo.createStandardContextMenu());
        seen.append(memoMenu->actions().value(0)->text().section(u'\t', 0, 0));
        // Registered ahead of the call that opens the box, and again for the next one. The handler
        // notes the buttons, then rejects the box to close it.
        app::answerNextBox([&seen](QDialog *box) {
            seen.append(buttonTexts(box));
            box->reject();
        });
        app::inputBox(nullptr, QStringLiteral("添加"), QStringLiteral("请输入关键字"), QString());
        app::answerNextBox([&seen](QDialog *box) {
            seen.append(buttonTexts(box));
            box->reject();
        });
        app::showError(nullptr, QStringLiteral("Unable to open file"));
        return seen;
    }

    static void removeTranslators()
    {
        // findChildren returns a list of its own, so deleting the translators doesn't disturb the
        // loop. Translators without the application as parent aren't found.
        for (QTranslator *t : QCoreApplication::instance()->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }

private Q_SLOTS:
    // Qt Test calls this after each test function, failed ones too, so Chinese texts can't leak
    // into the test that expects English.
    void cleanup() { removeTranslators(); }

    void qtTextsInChinese()
    {
        // Shows that the Chinese below comes from loadQtChinese and not from the locale.
        QCOMPARE(QLocale().name(), QStringLiteral("C"));
        QVERIFY(app::loadQtChinese());
        QCOMPARE(qtTexts(), (QStringList{QStringLiteral("撤消(&U)"), QStringLiteral("撤消(&U)"),
                                         QStringLiteral("取消"), QStringLiteral("确定"), QStringLiteral("确定")}));
    }

    // Without the translation Qt's English stays, and nothing else changes.
    void englishWhereMissing()
    {
        QTemporaryDir empty;
        QVERIFY(!app::loadQtChinese(empty.path()));
        // A failed load must not leave a translator behind on the application.
        QVERIFY(QCoreApplication::instance()->findChildren<QTranslator *>().isEmpty());
        QCOMPARE(qtTexts(), (QStringList{QStringLiteral("&Undo"), QStringLiteral("&Undo"),
                                         QStringLiteral("Cancel"), QStringLiteral("OK"), QStringLiteral("OK")}));
    }

    void missingFontSaid_data()
    {
        QTest::addColumn<QStringList>("folders"); // the fonts fontconfig is given; none: the system's
        QTest::addColumn<bool>("said");
        QTest::newRow("no font for Chinese")
            << QStringList{QStringLiteral("/usr/share/fonts/truetype/liberation2"),
                           QStringLiteral("/usr/share/fonts/truetype/dejavu")}
            << true;
        QTest::newRow("Noto Sans CJK alone") << QStringList{QStringLiteral("/usr/share/fonts/opentype/noto")} << false;
        // The empty list leaves the environment as it is, so this row needs a font for Chinese
        // installed on the machine.
        QTest::newRow("the system's fonts") << QStringList() << false;
    }

    void missingFontSaid()
    {
        QFETCH(QStringList, folders);
        QFETCH(bool, said);
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!folders.isEmpty()) {
            // The file names the given folders and includes no system configuration, so fonts
            // elsewhere stay out of sight. The cache goes to the temporary folder and disappears
            // with it.
            QString conf = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                          "<fontconfig>\n");
            for (const QString &f : folders)
                conf += QStringLiteral("<dir>%1</dir>\n").arg(f);
            conf += QStringLiteral("<cachedir>%1/cache</cachedir>\n</fontconfig>\n").arg(dir.path());
            QFile file(dir.filePath(QStringLiteral("fonts.conf")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(conf.toUtf8());
            file.close();
            env.insert(QStringLiteral("FONTCONFIG_FILE"), file.fileName());
        }
        QProcess p;
        p.setProcessEnvironment(env);
        // CHINESE_FONT has to expand to a string literal, as QStringLiteral needs one.
        p.start(QStringLiteral(CHINESE_FONT), {});
        // Waits up to two minutes; a program that couldn't be started fails here as well.
        QVERIFY(p.waitForFinished(120000));
        // Zero is expected in every row: a missing font is reported but doesn't make the program
        // fail.
        QCOMPARE(p.exitCode(), 0);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Empty parts are dropped, so no output gives an empty list and not one with a blank
        // entry.
        const QStringList box = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        if (!said) {
            QVERIFY2(!err.contains(QStringLiteral("fonts-noto-cjk")), qPrintable(err));
            QVERIFY2(box.isEmpty(), qPrintable(box.join(u'\n')));
            return;
        }
        QCOMPARE(err.count(QStringLiteral("fonts-noto-cjk")), 2); // the package and the command, once
        // At least a title, one line of message and a button.
        QVERIFY2(box.size() >= 3, qPrintable(box.join(u'\n')));
        QCOMPARE(box.first(), QStringLiteral("Quillmere"));
        // Joined with spaces, so the command is found even if the message breaks between its
        // words.
        QVERIFY(box.join(u' ').contains(QStringLiteral("apt-get install fonts-noto-cjk")));
        QCOMPARE(box.last(), QStringLiteral("OK"));
        // Without a Chinese font other characters might not be drawn, so box and error output must
        // stay within ASCII.
        for (const QString &text : box + QStringList{err})
            for (QChar c : text)
                QVERIFY2(c.unicode() < 128, qPrintable(QStringLiteral("not Latin: ") + text));
    }
};

QUILLMERE_TEST_MAIN(TestChinese)
#include "test_chinese.moc"
