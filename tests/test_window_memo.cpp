#include "support/TestMain.h"
#include "support/WindowStorage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QTextBlock>
#include <QTextLayout>

#include <string_view>

using namespace Qt::Literals::StringLiterals;

// The message memo's limit: what typing, pasting and input methods may add.
class TestWindowMemo : public QObject
{
    Q_OBJECT
    StrayBoxWatch m_boxes;

private Q_SLOTS:
    void cleanup() { m_boxes.verifyNoneLeft(); }

    void memoLimit_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("change"); // in characters of the memo's text
        const QByteArray at600 = QByteArray(600, 'a') + "\r\n";
        const QByteArray at599 = QByteArray(599, 'a') + "\r\n";
        const QByteArray at598 = QByteArray(598, 'a') + "\r\n";
        const QByteArray twoLinesAt600 = QByteArray(299, 'a') + "\r\n" + QByteArray(299, 'b') + "\r\n";
        QTest::newRow("at 600, a letter") << at600 << int(Qt::Key_B) << 0;
        QTest::newRow("at 600, a line break") << at600 << int(Qt::Key_Return) << 0;
        QTest::newRow("at 600, backspace") << at600 << int(Qt::Key_Backspace) << -1;
        QTest::newRow("at 599, a letter") << at599 << int(Qt::Key_B) << 1;
        QTest::newRow("at 599, a line break") << at599 << int(Qt::Key_Return) << 0;
        QTest::newRow("at 598, a line break") << at598 << int(Qt::Key_Return) << 1;
        QTest::newRow("two lines at 600, a letter") << twoLinesAt600 << int(Qt::Key_B) << 0;
        QTest::newRow("loaded 5000, a letter") << QByteArray(5000, 'a') + "\r\n"
                                               << int(Qt::Key_B) << 0;
    }

    // The limit binds typing only: a longer loaded text stays whole, but cannot grow.
    void memoLimit()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, key);
        QFETCH(int, change);
        WindowFixture f;
        f.writeConfig(MsgDic, file);
        TForm4 *w = f.open();
        const QString before = w->msgmemo->toPlainText();
        QCOMPARE(crlf(before.split(u'\n')), file); // loaded whole
        QTest::keyClick(w->msgmemo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(w->msgmemo, Qt::Key(key));
        const QString after = w->msgmemo->toPlainText();
        QCOMPARE(after.size(), before.size() + change);
        QVERIFY(f.close());
        QCOMPARE(f.readConfig(MsgDic), crlf(after.split(u'\n')));
    }

    void memoInsert_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("from"); // the selection, in the memo's text; -1: the end
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("how"); // typed, pasted, committed (an input method), pre-edit
        QTest::addColumn<QString>("after");
        const QString a596(596, u'a'), a597(597, u'a'), a598(598, u'a'), a599(599, u'a');
        const auto lines = [](const QString &text) { return (text + u"\r\n"_s).toLatin1(); };
        const QString a299(299, u'a'), b299(299, u'b');
        const QByteArray twoLinesAt600 = (a299 + u"\r\n"_s + b299 + u"\r\n"_s).toLatin1();
        // The selected break gives back its two.
        QTest::newRow("two lines at 600, the break selected, xy pasted")
            << twoLinesAt600 << 299 << 1 << u"xy"_s << u"pasted"_s << a299 + u"xy"_s + b299;
        QTest::newRow("two lines at 600, the break selected, xyz pasted")
            << twoLinesAt600 << 299 << 1 << u"xyz"_s << u"pasted"_s << a299 + u"xy"_s + b299;
        QTest::newRow("two lines at 600, the break selected, xyz committed")
            << twoLinesAt600 << 299 << 1 << u"xyz"_s << u"committed"_s << a299 + u"xy"_s + b299;
        QTest::newRow("at 598, x and a break pasted")
            << lines(a598) << -1 << 0 << u"x\n"_s << u"pasted"_s << a598 + u"x"_s;
        // Each character that becomes a line break counts two, however it comes (a typed CR is
        // the Return key, in memoLimit); a CR LF is one break.
        const std::pair<const char *, QString> breaks[] = {{"CR LF", u"\r\n"_s},
                                                           {"CR", u"\r"_s},
                                                           {"U+2028", QString(QChar(QChar::LineSeparator))},
                                                           {"U+2029", QString(QChar(QChar::ParagraphSeparator))}};
        for (const auto &[name, brk] : breaks) {
            for (const char *how : {"pasted", "typed", "committed"}) {
                // A key carries one character.
                if (how == std::string_view("typed") && brk.size() > 1)
                    continue;
                if (how == std::string_view("typed") && brk == u"\r")
                    continue;
                const QString h = QString::fromLatin1(how);
                QTest::addRow("at 599, %s %s", name, how) << lines(a599) << -1 << 0 << brk << h << a599;
                QTest::addRow("at 598, %s %s", name, how) << lines(a598) << -1 << 0 << brk << h << a598 + u"\n"_s;
                if (how == std::string_view("typed"))
                    continue;
                // Text after the break, at the very limit: the break takes two, the rest what is left.
                QTest::addRow("at 596, %s and ab %s", name, how)
                    << lines(a596) << -1 << 0 << brk + u"ab"_s << h << a596 + u"\nab"_s;
                QTest::addRow("at 597, %s and ab %s", name, how)
                    << lines(a597) << -1 << 0 << brk + u"ab"_s << h << a597 + u"\na"_s;
            }
        }
        QTest::newRow("at 599, an emoji pasted") << lines(a599) << -1 << 0 << u"\U0001F600"_s << u"pasted"_s << a599;
        QTest::newRow("at 598, an emoji pasted")
            << lines(a598) << -1 << 0 << u"\U0001F600"_s << u"pasted"_s << a598 + u"\U0001F600"_s;
        // Chinese through an input method: what is committed is cut to the room left; what it
        // still composes is no text yet.
        for (const char *how : {"committed", "pre-edit"}) {
            const QString h = QString::fromLatin1(how);
            QTest::addRow("at 598, 你好世界 %s", how) << lines(a598) << -1 << 0 << u"你好世界"_s << h << a598 + u"你好"_s;
            QTest::addRow("at 600, 你好 %s", how) << lines(a598 + u"bb"_s) << -1 << 0 << u"你好"_s << h << a598 + u"bb"_s;
            QTest::addRow("at 596, 你好 %s", how) << lines(a596) << -1 << 0 << u"你好"_s << h << a596 + u"你好"_s;
            QTest::addRow("at 598, an emoji and 好 %s", how)
                << lines(a598) << -1 << 0 << u"\U0001F600好"_s << h << a598 + u"\U0001F600"_s;
            QTest::addRow("at 599, an emoji %s", how) << lines(a599) << -1 << 0 << u"\U0001F600"_s << h << a599;
            QTest::addRow("two lines at 600, the break selected, 你好世界 %s", how)
                << twoLinesAt600 << 299 << 1 << u"你好世界"_s << h << a299 + u"你好"_s + b299;
        }
    }

    // What is pasted, typed or committed over a selection keeps within the limit, counted as the
    // memo then holds it.
    void memoInsert()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, from);
        QFETCH(int, length);
        QFETCH(QString, inserted);
        QFETCH(QString, how);
        QFETCH(QString, after);
        WindowFixture f;
        f.writeConfig(MsgDic, file);
        TForm4 *w = f.open();
        LimitedMemo *memo = w->msgmemo;
        QTextCursor c = memo->textCursor();
        c.setPosition(from < 0 ? int(memo->toPlainText().size()) : from);
        c.setPosition(c.position() + length, QTextCursor::KeepAnchor);
        memo->setTextCursor(c);
        const QString before = memo->toPlainText();
        if (how == u"typed") {
            QTest::sendKeyEvent(QTest::Click, memo, Qt::Key_unknown, inserted, Qt::NoModifier);
        } else if (how == u"pasted") {
            QGuiApplication::clipboard()->setText(inserted);
            QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        } else {
            if (how == u"pre-edit") {
                // Composed first, shown but not yet in the text (which loses the selection), and
                // never cut.
                const QList<QInputMethodEvent::Attribute> at{
                    {QInputMethodEvent::Cursor, int(inserted.size()), 1, QVariant()}};
                QInputMethodEvent composing(inserted, at);
                QCoreApplication::sendEvent(memo, &composing);
                QCOMPARE(memo->toPlainText(), QString(before).remove(c.selectionStart(), length));
                QCOMPARE(memo->textCursor().block().layout()->preeditAreaText(), inserted);
            }
            QInputMethodEvent commit;
            commit.setCommitString(inserted);
            QCoreApplication::sendEvent(memo, &commit);
            QCOMPARE(memo->textCursor().block().layout()->preeditAreaText(), QString());
        }
        // The length first: a long text's comparison shows only its start.
        QCOMPARE(memo->toPlainText().size(), after.size());
        QCOMPARE(memo->toPlainText(), after);
        QVERIFY(memo->weightedLength() <= 600);
        QVERIFY(f.close());
        QCOMPARE(f.readConfig(MsgDic), crlf(after.split(u'\n')));
    }
};

QUILLMERE_TEST_MAIN(TestWindowMemo)
#include "test_window_memo.moc"
