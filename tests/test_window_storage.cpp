/*
 * Drives the application window the way a user would, with simulated clicks, keys, pastes and
 * input method events, and checks what ends up in the settings, keyword and message files. A
 * typical case lets WindowFixture write a file, opens the window on that folder, changes some
 * controls, closes the window and compares the bytes on disk, sometimes opening it again to see
 * the values return. Dialogs block the code that opens them, so their answers are queued before
 * the action that raises the box and cleared afterwards, or an unused answer could take a later
 * box. The tables in the _data slots hold the expected results, and the slots of the same name
 * play each row through a fresh fixture. A watchdog timer shared by the whole class closes a box
 * that no answer took and makes that row fail instead of hanging.
 */
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include "app/LimitedMemo.h"
#include "storage/IniFile.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <string_view>
#include <utility>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The three names stand in the order in which closeFailure expects the close to write the files:
// settings, then keywords, then message.
const QString ConfigIni = storage::SettingsFileName;
const QString WordsDic = storage::KeywordFileName;
const QString MsgDic = storage::MessageFileName;
// Shown in the memo when the message file is missing, and therefore also written by the next
// close. The round-trip and close-failure cases append their typing to this text, so it must match
// the window's own wording exactly.
const QString DesignedMessage = u"兔年大吉-祝你天天开心~！"_s;
// The order counts as well as the content: controlsRoundTrip deletes row 1, the second entry, and
// expects the other five in this order with the new keyword after them.
const QStringList DesignedKeywords{u"忐忑"_s, u"杨幂"_s, u"快乐大本营"_s, u"天天"_s, u"我爱你"_s, u"今天"_s};

// Another user's key under the same store letter: what it protects, the window cannot read.
class ForeignKeyStore : public storage::KeyStore
{
public:
    // With the same letter the stored text looks like one the window could read, so reading it
    // fails on the key and not on an unknown kind of store.
    char tag() const override { return 'm'; }
    bool available() override { return true; }
    // Both calls give the same fixed 32 bytes, so protecting works whether the caller looks for an
    // existing key first or asks for one to be made.
    std::optional<QByteArray> existingKey() override { return QByteArray(32, '\x33'); }
    std::optional<QByteArray> obtainKey() override { return QByteArray(32, '\x33'); }
};

// Runs the real protection code with the foreign store as its only store, so the result has the
// genuine stored form and only the key differs. The stores are moved in, so the protection object
// owns them and they go away with it.
QString foreignProtected(const QString &password)
{
    std::vector<std::unique_ptr<storage::KeyStore>> stores;
    stores.push_back(std::make_unique<ForeignKeyStore>());
    return storage::PasswordProtection(std::move(stores)).protect(password);
}

// Reads the written bytes with the program's own parser, so callers compare values and need not
// care about quotes or layout. The optional keeps a missing key apart from an empty value, which
// loadTable relies on for the password.
std::optional<QString> iniValue(const QByteArray &file, const QString &section, const QString &key)
{
    return storage::IniFile(QString::fromUtf8(file)).value(section, key);
}

// Goes from row 0 downward. A blank item gives an empty string and is not skipped, so the result
// has as many entries as the list has rows.
QStringList items(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The memo's lines exactly as its document holds them (toPlainText would fold some characters).
QStringList memoBlocks(const LimitedMemo *memo)
{
    QStringList out;
    // One block is one paragraph. An empty document still has one block, so an empty memo gives a
    // list with one empty string, not an empty list. A soft break stays inside its block as a
    // character.
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

// Turns a stored speed code into its button: "1" to "3" become index 0 to 2, so "3" with collect
// set gives kuairb. Other codes give a null pointer, which callers that click must not pass on.
QRadioButton *speedButton(TForm4 *w, bool collect, const QString &code)
{
    QRadioButton *collectButtons[] = {w->manrb, w->yibanrb, w->kuairb};
    QRadioButton *messageButtons[] = {w->manrb1, w->yibanrb1, w->kuairb1};
    const int i = code.toInt() - 1;
    // toInt gives 0 for text that is not a number, so such a code arrives here as -1 and is
    // refused along with numbers out of range.
    if (i < 0 || i > 2)
        return nullptr;
    return collect ? collectButtons[i] : messageButtons[i];
}

// Exactly the button of code is checked in its group.
bool speedShown(TForm4 *w, bool collect, const QString &code)
{
    // Compares all three buttons of the group, not just the wanted one, so a second button left
    // checked also fails.
    QRadioButton *want = speedButton(w, collect, code);
    for (const QString &c : {u"1"_s, u"2"_s, u"3"_s}) {
        QRadioButton *b = speedButton(w, collect, c);
        // For an unknown code want is null and equals none of the buttons, so a checked button
        // fails here, and the final return fails even if none is checked.
        if (b->isChecked() != (b == want))
            return false;
    }
    return want != nullptr;
}

// Typed key by key; QTest::keyClicks takes Latin-1 only.
void typeText(QWidget *edit, const QString &text)
{
    for (QChar c : text) {
        // The range is 0x21 to 0x7e. A space falls outside it and goes through the other branch
        // with its own key code, while Chinese and other characters travel as the text of an
        // unknown key.
        if (c.unicode() > 0x20 && c.unicode() < 0x7f)
            QTest::keyClick(edit, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, edit, c == u' ' ? Qt::Key_Space : Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
    }
}

// Selects everything, so the first typed character replaces the old text as it would for a user.
// Empty text has no such character, so the selection is removed with Delete instead.
void replaceText(QWidget *edit, const QString &text)
{
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        typeText(edit, text);
}

void typeAtEnd(LimitedMemo *memo, const QString &text)
{
    // Ctrl+End puts the cursor behind the last character first, so the result does not depend on
    // where loading or earlier typing left it.
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    typeText(memo, text);
}

// Clicks the viewport because visualItemRect gives its coordinates there. A real click makes the
// item both current and selected, and deleteKeyword needs these two told apart. The row must
// exist, as a missing item has no rectangle to aim at.
void clickItem(QListWidget *list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// What the input box looked like when the test answered it.
struct InputSeen
{
    // Filled only when the box really is an input dialog. If they are empty while shown is true,
    // either the box was of another kind or its texts were empty.
    QString caption, prompt, initial;
    // Set for a box of whatever kind, so a test can tell that no box came from a box that was not
    // the expected one.
    bool shown = false;
};

// Answers the next box as an input box: types text and accepts, or cancels.
void answerInput(const QString &text, bool cancel = false, InputSeen *seen = nullptr)
{
    // Only queues the handler, so this call must come before the click that opens the box. The
    // text and the flag are copied into it, but seen is a bare pointer and must outlive the box.
    app::answerNextBox([text, cancel, seen](QDialog *box) {
        auto *input = qobject_cast<QInputDialog *>(box);
        if (seen) {
            seen->shown = true;
            if (input) {
                seen->caption = input->windowTitle();
                seen->prompt = input->labelText();
                // Read before setTextValue further down, so it holds what the box offered by
                // itself and not the answer of the test.
                seen->initial = input->textValue();
            }
        }
        // A box of another kind is rejected so that the program goes on and the test fails in its
        // own checks instead of waiting.
        if (!input) {
            box->reject();
            return;
        }
        // The text goes in even when the box is then cancelled. That lets the "cancelled" row of
        // addKeyword check that text left in a cancelled box adds no keyword.
        input->setTextValue(text);
        if (cancel)
            input->reject(); // what was typed goes with the box
        else
            input->accept();
    });
}

// Filled in by the handler that answerMessageBox queues. If shown is still false after the action,
// no box took the answer, and several tests use this to check that the window stayed silent.
struct BoxSeen
{
    QString name, text;
    bool shown = false;
};

// Answers the next box as a message box: records it, then presses the button of that object
// name (or the Escape key for "Escape"), or accepts when none is named.
void answerMessageBox(BoxSeen *seen, const QString &button = QString())
{
    // Unlike in answerInput, seen is required: the handler writes through it without a check. It
    // must stay alive until the box is answered or the pending answers are cleared.
    app::answerNextBox([seen, button](QDialog *box) {
        seen->shown = true;
        seen->name = box->objectName();
        // The text is recorded for message boxes only, while the object name is recorded for other
        // dialogs too.
        if (auto *mb = qobject_cast<QMessageBox *>(box))
            seen->text = mb->text();
        // Accepting suits boxes that merely tell something, such as the one at start. A box that
        // asks a question gets a button name, so that the choice is plain in the test.
        if (button.isEmpty()) {
            box->accept();
        } else if (button == u"Escape") {
            // The real key is sent, not reject(), so the box itself decides what Escape means.
            // closeFailure relies on that.
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (auto *b = box->findChild<QAbstractButton *>(button)) {
            // click() goes through the button's own signals, so the box learns which button was
            // pressed, as it does from a user.
            b->click();
        } else {
            // No button has that name. Rejecting ends the box, so the test fails on its later
            // checks and does not wait for the watchdog.
            box->reject();
        }
    });
}

// A folder where the file should be: no write can replace it, whoever runs the test.
void blockWithFolder(const WindowFixture &f, const QString &name)
{
    // The file must go first, since mkpath cannot create a folder where a file of that name
    // stands. QVERIFY in a helper returns from the helper only: the row is marked as failed, but
    // the caller runs on.
    f.removeConfig(name);
    QVERIFY(QDir().mkpath(f.configPath(name)));
}

// Gives the bytes that the window is expected to write: UTF-8 with CR LF after each line, the last
// one included. An empty list gives no bytes, while a list with one empty string gives a single CR
// LF, a difference that messageFile tests.
QByteArray crlf(const QStringList &lines)
{
    QByteArray out;
    for (const QString &l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

} // namespace

// Qt Test calls the private slots as test cases, and for a slot with a _data partner it fills the
// table first and then runs the slot once per row. The rows share nothing but the watchdog
// members, since each opens the window on a fixture of its own, so a new case can be added at any
// place.
class TestWindowStorage : public QObject
{
    Q_OBJECT

    // A box nobody answers would wait for a person: close it and fail instead.
    QTimer m_watchdog;
    // A QPointer turns null when its widget is destroyed, so a new dialog that happens to get the
    // same address is not taken for the one seen before.
    QPointer<QWidget> m_lastModal;
    // Filled by the watchdog and emptied by cleanup, so that the failure is reported in the row
    // that left the box open.
    QStringList m_strayBoxes;

private Q_SLOTS:
    // Runs once, before the first case. The timer then ticks through the whole run, also inside
    // the nested event loop of a modal dialog, which is what lets it end a box that blocks the
    // test.
    void initTestCase()
    {
        // A box is closed at the second tick that finds it, so it stays open for 30 to 60 seconds.
        // A shorter interval could hit a box that a slow machine is still about to answer.
        m_watchdog.setInterval(30000);
        connect(&m_watchdog, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // The same modal window at two ticks in a row means that nothing answers it. A box
            // seen for the first time is only remembered.
            if (modal && modal == m_lastModal) {
                m_strayBoxes << modal->objectName();
                // Only a dialog can be rejected. Another kind of modal window is just recorded,
                // which still fails the row once it ends.
                if (auto *d = qobject_cast<QDialog *>(modal))
                    d->reject();
            }
            // Also stores null when no box is open, so two boxes with a quiet tick between them
            // are not counted together.
            m_lastModal = modal;
        });
        m_watchdog.start();
    }

    // Runs after each row, so a box that the watchdog had to close fails the row even if its own
    // checks passed.
    void cleanup()
    {
        // The list is emptied before the check, because QVERIFY2 returns at once on failure and
        // the names would otherwise fail the following rows too.
        const QStringList stray = std::exchange(m_strayBoxes, {});
        QVERIFY2(stray.isEmpty(), qPrintable(u"unanswered box: "_s + stray.join(u", ")));
    }

    // ---- settings ----

    void controlsRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("ini");    // empty: no file
        // Four codes in a fixed order, which the test reads as start[0] to start[3].
        QTest::addColumn<QStringList>("start"); // collect, message, list, log as loaded
        QTest::addColumn<QString>("collectClick");
        QTest::addColumn<QString>("messageClick");
        QTest::addColumn<QString>("typedUser");
        QTest::addColumn<QString>("typedPwd");

        // An empty ini means that no file is written, so this row starts from the built-in
        // defaults. In all three rows the clicked speeds differ from the starting ones, and over
        // the rows each speed is clicked once in either group.
        QTest::newRow("from defaults") << QByteArray() << QStringList{u"2"_s, u"2"_s, u"1"_s, u"1"_s}
                                       << u"1"_s << u"3"_s << u"艾丽斯 al"_s << u"p@ss 词"_s;
        QTest::newRow("from slow, boxes off")
            << QByteArray("[cj]\r\nspeed=1\r\nautosavelist=0\r\n[ly]\r\nspeed=1\r\nuser=bob\r\npwd=old\r\n"
                          "[log]\r\nautosavelog=0\r\n")
            << QStringList{u"1"_s, u"1"_s, u"0"_s, u"0"_s} << u"3"_s << u"2"_s << u"carol"_s << u"n3w"_s;
        // A user name with spaces at both ends and a password of a single space show that neither
        // is trimmed on the way into the file and back.
        QTest::newRow("from fast") << QByteArray("[cj]\r\nspeed=3\r\n[ly]\r\nspeed=3\r\n")
                                   << QStringList{u"3"_s, u"3"_s, u"1"_s, u"1"_s} << u"2"_s << u"1"_s
                                   << u"  padded  "_s << u" "_s;
    }

    // Every control changed through the window, the window closed and made again on the same
    // folder: the controls and the session values come back as left.
    void controlsRoundTrip()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, start);
        QFETCH(QString, collectClick);
        QFETCH(QString, messageClick);
        QFETCH(QString, typedUser);
        QFETCH(QString, typedPwd);
        // Gives the state of an auto-save box after one click: "1" becomes "0", and "0" becomes
        // "1".
        const auto other = [](const QString &f) { return f == u"1" ? u"0"_s : u"1"_s; };
        const QString list = other(start[2]);
        const QString log = other(start[3]);

        WindowFixture f;
        if (!ini.isEmpty())
            f.writeConfig(ConfigIni, ini);
        TForm4 *w = f.open();
        // The expected results below are built from the starting codes, so a wrong start is
        // reported here and not as a strange result later.
        QCOMPARE(w->SessionSettings.collectSpeed, start[0]);
        QCOMPARE(w->SessionSettings.messageSpeed, start[1]);

        // Brings up the page with the collect controls, so that the mouse clicks land on visible
        // widgets. lybtnClick does the same for the message page below.
        w->cjbtnClick();
        QTest::mouseClick(speedButton(w, true, collectClick), Qt::LeftButton);
        QTest::mouseClick(w->autosavelist, Qt::LeftButton);
        w->lybtnClick();
        QTest::mouseClick(speedButton(w, false, messageClick), Qt::LeftButton);
        QTest::mouseClick(w->autosavelog, Qt::LeftButton);
        replaceText(w->user, typedUser);
        replaceText(w->pwd, typedPwd);

        // Keywords: one added, one deleted; the memo typed into.
        w->cjbtnClick();
        // Queued before the click, because Button3 opens the input box and the test gets no turn
        // of its own until the box is closed.
        answerInput(u"新词"_s);
        QTest::mouseClick(w->Button3, Qt::LeftButton);
        // Row 1 is the second of the designed keywords, so the file is later expected without it.
        clickItem(w->gjzlistbox, 1);
        Notice unexpected;
        // An item is selected, so deleting should tell the user nothing. If a notice came after
        // all, this answer would record it for the check below and keep it from blocking the test.
        answerNextNotice(&unexpected);
        QTest::mouseClick(w->Button4, Qt::LeftButton);
        QVERIFY(!unexpected.shown);
        // The answer was not used. Left in the queue, it would wait for a later notice and hide
        // it.
        app::clearPendingAnswers();
        typeAtEnd(w->msgmemo, u"再见"_s);
        // Starts a second paragraph, so the message file must get two lines, the first being the
        // designed text with the typed characters.
        QTest::keyClick(w->msgmemo, Qt::Key_Return);
        typeText(w->msgmemo, u"second"_s);

        // Filled by position, so the values must stand in the order of the fields: both speeds,
        // both auto-save flags, then user and password. Swapping two of the same type would still
        // compile.
        const storage::SessionSettings want{collectClick, messageClick, list, log, typedUser, typedPwd};
        // Used for both windows, the edited one and the one opened after it, so before and after
        // are held to the same values.
        const auto check = [&](TForm4 *win) {
            QCOMPARE(win->SessionSettings.collectSpeed, want.collectSpeed);
            QCOMPARE(win->SessionSettings.messageSpeed, want.messageSpeed);
            QCOMPARE(win->SessionSettings.autoSaveList, want.autoSaveList);
            QCOMPARE(win->SessionSettings.autoSaveLog, want.autoSaveLog);
            QCOMPARE(win->SessionSettings.blogUser, want.blogUser);
            QCOMPARE(win->SessionSettings.blogPassword, want.blogPassword);
        };
        // The session has to follow the controls at once, not only when the window closes.
        check(w);
        // A failed QCOMPARE inside the lambda returns from the lambda only, so the test has to
        // look for the failure itself and stop before it closes the window.
        if (QTest::currentTestFailed())
            return;

        QVERIFY(f.close());
        const QByteArray file = f.readConfig(ConfigIni);
        // Looks for the whole line, not for the password alone: in the third row the password is
        // one space, which also occurs in the padded user name.
        QVERIFY(!file.contains((u"pwd="_s + typedPwd + u"\r\n"_s).toUtf8()));
        QCOMPARE(iniValue(file, u"cj"_s, u"speed"_s), collectClick);
        QCOMPARE(iniValue(file, u"cj"_s, u"autosavelist"_s), list);
        QCOMPARE(iniValue(file, u"ly"_s, u"speed"_s), messageClick);
        QCOMPARE(iniValue(file, u"log"_s, u"autosavelog"_s), log);
        QCOMPARE(iniValue(file, u"ly"_s, u"user"_s), typedUser);
        // A missing key becomes an empty string here, so it fails at the next check with a message
        // instead of being read from an empty optional.
        const QString stored = iniValue(file, u"ly"_s, u"pwd"_s).value_or(QString());
        QVERIFY2(storage::PasswordProtection::isProtectedForm(stored), qPrintable(stored));
        // Being in protected form is not enough. The text must also open again with the protection
        // of the fixture and give exactly what was typed.
        QCOMPARE(f.protection().unprotect(stored), typedPwd);
        QCOMPARE(f.readConfig(WordsDic), crlf({u"忐忑"_s, u"快乐大本营"_s, u"天天"_s, u"我爱你"_s, u"今天"_s, u"新词"_s}));
        QCOMPARE(f.readConfig(MsgDic), crlf({DesignedMessage + u"再见"_s, u"second"_s}));

        // Builds a second window on the same folder and replaces w. What follows can only come
        // from the files that the first window wrote.
        w = f.open();
        check(w);
        QVERIFY(speedShown(w, true, collectClick));
        QVERIFY(speedShown(w, false, messageClick));
        QCOMPARE(w->autosavelist->isChecked(), list == u"1");
        QCOMPARE(w->autosavelog->isChecked(), log == u"1");
        QCOMPARE(w->user->text(), typedUser);
        QCOMPARE(w->pwd->text(), typedPwd);
        // An added keyword goes to the end of the list, and the order survives the file.
        QCOMPARE(items(w->gjzlistbox).last(), u"新词"_s);
        QCOMPARE(w->msgmemo->toPlainText(), DesignedMessage + u"再见\nsecond"_s);
    }

    // The six speed radios and the two auto-save boxes, each set in every way a user or an
    // assistive tool sets it: the window, the session, the collector's pace and the file agree.
    void controlsKeepWhatTheyShow_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("way");
        QTest::addColumn<QByteArray>("ini"); // where the control starts
        QTest::addColumn<QString>("value");  // what it stands for once set
        // The last way does not use a mouse or key event at all, so a window that reacted to those
        // alone would miss the change.
        const char *ways[] = {"pointer", "Space", "arrow", "accessible toggle"};
        // Each radio starts beside the checked one, so that an arrow reaches it.
        const struct
        {
            const char *name, *section, *start, *code;
        } radios[] = {{"manrb", "cj", "2", "1"}, {"yibanrb", "cj", "3", "2"}, {"kuairb", "cj", "2", "3"}, {"manrb1", "ly", "2", "1"}, {"yibanrb1", "ly", "3", "2"}, {"kuairb1", "ly", "2", "3"}};
        // Six radios in four ways make 24 rows. For example, manrb starts from a [cj] section with
        // speed=2 and must end with the code "1".
        for (const auto &r : radios)
            for (const char *way : ways)
                QTest::addRow("%s, %s", r.name, way)
                    << QString::fromLatin1(r.name) << QString::fromLatin1(way)
                    << QByteArray("[") + r.section + "]\r\nspeed=" + r.start + "\r\n"
                    << QString::fromLatin1(r.code);
        const struct
        {
            const char *name, *section;
        } boxes[] = {{"autosavelist", "cj"}, {"autosavelog", "log"}};
        // Two boxes in three ways from two starts make 12 rows. The expected value is the opposite
        // of the start: autosavelist=1 in the file must end as "0".
        for (const auto &b : boxes)
            for (const char *way : ways) {
                // Arrows move the choice within a radio group, so there is no such row for a check
                // box. The string_view is needed because comparing two char pointers would compare
                // addresses, not text.
                if (way == std::string_view("arrow"))
                    continue;
                for (const char *from : {"1", "0"})
                    QTest::addRow("%s, %s, from %s", b.name, way, from)
                        << QString::fromLatin1(b.name) << QString::fromLatin1(way)
                        << QByteArray("[") + b.section + "]\r\n" + b.name + "=" + from + "\r\n"
                        << QString::fromLatin1(from == std::string_view("1") ? "0" : "1");
            }
    }

    void controlsKeepWhatTheyShow()
    {
        QFETCH(QString, control);
        QFETCH(QString, way);
        QFETCH(QByteArray, ini);
        QFETCH(QString, value);
        // The six radio names contain "rb" and the two box names do not. A control added to the
        // table has to keep to this or the branches below go wrong.
        const bool radio = control.contains(u"rb");
        // True for the radios of the message group, whose names end in 1, and for the log box. It
        // later picks the page, the session field and the section in the file.
        const bool message = control.endsWith(u'1') || control == u"autosavelog";
        // Only meaningful for a box. For a radio the code "1" would set it too, so it is used
        // below only together with the radio flag.
        const bool on = value == u"1"; // a box, once set

        WindowFixture f;
        f.writeConfig(ConfigIni, ini);
        TForm4 *w = f.open();
        // Focus and key events need an active window, and the Space and arrow rows would otherwise
        // depend on timing.
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto *button = w->findChild<QAbstractButton *>(control);
        QVERIFY(button);
        // The log box is left out because it needs no change of page: the visibility check below
        // holds for it in the freshly opened window.
        if (control != u"autosavelog")
            (message ? w->lybtn : w->cjbtn)->click();
        QVERIFY(button->isVisible());
        const bool before = button->isChecked();
        // The control must not already be in the wanted state, or the row would pass without the
        // input having done anything.
        QVERIFY(radio ? !before : before != on);

        if (way == u"pointer") {
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (way == u"Space") {
            // Focus comes first because a key goes to the focused control. The check at the start
            // has shown that the button is not yet in its final state, so the change must come
            // from Space.
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
        } else if (way == u"arrow") {
            // From the checked neighbour, the arrow toward this one.
            const QList<QAbstractButton *> row = button->parentWidget()->findChildren<QAbstractButton *>();
            QAbstractButton *from = nullptr;
            // The parent can hold other buttons as well, and a ticked check box must not be taken
            // for the checked neighbour, so the cast lets only radios through.
            for (QAbstractButton *b : row)
                if (b->isChecked() && qobject_cast<QRadioButton *>(b))
                    from = b;
            QVERIFY(from);
            from->setFocus(Qt::TabFocusReason);
            // The direction follows from the positions on screen. This is why the table starts
            // each radio beside the checked one: a single press has to reach it.
            QTest::keyClick(from, from->x() < button->x() ? Qt::Key_Right : Qt::Key_Left);
            // The arrow moves focus together with the choice. If focus is elsewhere, the key did
            // not reach the wanted button.
            QVERIFY(button->hasFocus());
        } else {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
            QVERIFY(iface && iface->actionInterface());
            // Checked first so that a missing action is reported as such and not as a button that
            // did not change.
            QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
            iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        }
        // A radio that was set must be checked whatever its code is. For a box the expected state
        // is on.
        QCOMPARE(button->isChecked(), radio || on);

        const storage::SessionSettings &s = w->SessionSettings;
        // For a box this is read from the control itself, so the session and the file are compared
        // with what the window really shows.
        const QString shown = radio ? value : (button->isChecked() ? u"1"_s : u"0"_s);
        // The log box is tested before the message flag, because that flag is true for it as well
        // and would lead to the wrong field.
        const QString *kept = control == u"autosavelist"  ? &s.autoSaveList
                              : control == u"autosavelog" ? &s.autoSaveLog
                              : message                   ? &s.messageSpeed
                                                          : &s.collectSpeed;
        QCOMPARE(*kept, shown);
        // The collector pages at the pace the window shows: 6, 4 or 3 seconds.
        if (radio && !message) {
            // The pace is read after starting the collector, since it is the running timer that
            // has to follow the choice. The code "3" is index 2 and means 3000 milliseconds.
            QTest::mouseClick(w->cjstart, Qt::LeftButton);
            const int paces[] = {6000, 4000, 3000};
            QCOMPARE(w->Timer1->interval(), paces[value.toInt() - 1]);
        }

        QVERIFY(f.close());
        const QByteArray file = f.readConfig(ConfigIni);
        const QString section = control == u"autosavelog" ? u"log"_s : message ? u"ly"_s
                                                                               : u"cj"_s;
        // Radios are stored under the key speed, with the section telling the groups apart. For
        // the boxes the key in the file is the same as the object name.
        QCOMPARE(iniValue(file, section, radio ? u"speed"_s : control), shown);
        // Opened again to show that the stored value leads back to the same button and not merely
        // to a plausible file.
        w = f.open();
        QCOMPARE(w->findChild<QAbstractButton *>(control)->isChecked(), radio || on);
    }

    void loadTable_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("codes"); // collect, message, list, log
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pwd");
        // Leaves out user and password for rows that are not about them, giving the defaults that
        // an ini without these keys must load. It sets the write flag, so the row without a file
        // is added by hand.
        const auto row = [](const char *name, const QByteArray &ini, const QStringList &codes,
                            const QString &user = u"username"_s, const QString &pwd = QString()) {
            QTest::newRow(name) << true << ini << codes << user << pwd;
        };
        const QStringList defaults{u"2"_s, u"2"_s, u"1"_s, u"1"_s};
        // Kept apart from the empty file in the next row: both must give the same defaults, but
        // only one of them has a file to read.
        QTest::newRow("no file") << false << QByteArray() << defaults << u"username"_s << QString();
        row("empty file", "", defaults);
        row("other sections only", "[x]\r\nspeed=1\r\n", defaults);
        row("cj speed 1", "[cj]\r\nspeed=1\r\n", {u"1"_s, u"2"_s, u"1"_s, u"1"_s});
        row("cj speed 2", "[cj]\r\nspeed=2\r\n", defaults);
        row("cj speed 3", "[cj]\r\nspeed=3\r\n", {u"3"_s, u"2"_s, u"1"_s, u"1"_s});
        // A speed that is present but neither "1" nor "2" loads as 3, whereas a missing key loads
        // as 2. The codes are compared as text, so the next rows expect 3 for an empty value and
        // for "01" as well.
        row("cj speed 7", "[cj]\r\nspeed=7\r\n", {u"3"_s, u"2"_s, u"1"_s, u"1"_s});
        row("cj speed empty", "[cj]\r\nspeed=\r\n", {u"3"_s, u"2"_s, u"1"_s, u"1"_s});
        row("cj speed 01", "[cj]\r\nspeed=01\r\n", {u"3"_s, u"2"_s, u"1"_s, u"1"_s});
        // Section and key names match whatever their case.
        row("names in capitals", "[CJ]\r\nSPEED=1\r\n", {u"1"_s, u"2"_s, u"1"_s, u"1"_s});
        row("ly speed 1", "[ly]\r\nspeed=1\r\n", {u"2"_s, u"1"_s, u"1"_s, u"1"_s});
        row("ly speed 7", "[ly]\r\nspeed=7\r\n", {u"2"_s, u"3"_s, u"1"_s, u"1"_s});
        row("autosavelist 0", "[cj]\r\nautosavelist=0\r\n", {u"2"_s, u"2"_s, u"0"_s, u"1"_s});
        // Only the exact text "1" ticks the box. Words such as yes or true, and an empty value,
        // leave it off, while a missing key leaves it on.
        row("autosavelist yes", "[cj]\r\nautosavelist=yes\r\n", {u"2"_s, u"2"_s, u"0"_s, u"1"_s});
        row("autosavelist true", "[cj]\r\nautosavelist=true\r\n", {u"2"_s, u"2"_s, u"0"_s, u"1"_s});
        row("autosavelist empty", "[cj]\r\nautosavelist=\r\n", {u"2"_s, u"2"_s, u"0"_s, u"1"_s});
        row("autosavelog 0", "[log]\r\nautosavelog=0\r\n", {u"2"_s, u"2"_s, u"1"_s, u"0"_s});
        row("autosavelog 1", "[log]\r\nautosavelog=1\r\n", defaults);
        // A password stored as plain text is still read. Closing the window then replaces it with
        // the protected form, which loadTable checks.
        row("user and plain password", "[ly]\r\nuser=bob\r\npwd=legacy\r\n", defaults, u"bob"_s, u"legacy"_s);
        // A key that is present but empty gives an empty user name. The default name is used only
        // when the key is missing.
        row("user empty", "[ly]\r\nuser=\r\n", defaults, QString());
        // The quotes protect the outer spaces and are not part of the value.
        row("user in quotes", "[ly]\r\nuser=\"  bob  \"\r\n", defaults, u"  bob  "_s);
        // Longer than a line edit holds: the value is what the edit shows, not what the file had.
        row("user beyond the edit's length", "[ly]\r\nuser=" + QByteArray(40000, 'u') + "\r\n", defaults,
            QString(32767, u'u'));
    }

    // What the load puts into the controls and the session, and that a close without changes
    // writes exactly those six values back.
    void loadTable()
    {
        QFETCH(bool, write);
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, codes);
        QFETCH(QString, user);
        QFETCH(QString, pwd);

        WindowFixture f;
        if (write)
            f.writeConfig(ConfigIni, ini);
        TForm4 *w = f.open();
        // Checks the button group as a whole, so a load that left two speeds or none checked would
        // fail.
        QVERIFY(speedShown(w, true, codes[0]));
        QVERIFY(speedShown(w, false, codes[1]));
        QCOMPARE(w->autosavelist->isChecked(), codes[2] == u"1");
        QCOMPARE(w->autosavelog->isChecked(), codes[3] == u"1");
        QCOMPARE(w->user->text(), user);
        QCOMPARE(w->pwd->text(), pwd);
        const storage::SessionSettings &s = w->SessionSettings;
        QCOMPARE(s.collectSpeed, codes[0]);
        QCOMPARE(s.messageSpeed, codes[1]);
        QCOMPARE(s.autoSaveList, codes[2]);
        QCOMPARE(s.autoSaveLog, codes[3]);
        // Compared with the control and not with the file, so a name that the edit cut short must
        // be short in the session too.
        QCOMPARE(s.blogUser, w->user->text());
        QCOMPARE(s.blogPassword, w->pwd->text());

        QVERIFY(f.close());
        const QByteArray file = f.readConfig(ConfigIni);
        QCOMPARE(iniValue(file, u"cj"_s, u"speed"_s), codes[0]);
        QCOMPARE(iniValue(file, u"cj"_s, u"autosavelist"_s), codes[2]);
        QCOMPARE(iniValue(file, u"ly"_s, u"speed"_s), codes[1]);
        QCOMPARE(iniValue(file, u"log"_s, u"autosavelog"_s), codes[3]);
        QCOMPARE(iniValue(file, u"ly"_s, u"user"_s), user);
        const std::optional<QString> stored = iniValue(file, u"ly"_s, u"pwd"_s);
        // The key must be written even when there is no password, and only the optional can show
        // that.
        QVERIFY(stored.has_value());
        if (pwd.isEmpty()) {
            // An empty password is stored as an empty value and not as a protected empty text.
            QCOMPARE(*stored, QString());
        } else {
            QVERIFY(storage::PasswordProtection::isProtectedForm(*stored));
            QCOMPARE(f.protection().unprotect(*stored), pwd);
            // Applies to passwords that were plain in the file before: the readable text must be
            // gone from the whole file, not only from its own key.
            QVERIFY(!file.contains(pwd.toUtf8()));
        }
        // Sections the window does not know stay in the file.
        if (ini.contains("[x]"))
            QVERIFY(file.startsWith("[x]\r\nspeed=1\r\n"));
    }

    void unreadablePassword_data()
    {
        QTest::addColumn<QString>("typedUser");
        QTest::addColumn<QString>("typedPwd");
        QTest::addColumn<bool>("kept");
        // An empty string in these columns means that the edit is not touched at all, not that it
        // is cleared.
        QTest::newRow("left alone") << QString() << QString() << true;
        QTest::newRow("only the user edited") << u"carol"_s << QString() << true;
        QTest::newRow("a new password typed") << QString() << u"neu"_s << false;
    }

    // A stored password protected with another user's key: loads empty, and goes back into the
    // file unchanged unless the user types a new one.
    void unreadablePassword()
    {
        QFETCH(QString, typedUser);
        QFETCH(QString, typedPwd);
        QFETCH(bool, kept);

        WindowFixture f;
        const QString foreign = foreignProtected(u"geheim"_s);
        QVERIFY(!f.protection().unprotect(foreign)); // the case is real: this user cannot read it
        // The file looks as if it came from another account: a readable user name beside a
        // password that this user cannot open.
        f.writeConfig(ConfigIni, "[ly]\r\nuser=bob\r\npwd=" + foreign.toLatin1() + "\r\n");
        TForm4 *w = f.open();
        // The edit shows nothing, so the window has to remember the stored text by other means to
        // be able to write it back.
        QCOMPARE(w->pwd->text(), QString());
        QCOMPARE(w->SessionSettings.blogPassword, QString());
        QCOMPARE(w->user->text(), u"bob"_s);
        // Skipped for empty text because replaceText would then press Delete, which counts as
        // handling the edit and would no longer be the untouched case.
        if (!typedUser.isEmpty())
            replaceText(w->user, typedUser);
        if (!typedPwd.isEmpty())
            replaceText(w->pwd, typedPwd);

        QVERIFY(f.close());
        const QByteArray file = f.readConfig(ConfigIni);
        const QString stored = iniValue(file, u"ly"_s, u"pwd"_s).value_or(QString());
        QCOMPARE(iniValue(file, u"ly"_s, u"user"_s), typedUser.isEmpty() ? u"bob"_s : typedUser);
        if (kept) {
            // The stored text must be the same character for character. Protecting the empty edit
            // instead would lose a password that its owner could still read.
            QCOMPARE(stored, foreign);
        } else {
            QVERIFY(stored != foreign);
            // The new password is protected with the key of this user, so the file is readable
            // again from now on.
            QCOMPARE(f.protection().unprotect(stored), typedPwd);
            QVERIFY(!file.contains(typedPwd.toUtf8()));
        }
    }

    // ---- keyword list and message text: load and close ----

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
        // The blank line in the middle must come back as a blank item and be written again, so the
        // file stays the same byte for byte.
        const QByteArray words("alpha\r\n\r\nbeta\r\n");
        const QByteArray message("hello\r\nworld\r\n");

        WindowFixture f;
        // Both files are written first and the missing ones then removed, so each row starts from
        // the same contents.
        f.writeConfig(WordsDic, words);
        f.writeConfig(MsgDic, message);
        if (msgMissing)
            f.removeConfig(MsgDic);
        if (wordsMissing)
            f.removeConfig(WordsDic);

        BoxSeen box;
        // Queued before open(), because the box appears while the window is starting.
        answerMessageBox(&box);
        TForm4 *w = f.open();
        QCOMPARE(box.shown, msgMissing || wordsMissing);
        // When nothing was missing, the answer is still waiting and has to go before the close
        // could use it.
        app::clearPendingAnswers();
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), u"欢迎您： 祝您天天开心~!"_s);
        if (box.shown) {
            QCOMPARE(box.name, u"errorBox"_s);
            // The box must name the missing file and must not name the one that was found, so each
            // path is compared with its own flag.
            QCOMPARE(box.text.contains(f.configPath(MsgDic)), msgMissing);
            QCOMPARE(box.text.contains(f.configPath(WordsDic)), wordsMissing);
        }
        const QStringList loadedMessage{u"hello"_s, u"world"_s};
        const QStringList loadedWords{u"alpha"_s, QString(), u"beta"_s};
        // A file that is missing does not affect the other: each control shows either its file or
        // its built-in contents.
        QCOMPARE(memoBlocks(w->msgmemo), msgMissing ? QStringList{DesignedMessage} : loadedMessage);
        QCOMPARE(items(w->gjzlistbox), wordsMissing ? DesignedKeywords : loadedWords);
        // The settings were loaded before the lists, whatever the lists did.
        QCOMPARE(w->SessionSettings.collectSpeed, u"2"_s);

        QVERIFY(f.close());
        // Where the file was missing, the close creates it from the defaults on screen. Otherwise
        // the bytes must be the ones that were there.
        QCOMPARE(f.readConfig(WordsDic), wordsMissing ? crlf(DesignedKeywords) : words);
        QCOMPARE(f.readConfig(MsgDic), msgMissing ? crlf({DesignedMessage}) : message);
    }

    void keywordFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("items");
        // What the file holds after a load and a close without edits, which can differ from the
        // input in line endings and encoding.
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("blank line") << QByteArray("a\r\n\r\nb\r\n") << QStringList{u"a"_s, QString(), u"b"_s}
                                    << QByteArray("a\r\n\r\nb\r\n");
        // The last CR LF ends the third line and does not start a fourth, so these bytes hold
        // three lines: blank, x, blank.
        QTest::newRow("blank first and last") << QByteArray("\r\nx\r\n\r\n")
                                              << QStringList{QString(), u"x"_s, QString()}
                                              << QByteArray("\r\nx\r\n\r\n");
        // A plain LF is read as a line end and a missing final break is accepted, but the file is
        // written with CR LF after each line.
        QTest::newRow("LF, no final break") << QByteArray("a\nb") << QStringList{u"a"_s, u"b"_s}
                                            << QByteArray("a\r\nb\r\n");
        QTest::newRow("spaces kept") << QByteArray("  a \r\n\t\r\n") << QStringList{u"  a "_s, u"\t"_s}
                                     << QByteArray("  a \r\n\t\r\n");
        // No bytes give no items at all, unlike a file with one CR LF, which would be one blank
        // item.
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
        // The leading colons reach the helper function, because the fetched variable of the same
        // name hides it here.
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
        // One digit, 97 Chinese characters and 400 letters make 498, and with the break 500 per
        // line. The digit makes the lines differ, so a lost or swapped line shows.
        for (int i = 0; i < 10; ++i)
            lines << (QString::number(i) + QString(97, u'留') + QString(400, u'x')).left(498);
        const QByteArray big = crlf(lines);
        // Counted after decoding, because the memo counts characters. In bytes the file is larger,
        // as each of the Chinese characters takes three.
        QCOMPARE(QString::fromUtf8(big).size(), 5000);

        QTest::newRow("5000 characters") << big << QString() << lines << big;
        // The text is already over the limit for typing, so the key changes nothing and the file
        // must come back whole.
        QTest::newRow("5000 characters, typing refused") << big << u"Z"_s << lines << big;
        // This row and the empty file after it look the same in the memo, one empty block, yet
        // each must be written back as it was. The memo's contents alone cannot tell them apart.
        QTest::newRow("one empty line") << QByteArray("\r\n") << QString() << QStringList{QString()}
                                        << QByteArray("\r\n");
        QTest::newRow("empty file") << QByteArray() << QString() << QStringList{QString()} << QByteArray();
        QTest::newRow("blank lines at the end") << QByteArray("a\r\n\r\n\r\n") << QString()
                                                << QStringList{u"a"_s, QString(), QString()}
                                                << QByteArray("a\r\n\r\n\r\n");
        // The stray CR does not split the line. It is gone from the memo and, even without an
        // edit, from the file.
        QTest::newRow("lone CR dropped") << QByteArray("a\rb\r\n") << QString() << QStringList{u"ab"_s}
                                         << QByteArray("ab\r\n");
        // The literal is split in two because b is a hex digit and would otherwise be read as part
        // of the escape before it.
        QTest::newRow("no-break space") << QByteArray("a\xC2\xA0"
                                                      "b\r\n")
                                        << QString()
                                        << QStringList{u"a\u00A0b"_s} << QByteArray("a\xC2\xA0"
                                                                                    "b\r\n");
        // After an edit the file is made from the memo's contents, where the special space must
        // not have become an ordinary one.
        QTest::newRow("no-break space, edited") << QByteArray("a\xC2\xA0"
                                                              "b\r\n")
                                                << u"!"_s
                                                << QStringList{u"a\u00A0b!"_s}
                                                << QByteArray("a\xC2\xA0"
                                                              "b!\r\n");
        // This separator can stay inside a block, so the memo shows one paragraph and the file
        // gets the character back.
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
        // Once the memo is edited its two blocks are what counts, so the separator is written as
        // an ordinary line end.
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
        // Rows without typing leave the memo wholly untouched, since even moving the cursor is not
        // part of those cases.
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
        // Spaces before, after and inside a keyword must all survive, both in the list and in the
        // file.
        for (const QString &k : {u"  x"_s, u"y "_s, u"词 词"_s}) {
            answerInput(k);
            QTest::mouseClick(w->Button3, Qt::LeftButton);
        }
        replaceText(w->msgmemo, u"第一行"_s);
        // Two presses leave one empty paragraph between the lines, which must be stored as a blank
        // line.
        QTest::keyClick(w->msgmemo, Qt::Key_Return);
        QTest::keyClick(w->msgmemo, Qt::Key_Return);
        typeText(w->msgmemo, u"  third  "_s);
        // A soft break shows as a line break, so it is stored as one.
        QTest::keyClick(w->msgmemo, Qt::Key_Return, Qt::ShiftModifier);
        typeText(w->msgmemo, u"fourth"_s);
        QTest::keyClick(w->msgmemo, Qt::Key_Return);
        // Taken before the close, so the second window is compared with what the user last saw.
        const QStringList keywords = items(w->gjzlistbox);
        const QString memo = w->msgmemo->toPlainText();
        QCOMPARE(keywords, (QStringList{u"one"_s, QString(), u"three"_s, u"  x"_s, u"y "_s, u"词 词"_s}));
        // The soft break appears here as an ordinary newline, so the text has five lines, the last
        // one empty after the final Return.
        QCOMPARE(memo, u"第一行\n\n  third  \nfourth\n"_s);

        QVERIFY(f.close());
        // Five lines give five CR LF: the empty last line gets its own, or it would be lost at the
        // next load.
        QCOMPARE(f.readConfig(MsgDic), QStringLiteral("第一行\r\n\r\n  third  \r\nfourth\r\n\r\n").toUtf8());
        w = f.open();
        QCOMPARE(items(w->gjzlistbox), keywords);
        // The second window holds the soft break as a real paragraph, so its blocks match the
        // lines of the earlier plain text.
        QCOMPARE(memoBlocks(w->msgmemo), memo.split(u'\n'));
    }

    // ---- the two buttons ----

    void addKeyword_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("refusal"); // empty: added
        const QString blank = u"不能添加空关键字！"_s;
        const QString twice = u"不能添加重复关键字"_s;
        // The same word is already in the list without spaces. Nothing is trimmed before the
        // comparison, so this counts as a new keyword.
        QTest::newRow("two leading spaces") << u"  忐忑"_s << false << QString();
        QTest::newRow("trailing space") << u"忐忑 "_s << false << QString();
        // The list holds abc, so this shows that duplicates are found with regard to case.
        QTest::newRow("other case") << u"ABC"_s << false << QString();
        QTest::newRow("space inside") << u"a b"_s << false << QString();
        QTest::newRow("duplicate") << u"忐忑"_s << false << twice;
        QTest::newRow("duplicate of the last") << u"abc"_s << false << twice;
        // The list does contain a blank item, but the test for blank text comes first and decides
        // which message is shown.
        QTest::newRow("duplicate of a blank item") << QString() << false << blank;
        // Cancelling gives the same message as an empty entry, and not the one for duplicates,
        // although the text left in the box starts with a known keyword.
        QTest::newRow("cancelled") << u"忐忑 typed"_s << true << blank;
        QTest::newRow("accepted empty") << QString() << false << blank;
        QTest::newRow("spaces only") << u"   "_s << false << blank;
        QTest::newRow("tab only") << u"\t"_s << false << blank;
        // Text made up of spaces and control characters counts as blank. The no-break space in the
        // next row does not and is added.
        QTest::newRow("control characters and spaces") << u" \t\u0001\u001F "_s << false << blank;
        QTest::newRow("no-break space") << u"\u00A0"_s << false << QString();
    }

    void addKeyword()
    {
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(QString, refusal);
        WindowFixture f;
        // Holds a blank item and a lower-case word, which the rows about blanks, duplicates and
        // case depend on.
        f.writeConfig(WordsDic, QStringLiteral("忐忑\r\n\r\n杨幂\r\nabc\r\n").toUtf8());
        TForm4 *w = f.open();
        w->cjbtnClick();
        const QStringList before = items(w->gjzlistbox);

        InputSeen input;
        Notice notice;
        answerInput(typed, cancel, &input);
        // One click can raise two boxes in turn, first the input box and then a refusal, so both
        // answers must be waiting before it.
        answerNextNotice(&notice); // used only if the press tells something
        QTest::mouseClick(w->Button3, Qt::LeftButton);
        app::clearPendingAnswers();

        QVERIFY(input.shown);
        QCOMPARE(input.caption, u"添加"_s);
        QCOMPARE(input.prompt, u"请输入关键字"_s);
        QCOMPARE(input.initial, QString());
        QCOMPARE(notice.shown, !refusal.isEmpty());
        if (refusal.isEmpty()) {
            // The new item stands at the end and is exactly what was typed, spaces included.
            QCOMPARE(items(w->gjzlistbox), before + QStringList{typed});
        } else {
            QCOMPARE(notice.title, u"提示"_s);
            QCOMPARE(notice.text, refusal);
            // A refusal must leave the list as it was, without a partly added item.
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
        // The item stays current when its selection is taken away. Deleting goes by the selection,
        // so nothing is removed and the user is told.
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
        // A click with Ctrl held switches off the selection made by the first click. It needs a
        // valid row, which the one row that sets this flag has.
        if (deselect)
            QTest::mouseClick(w->gjzlistbox->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              w->gjzlistbox->visualItemRect(w->gjzlistbox->item(row)).center());

        // Created at full size before the pointers are handed out, since growing a vector later
        // would move its elements and leave the queued answers with dangling pointers.
        std::vector<Notice> seen(static_cast<std::size_t>(presses));
        // One answer per press, because each press can raise a notice of its own. Those not used
        // are cleared below.
        for (Notice &n : seen)
            answerNextNotice(&n);
        for (int i = 0; i < presses; ++i)
            QTest::mouseClick(w->Button4, Qt::LeftButton);
        app::clearPendingAnswers();

        QCOMPARE(items(w->gjzlistbox), left);
        // Counts the notices that came. For "pressed twice" the first press deletes b and the
        // second finds nothing selected, so the count is one.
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

    // ---- close failures ----

    void closeFailure_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QStringList>("writtenBefore"); // files the close wrote before it failed
        QTest::addColumn<bool>("discard");              // then: close without saving, or mend and close
        QTest::addColumn<QString>("answer");            // to the first box
        // Each entry names the file that cannot be written and those that come before it in the
        // close. They follow the writing order, so a change of that order in the window must be
        // made here too.
        const QList<QPair<QString, QStringList>> cases{
            {ConfigIni, {}},
            {WordsDic, {ConfigIni}},
            {MsgDic, {ConfigIni, WordsDic}},
        };
        // Two rows per file: the first attempt is the same in both, and only the way out of it
        // differs.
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
        // Starts at speed 1 so that the click on kuairb below is a real change that the file must
        // show as 3.
        f.writeConfig(ConfigIni, "[cj]\r\nspeed=1\r\n");
        TForm4 *w = f.open();
        w->cjbtnClick();
        QTest::mouseClick(w->kuairb, Qt::LeftButton);
        // With the speed, a keyword and the memo all changed, each of the three files has
        // something new to store. Only then does an unchanged file prove that it was not written.
        answerInput(u"新词"_s);
        QTest::mouseClick(w->Button3, Qt::LeftButton);
        typeAtEnd(w->msgmemo, u"X"_s);

        // Read before the block is set up, because afterwards one of the names belongs to a folder
        // and has no contents to read.
        QMap<QString, QByteArray> old;
        for (const QString &name : {ConfigIni, WordsDic, MsgDic})
            old[name] = f.readConfig(name);
        blockWithFolder(f, blocked);

        BoxSeen box;
        answerMessageBox(&box, answer);
        // A failed save must refuse the close, so false is the right result at this point.
        QVERIFY(!f.close());
        app::clearPendingAnswers();
        QVERIFY(box.shown);
        QCOMPARE(box.name, u"closeErrorBox"_s);
        // The message gives the full path in the platform's own form, so the user can find the
        // file that causes the trouble.
        QCOMPARE(box.text, u"Unable to write to "_s + QDir::toNativeSeparators(QFileInfo(f.configPath(blocked)).absoluteFilePath()));
        QVERIFY(w->isVisible());
        // The obstacle is still there: the failed write must not have removed or replaced it.
        QVERIFY(QFileInfo(f.configPath(blocked)).isDir());
        // Only the start of the settings file, since the other keys and sections follow it.
        const QByteArray saved = "[cj]\r\nspeed=3\r\n";
        for (const QString &name : {ConfigIni, WordsDic, MsgDic}) {
            if (name == blocked)
                continue;
            const QByteArray now = f.readConfig(name);
            // Files before the blocked one hold the new contents already, and files after it still
            // hold the old. The close stops at the first failure and does not take back what it
            // has written.
            if (writtenBefore.contains(name))
                QVERIFY2(now != old[name], qPrintable(name));
            else
                QVERIFY2(now == old[name], qPrintable(name));
        }
        // Lists hidden entries too, so that a temporary file left by the failed write would show.
        // The listing is sorted by name, hence the message file before the keyword file.
        QCOMPARE(QDir(storage::ProgramFolder(f.folder()).configFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{ConfigIni, MsgDic, WordsDic}));

        // Closing again tries again.
        if (discard) {
            BoxSeen again;
            answerMessageBox(&again, u"closeWithoutSaving"_s);
            // Choosing to leave without saving lets the window close although the file still
            // cannot be written.
            QVERIFY(f.close());
            app::clearPendingAnswers();
            QVERIFY(again.shown);
            // The same message shows that the window tried to save again and failed at the same
            // file.
            QCOMPARE(again.text, box.text);
            QVERIFY(QFileInfo(f.configPath(blocked)).isDir());
        } else {
            // Nothing is left under that name, so the second close has to create the file from
            // what the window still holds.
            QVERIFY(QDir(f.configPath(blocked)).removeRecursively());
            BoxSeen none;
            // No box is expected. If one came, this answer would keep the window open and the
            // close below would fail.
            answerMessageBox(&none, u"keepOpen"_s);
            QVERIFY(f.close());
            app::clearPendingAnswers();
            QVERIFY(!none.shown);
            QVERIFY(f.readConfig(ConfigIni).startsWith(saved));
            // The new keyword must be the last line. The leading break makes sure that it stands
            // on a line of its own.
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
        // The targets are relative, so they are resolved from the folder that holds the link. Here
        // the folder exists and only the file is missing, so it can be made.
        QTest::newRow("to nothing") << u"real.ini"_s << true;
        QTest::newRow("into a missing folder") << u"gone/real.ini"_s << false;
        // A link that points at itself can never be resolved, so no write through it can work.
        QTest::newRow("to itself") << ConfigIni << false;
    }

    void closeThroughLink()
    {
        QFETCH(QString, target);
        QFETCH(bool, written);
        WindowFixture f;
        // symlink fails if the name is taken, so whatever file the fixture has there must go
        // first.
        f.removeConfig(ConfigIni);
        const QString link = f.configPath(ConfigIni);
        // Called directly because the relative target has to be stored exactly as given. Zero
        // means success.
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
        TForm4 *w = f.open();
        QTest::mouseClick(w->kuairb, Qt::LeftButton);
        replaceText(w->user, u"neo"_s);

        BoxSeen box;
        answerMessageBox(&box, u"keepOpen"_s);
        // The result is kept so that the pending answer can be cleared before a failed comparison
        // leaves the function.
        const bool closed = f.close();
        app::clearPendingAnswers();
        QCOMPARE(closed, written);
        QCOMPARE(box.shown, !written);
        if (written) {
            // Read under the target's own name and not through the link, which proves that the
            // real file was made.
            QCOMPARE(iniValue(f.readConfig(target), u"ly"_s, u"user"_s), u"neo"_s);
            QCOMPARE(iniValue(f.readConfig(target), u"cj"_s, u"speed"_s), u"3"_s);
        } else {
            QCOMPARE(box.name, u"closeErrorBox"_s);
            // The box names the link, the path that the user knows, and not the place it points
            // to.
            QCOMPARE(box.text, u"Unable to write to "_s + QDir::toNativeSeparators(link));
            QVERIFY(w->isVisible());
            BoxSeen again;
            answerMessageBox(&again, u"closeWithoutSaving"_s);
            QVERIFY(f.close());
            app::clearPendingAnswers();
            QCOMPARE(again.text, box.text);
            // A refused save must not create the missing folder as a side effect.
            QVERIFY(!QFileInfo::exists(f.configPath(u"gone"_s)));
        }
        // Whatever happened, the link must still be a link to the same place and not have been
        // replaced by an ordinary file.
        QCOMPARE(QFile::symLinkTarget(link), QFileInfo(f.configPath(target)).absoluteFilePath());
    }

    // A first-time user without a config folder can still close the window.
    void closeCreatesFolder()
    {
        WindowFixture f;
        BoxSeen start;
        answerMessageBox(&start);
        // Removes the folder itself and not just the files, so the close has to create it before
        // it can write.
        QVERIFY(QDir(storage::ProgramFolder(f.folder()).configFolder()).removeRecursively());
        TForm4 *w = f.open();
        app::clearPendingAnswers();
        QVERIFY(start.shown); // both list files missing
        replaceText(w->user, u"neo"_s);
        QVERIFY(f.close());
        // All three files must appear in the new folder: the settings with the typed name and both
        // lists with their built-in contents.
        QCOMPARE(iniValue(f.readConfig(ConfigIni), u"ly"_s, u"user"_s), u"neo"_s);
        QCOMPARE(f.readConfig(WordsDic), crlf(DesignedKeywords));
        QCOMPARE(f.readConfig(MsgDic), crlf({DesignedMessage}));
    }

    // ---- the memo's limit ----

    void memoLimit_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("change"); // in characters of the memo's text
        // The CR LF that ends the file is not part of the memo's text, so the memo holds exactly
        // 600.
        const QByteArray at600 = QByteArray(600, 'a') + "\r\n";
        const QByteArray at599 = QByteArray(599, 'a') + "\r\n";
        const QByteArray at598 = QByteArray(598, 'a') + "\r\n";
        // 299 letters, a break counted as two and 299 more make 600, though the memo's plain text
        // has only 599 characters.
        const QByteArray twoLinesAt600 = QByteArray(299, 'a') + "\r\n" + QByteArray(299, 'b') + "\r\n";
        QTest::newRow("at 600, a letter") << at600 << int(Qt::Key_B) << 0;
        QTest::newRow("at 600, a line break") << at600 << int(Qt::Key_Return) << 0;
        QTest::newRow("at 600, backspace") << at600 << int(Qt::Key_Backspace) << -1;
        QTest::newRow("at 599, a letter") << at599 << int(Qt::Key_B) << 1;
        // One place is left but a break needs two, so the key does nothing.
        QTest::newRow("at 599, a line break") << at599 << int(Qt::Key_Return) << 0;
        // 598 and a break give exactly 600. The plain text grows by one only, since it holds the
        // break as a single newline.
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
        // Splitting the shown text and joining it with CR LF must give the file again, so a text
        // cut during loading is found before any key is pressed.
        QCOMPARE(crlf(before.split(u'\n')), file); // loaded whole
        QTest::keyClick(w->msgmemo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(w->msgmemo, Qt::Key(key));
        const QString after = w->msgmemo->toPlainText();
        // Compared as a change in length, so the same check serves a refused key, an accepted one
        // and a deletion.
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
        // Builds a file of one line. The added break only ends that line and does not count
        // towards the limit.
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
        // x brings the count to 599, and the break would need two more, so only x stays.
        QTest::newRow("at 598, x and a break pasted")
            << lines(a598) << -1 << 0 << u"x\n"_s << u"pasted"_s << a598 + u"x"_s;
        // Each character that becomes a line break counts two, however it comes (a typed CR is
        // the Return key, in memoLimit); a CR LF is one break.
        const std::pair<const char *, QString> breaks[] = {{"CR LF", u"\r\n"_s},
                                                           {"CR", u"\r"_s},
                                                           {"U+2028", QString(QChar(QChar::LineSeparator))},
                                                           {"U+2029", QString(QChar(QChar::ParagraphSeparator))}};
        // For each kind of break the row at 599 has one place too few and the row at 598 just
        // fits. Counting the break as one would let the first reach 601.
        for (const auto &[name, brk] : breaks) {
            for (const char *how : {"pasted", "typed", "committed"}) {
                // A key carries one character.
                if (how == std::string_view("typed") && brk.size() > 1)
                    continue;
                // A typed CR means the Return key, and memoLimit sends that key itself.
                if (how == std::string_view("typed") && brk == u"\r")
                    continue;
                const QString h = QString::fromLatin1(how);
                QTest::addRow("at 599, %s %s", name, how) << lines(a599) << -1 << 0 << brk << h << a599;
                QTest::addRow("at 598, %s %s", name, how) << lines(a598) << -1 << 0 << brk << h << a598 + u"\n"_s;
                // The rows that follow insert several characters at once, which a single key event
                // is not used for here.
                if (how == std::string_view("typed"))
                    continue;
                // Text after the break, at the very limit: the break takes two, the rest what is left.
                QTest::addRow("at 596, %s and ab %s", name, how)
                    << lines(a596) << -1 << 0 << brk + u"ab"_s << h << a596 + u"\nab"_s;
                // 597, two for the break and one for a make 600, so b is cut off.
                QTest::addRow("at 597, %s and ab %s", name, how)
                    << lines(a597) << -1 << 0 << brk + u"ab"_s << h << a597 + u"\na"_s;
            }
        }
        // An emoji takes two UTF-16 units and only one place is free. It is refused whole, because
        // half of it would be a broken character.
        QTest::newRow("at 599, an emoji pasted") << lines(a599) << -1 << 0 << u"\U0001F600"_s << u"pasted"_s << a599;
        QTest::newRow("at 598, an emoji pasted")
            << lines(a598) << -1 << 0 << u"\U0001F600"_s << u"pasted"_s << a598 + u"\U0001F600"_s;
        // Chinese through an input method: what is committed is cut to the room left; what it
        // still composes is no text yet.
        for (const char *how : {"committed", "pre-edit"}) {
            const QString h = QString::fromLatin1(how);
            // Two places are left, so the first two of the four characters go in and the rest is
            // dropped.
            QTest::addRow("at 598, 你好世界 %s", how) << lines(a598) << -1 << 0 << u"你好世界"_s << h << a598 + u"你好"_s;
            QTest::addRow("at 600, 你好 %s", how) << lines(a598 + u"bb"_s) << -1 << 0 << u"你好"_s << h << a598 + u"bb"_s;
            QTest::addRow("at 596, 你好 %s", how) << lines(a596) << -1 << 0 << u"你好"_s << h << a596 + u"你好"_s;
            // The emoji uses up both free places, so the character after it does not fit.
            QTest::addRow("at 598, an emoji and 好 %s", how)
                << lines(a598) << -1 << 0 << u"\U0001F600好"_s << h << a598 + u"\U0001F600"_s;
            QTest::addRow("at 599, an emoji %s", how) << lines(a599) << -1 << 0 << u"\U0001F600"_s << h << a599;
            // Replacing the selected break frees two places, which again leaves room for two of
            // the four characters.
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
        // Positions match the plain text because a break is one character in both. A start of -1
        // means the end of the text.
        c.setPosition(from < 0 ? int(memo->toPlainText().size()) : from);
        // Keeping the anchor turns the move into a selection. With length 0 it selects nothing and
        // stays a plain cursor.
        c.setPosition(c.position() + length, QTextCursor::KeepAnchor);
        memo->setTextCursor(c);
        const QString before = memo->toPlainText();
        if (how == u"typed") {
            // Sent as the text of an unknown key, because the separators tested here have no key
            // of their own.
            QTest::sendKeyEvent(QTest::Click, memo, Qt::Key_unknown, inserted, Qt::NoModifier);
        } else if (how == u"pasted") {
            // Uses the real clipboard and Ctrl+V, so the limit is tested on the path that a user's
            // paste takes. The clipboard's earlier contents are lost.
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
                // The memo must show the old text without the selection and nothing more. With
                // length 0 nothing is removed and the text must be as before.
                QCOMPARE(memo->toPlainText(), QString(before).remove(c.selectionStart(), length));
                // The composed text lives in the layout of the block, beside the document. It is
                // complete here even where the limit will later cut it.
                QCOMPARE(memo->textCursor().block().layout()->preeditAreaText(), inserted);
            }
            // The event carries no composing text of its own, so it ends the composition and
            // inserts the committed string in one step.
            QInputMethodEvent commit;
            commit.setCommitString(inserted);
            QCoreApplication::sendEvent(memo, &commit);
            // No composed text may be left behind, or it would seem to be part of the message
            // without being saved.
            QCOMPARE(memo->textCursor().block().layout()->preeditAreaText(), QString());
        }
        // The length first: a long text's comparison shows only its start.
        QCOMPARE(memo->toPlainText().size(), after.size());
        QCOMPARE(memo->toPlainText(), after);
        // The plain length is too small by one for each break, so the limit is checked with the
        // memo's own count, in which a break is two.
        QVERIFY(memo->weightedLength() <= 600);
        QVERIFY(f.close());
        // The file gets what was let in and no more, with each break in the memo written as CR LF.
        QCOMPARE(f.readConfig(MsgDic), crlf(after.split(u'\n')));
    }
};

// The moc file included below belongs to this, because the class with Q_OBJECT is defined in a
// source file and not in a header. Without the include its meta-object code would be missing at
// link time.
QUILLMERE_TEST_MAIN(TestWindowStorage)
#include "test_window_storage.moc"
