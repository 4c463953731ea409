/*
 * Follows words.dic and msg.dic through whole rounds of the window: a row puts bytes on disk
 * through WindowFixture, opens the window, may work it with keys and clicks, closes it and
 * compares the bytes the close wrote. What the controls show in between is compared separately,
 * since some inputs look alike on screen and still have to be written differently. Answers to
 * boxes are queued before the action that brings the box up, and where one may go unused the rest
 * are cleared afterwards. Expected files end each line with CR LF, the last one included.
 */
#include "support/TestMain.h"
#include "support/WindowStorage.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextBlock>

using namespace Qt::Literals::StringLiterals;

// The keyword list and the message text: what the start loads, what the close writes, and the
// two buttons that add and delete keywords.
namespace {

// The memo's lines exactly as its document holds them (toPlainText would fold some characters).
QStringList memoBlocks(const LimitedMemo *memo)
{
    // A text document has at least one block, so an empty memo gives a list with one empty string
    // and not an empty list. toPlainText would turn U+00A0 into a space and U+2028 into a line
    // feed, which would hide the differences some rows below are about.
    QStringList out;
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

} // namespace

// Qt Test pairs a slot ending in _data with the slot it is named after and runs the latter once
// for each row. The fixture is a local of the test function, so it goes out of scope with its row,
// also when a failed QCOMPARE returns early.
class TestWindowLists : public QObject
{
    Q_OBJECT
    StrayBoxWatch m_boxes;

private Q_SLOTS:
    // Qt Test calls this after each row, a failed one included, so a box left open is reported
    // with the row that caused it.
    void cleanup() { m_boxes.verifyNoneLeft(); }

    void missingLists_data()
    {
        QTest::addColumn<bool>("msgMissing");
        QTest::addColumn<bool>("wordsMissing");
        QTest::newRow("none missing") << false << false;
        QTest::newRow("msg.dic missing") << true << false;
        QTest::newRow("words.dic missing") << false << true;
        QTest::newRow("both missing") << true << true;
    }

    // Each list file loads on its own; what is missing is told in one box at start, the window
    // opens anyway, and the close writes each control's contents into its own file.
    void missingLists()
    {
        QFETCH(bool, msgMissing);
        QFETCH(bool, wordsMissing);
        // The blank line in the middle is there on purpose: it has to load as an item of its own,
        // giving three keywords, and come back at the close.
        const QByteArray words("alpha\r\n\r\nbeta\r\n");
        const QByteArray message("hello\r\nworld\r\n");

        WindowFixture f;
        f.writeConfig(WordsDic, words);
        f.writeConfig(MsgDic, message);
        if (msgMissing)
            f.removeConfig(MsgDic);
        if (wordsMissing)
            f.removeConfig(WordsDic);

        // The answer has to be waiting before open(), because the box comes up while the window is
        // starting and the test gets no turn until it is closed.
        BoxSeen box;
        answerMessageBox(&box);
        TForm4 *w = f.open();
        QCOMPARE(box.shown, msgMissing || wordsMissing);
        // With nothing missing no box used the answer, and a pending one could otherwise meet a
        // later box.
        app::clearPendingAnswers();
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), u"欢迎您： 祝您天天开心~!"_s);
        if (box.shown) {
            QCOMPARE(box.name, u"errorBox"_s);
            // The box has to name each missing file by its path and must not name one that loaded,
            // so both comparisons run in both directions.
            QCOMPARE(box.text.contains(f.configPath(MsgDic)), msgMissing);
            QCOMPARE(box.text.contains(f.configPath(WordsDic)), wordsMissing);
        }
        const QStringList loadedMessage{u"hello"_s, u"world"_s};
        const QStringList loadedWords{u"alpha"_s, QString(), u"beta"_s};
        // A list whose file is missing keeps the contents the window was designed with, while the
        // other list still loads from its own file.
        QCOMPARE(memoBlocks(w->msgmemo), msgMissing ? QStringList{DesignedMessage} : loadedMessage);
        QCOMPARE(items(w->gjzlistbox), wordsMissing ? DesignedKeywords : loadedWords);
        // The settings were loaded before the lists, whatever the lists did.
        QCOMPARE(w->SessionSettings.collectSpeed, u"2"_s);

        QVERIFY(f.close());
        // The close creates a missing file from the designed contents and gives a present one back
        // byte for byte.
        QCOMPARE(f.readConfig(WordsDic), wordsMissing ? crlf(DesignedKeywords) : words);
        QCOMPARE(f.readConfig(MsgDic), msgMissing ? crlf({DesignedMessage}) : message);
    }

    void keywordFile_data()
    {
        // "written" stands apart from "bytes" because the close settles the form of the file. For
        // example, the three bytes of "a\nb" load as two items and come back as the six bytes
        // "a\r\nb\r\n".
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("blank line") << QByteArray("a\r\n\r\nb\r\n") << QStringList{u"a"_s, QString(), u"b"_s}
                                    << QByteArray("a\r\n\r\nb\r\n");
        QTest::newRow("blank first and last") << QByteArray("\r\nx\r\n\r\n")
                                              << QStringList{QString(), u"x"_s, QString()}
                                              << QByteArray("\r\nx\r\n\r\n");
        QTest::newRow("LF, no final break") << QByteArray("a\nb") << QStringList{u"a"_s, u"b"_s}
                                            << QByteArray("a\r\nb\r\n");
        QTest::newRow("spaces kept") << QByteArray("  a \r\n\t\r\n") << QStringList{u"  a "_s, u"\t"_s}
                                     << QByteArray("  a \r\n\t\r\n");
        // No bytes mean no items, and no items are written as no bytes. A lone CR LF would be one
        // blank item instead, as the blank first line two rows up shows.
        QTest::newRow("empty file") << QByteArray() << QStringList{} << QByteArray();
        // Brought over from Chinese Windows; the window's code page is UTF-8, so it is written
        // back in UTF-8.
        QTest::newRow("GBK under UTF-8") << QByteArray("\xEC\xFE\xEC\xFD\r\n\xC4\xE3\xBA\xC3\r\n")
                                         << QStringList{u"忐忑"_s, u"你好"_s}
                                         << QStringLiteral("忐忑\r\n你好\r\n").toUtf8();
    }

    void keywordFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, items);
        QFETCH(QByteArray, written);
        WindowFixture f;
        f.writeConfig(WordsDic, bytes);
        TForm4 *w = f.open();
        // The fetched column is a local named items and hides the helper of that name, so the
        // helper needs the leading colons.
        QCOMPARE(::items(w->gjzlistbox), items);
        QVERIFY(f.close());
        QCOMPARE(f.readConfig(WordsDic), written);
    }

    void messageFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("typed"); // at the end, before the close
        QTest::addColumn<QStringList>("blocks");
        QTest::addColumn<QByteArray>("written");

        // 5,000 characters, line breaks counted as two: ten lines of 498.
        QStringList lines;
        // One digit, 97 wide characters and 400 x make exactly 498, so left() cuts nothing here.
        // With two for each break the total is 10 * (498 + 2) = 5000, and the digit makes each
        // line different, so a swapped or lost line shows.
        for (int i = 0; i < 10; ++i)
            lines << (QString::number(i) + QString(97, u'留') + QString(400, u'x')).left(498);
        const QByteArray big = crlf(lines);
        // Counted after decoding, in UTF-16 units: the UTF-8 bytes are more, since each wide
        // character takes three of them.
        QCOMPARE(QString::fromUtf8(big).size(), 5000);

        QTest::newRow("5000 characters") << big << QString() << lines << big;
        // The loaded text is already far beyond what the memo lets a user add to, so the typed
        // letter must change neither the blocks nor the file.
        QTest::newRow("5000 characters, typing refused") << big << u"Z"_s << lines << big;
        // This row and the empty file show the same single empty block, yet one is written as a CR
        // LF and the other as nothing. The blocks alone therefore cannot decide what the close
        // writes.
        QTest::newRow("one empty line") << QByteArray("\r\n") << QString() << QStringList{QString()}
                                        << QByteArray("\r\n");
        QTest::newRow("empty file") << QByteArray() << QString() << QStringList{QString()} << QByteArray();
        QTest::newRow("blank lines at the end") << QByteArray("a\r\n\r\n\r\n") << QString()
                                                << QStringList{u"a"_s, QString(), QString()}
                                                << QByteArray("a\r\n\r\n\r\n");
        QTest::newRow("lone CR dropped") << QByteArray("a\rb\r\n") << QString() << QStringList{u"ab"_s}
                                         << QByteArray("ab\r\n");
        // The literal is split because a hex escape takes all hex digits that follow it, and the
        // letter b would be read as part of \xA0.
        QTest::newRow("no-break space") << QByteArray("a\xC2\xA0"
                                                      "b\r\n")
                                        << QString()
                                        << QStringList{u"a\u00A0b"_s} << QByteArray("a\xC2\xA0"
                                                                                    "b\r\n");
        // After an edit the file has to come from the memo's own text, and the no-break space must
        // survive that way too, not turn into a plain space.
        QTest::newRow("no-break space, edited") << QByteArray("a\xC2\xA0"
                                                              "b\r\n")
                                                << u"!"_s
                                                << QStringList{u"a\u00A0b!"_s}
                                                << QByteArray("a\xC2\xA0"
                                                              "b!\r\n");
        QTest::newRow("line separator in a line") << QByteArray("a\xE2\x80\xA8"
                                                                "b\r\n")
                                                  << QString()
                                                  << QStringList{u"a\u2028b"_s}
                                                  << QByteArray("a\xE2\x80\xA8"
                                                                "b\r\n");
        // The memo cannot hold U+2029 inside a line (it is its own line break): shown as two
        // lines, but an unedited memo gives the file back as it was.
        QTest::newRow("paragraph separator in a line") << QByteArray("a\xE2\x80\xA9"
                                                                     "b\r\n")
                                                       << QString()
                                                       << QStringList{u"a"_s, u"b"_s}
                                                       << QByteArray("a\xE2\x80\xA9"
                                                                     "b\r\n");
        // Once edited, the memo's two blocks are what counts, so the separator is written as an
        // ordinary CR LF.
        QTest::newRow("paragraph separator, edited") << QByteArray("a\xE2\x80\xA9"
                                                                   "b\r\n")
                                                     << u"!"_s
                                                     << QStringList{u"a"_s, u"b!"_s}
                                                     << QByteArray("a\r\nb!\r\n");
    }

    void messageFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, typed);
        QFETCH(QStringList, blocks);
        QFETCH(QByteArray, written);
        WindowFixture f;
        f.writeConfig(MsgDic, bytes);
        TForm4 *w = f.open();
        // Rows with nothing typed must not touch the memo at all, because an unedited memo and an
        // edited one are written differently.
        if (!typed.isEmpty())
            typeAtEnd(w->msgmemo, typed);
        QCOMPARE(memoBlocks(w->msgmemo), blocks);
        QVERIFY(f.close());
        QCOMPARE(f.readConfig(MsgDic), written);
    }

    // What the user typed into the list and the memo comes back line for line.
    void saveThenLoad()
    {
        WindowFixture f;
        f.writeConfig(WordsDic, "one\r\n\r\nthree\r\n");
        TForm4 *w = f.open();
        w->cjbtnClick();
        for (const QString &k : {u"  x"_s, u"y "_s, u"词 词"_s}) {
            // The click brings up the input box, so its answer has to be queued first, one for
            // each press.
            answerInput(k);
            QTest::mouseClick(w->Button3, Qt::LeftButton);
        }
        replaceText(w->msgmemo, u"第一行"_s);
        QTest::keyClick(w->msgmemo, Qt::Key_Return);
        QTest::keyClick(w->msgmemo, Qt::Key_Return);
        typeText(w->msgmemo, u"  third  "_s);
        // A soft break shows as a line break, so it is stored as one.
        QTest::keyClick(w->msgmemo, Qt::Key_Return, Qt::ShiftModifier);
        typeText(w->msgmemo, u"fourth"_s);
        QTest::keyClick(w->msgmemo, Qt::Key_Return);
        // Taken from the controls before the close and checked against literals below, these two
        // then serve as the expected values for the second window.
        const QStringList keywords = items(w->gjzlistbox);
        const QString memo = w->msgmemo->toPlainText();
        QCOMPARE(keywords, (QStringList{u"one"_s, QString(), u"three"_s, u"  x"_s, u"y "_s, u"词 词"_s}));
        QCOMPARE(memo, u"第一行\n\n  third  \nfourth\n"_s);

        QVERIFY(f.close());
        // The last Return leaves an empty fifth line. The file therefore ends in two breaks, one
        // closing "fourth" and one for the empty line.
        QCOMPARE(f.readConfig(MsgDic), QStringLiteral("第一行\r\n\r\n  third  \r\nfourth\r\n\r\n").toUtf8());
        w = f.open();
        QCOMPARE(items(w->gjzlistbox), keywords);
        // The soft break made "third" and "fourth" one block in the first window. Loaded again
        // they are two, so the blocks are compared with the old text split at its line feeds.
        QCOMPARE(memoBlocks(w->msgmemo), memo.split(u'\n'));
    }

    void addKeyword_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("refusal"); // empty: added
        const QString blank = u"不能添加空关键字！"_s;
        const QString twice = u"不能添加重复关键字"_s;
        // The list already holds the same word without the spaces. Duplicates are compared
        // exactly, neither trimmed nor with case folded, so this one and "ABC" beside "abc" are
        // added.
        QTest::newRow("two leading spaces") << u"  忐忑"_s << false << QString();
        QTest::newRow("trailing space") << u"忐忑 "_s << false << QString();
        QTest::newRow("other case") << u"ABC"_s << false << QString();
        QTest::newRow("space inside") << u"a b"_s << false << QString();
        QTest::newRow("duplicate") << u"忐忑"_s << false << twice;
        QTest::newRow("duplicate of the last") << u"abc"_s << false << twice;
        // The list has a blank item, so the empty text is also a duplicate. The refusal for blanks
        // has to win.
        QTest::newRow("duplicate of a blank item") << QString() << false << blank;
        // Cancelling discards the typed text and then counts as empty input, so the user gets the
        // same notice as for a blank keyword.
        QTest::newRow("cancelled") << u"忐忑 typed"_s << true << blank;
        QTest::newRow("accepted empty") << QString() << false << blank;
        QTest::newRow("spaces only") << u"   "_s << false << blank;
        QTest::newRow("tab only") << u"\t"_s << false << blank;
        // Spaces and control characters together still count as blank, while the no-break space in
        // the next row is a real keyword.
        QTest::newRow("control characters and spaces") << u" \t\u0001\u001F "_s << false << blank;
        QTest::newRow("no-break space") << u"\u00A0"_s << false << QString();
    }

    void addKeyword()
    {
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(QString, refusal);
        WindowFixture f;
        f.writeConfig(WordsDic, QStringLiteral("忐忑\r\n\r\n杨幂\r\nabc\r\n").toUtf8());
        TForm4 *w = f.open();
        w->cjbtnClick();
        const QStringList before = items(w->gjzlistbox);

        InputSeen input;
        Notice notice;
        answerInput(typed, cancel, &input);
        // Answers both ways of ending: a refused keyword brings up a notice after the input box,
        // an accepted one does not, and then this answer stays unused.
        answerNextNotice(&notice); // used only if the press tells something
        QTest::mouseClick(w->Button3, Qt::LeftButton);
        app::clearPendingAnswers();

        QVERIFY(input.shown);
        QCOMPARE(input.caption, u"添加"_s);
        QCOMPARE(input.prompt, u"请输入关键字"_s);
        QCOMPARE(input.initial, QString());
        QCOMPARE(notice.shown, !refusal.isEmpty());
        if (refusal.isEmpty()) {
            // A new keyword goes to the end exactly as typed, and the items before it keep their
            // order.
            QCOMPARE(items(w->gjzlistbox), before + QStringList{typed});
        } else {
            QCOMPARE(notice.title, u"提示"_s);
            QCOMPARE(notice.text, refusal);
            QCOMPARE(items(w->gjzlistbox), before);
        }
        // Stored as typed.
        QVERIFY(f.close());
        QCOMPARE(f.readConfig(WordsDic), crlf(items(w->gjzlistbox)));
    }

    void deleteKeyword_data()
    {
        QTest::addColumn<int>("row");       // clicked before the presses; -1 none
        QTest::addColumn<bool>("deselect"); // control-click the same item again
        QTest::addColumn<int>("presses");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("notices");
        const QStringList all{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("nothing selected") << -1 << false << 1 << all << 1;
        QTest::newRow("first") << 0 << false << 1 << QStringList{u"b"_s, u"c"_s} << 0;
        QTest::newRow("middle") << 1 << false << 1 << QStringList{u"a"_s, u"c"_s} << 0;
        QTest::newRow("last") << 2 << false << 1 << QStringList{u"a"_s, u"b"_s} << 0;
        // The control-click takes the selection off but leaves the item current. Deleting has to
        // go by the selection, so the press only brings the notice.
        QTest::newRow("current but deselected") << 1 << true << 1 << all << 1;
        // The item that moves into the deleted one's place is not selected by the deletion.
        QTest::newRow("pressed twice") << 1 << false << 2 << QStringList{u"a"_s, u"c"_s} << 1;
        QTest::newRow("last pressed twice") << 2 << false << 2 << QStringList{u"a"_s, u"b"_s} << 1;
    }

    void deleteKeyword()
    {
        QFETCH(int, row);
        QFETCH(bool, deselect);
        QFETCH(int, presses);
        QFETCH(QStringList, left);
        QFETCH(int, notices);
        WindowFixture f;
        f.writeConfig(WordsDic, "a\r\nb\r\nc\r\n");
        TForm4 *w = f.open();
        w->cjbtnClick();
        if (row >= 0)
            clickItem(w->gjzlistbox, row);
        // An item view takes its mouse events on the viewport, in the same coordinates
        // visualItemRect gives. Rows that deselect also name a row, since item(-1) would be null.
        if (deselect)
            QTest::mouseClick(w->gjzlistbox->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              w->gjzlistbox->visualItemRect(w->gjzlistbox->item(row)).center());

        // Sized once before the pointers to its elements are handed out; growing it later could
        // move the elements and leave those pointers dangling. One answer for each press is
        // enough, as a press tells at most one thing.
        std::vector<Notice> seen(static_cast<std::size_t>(presses));
        for (Notice &n : seen)
            answerNextNotice(&n);
        for (int i = 0; i < presses; ++i)
            QTest::mouseClick(w->Button4, Qt::LeftButton);
        app::clearPendingAnswers();

        QCOMPARE(items(w->gjzlistbox), left);
        // Deletions and notices have to add up to the presses: "pressed twice" deletes b with the
        // first press and gets its one notice from the second.
        int shown = 0;
        for (const Notice &n : seen) {
            if (!n.shown)
                continue;
            ++shown;
            QCOMPARE(n.title, u"提示"_s);
            QCOMPARE(n.text, u"请选择要删除的项！"_s);
        }
        QCOMPARE(shown, notices);
    }
};

// The class with Q_OBJECT lives in a source file, so the moc output has to be included below it
// for the program to link.
QUILLMERE_TEST_MAIN(TestWindowLists)
#include "test_window_lists.moc"
