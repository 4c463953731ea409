/*
 * Sets the window's controls, closes it and opens it again on the same folder, comparing four
 * places that have to agree: the control, SessionSettings, config.ini and the control of the next
 * window. Tables give the starting config.ini, and the tests then change controls by pointer, key
 * or accessibility action, or leave them alone. Speeds are the codes "1" to "3" and the auto-save
 * boxes "1" or "0", kept as text throughout. The password is the exception to plain comparison:
 * the file holds a protected form, so it is read back through the fixture's protection first.
 */
#include "support/TestMain.h"
#include "support/WindowStorage.h"

#include "storage/PasswordProtection.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include <string_view>

using namespace Qt::Literals::StringLiterals;

// The settings as the window edits them: the controls, the session, config.ini, and a new start
// on the same folder.
namespace {

// Another user's key under the same store letter: what it protects, the window cannot read.
class ForeignKeyStore : public storage::KeyStore
{
public:
    // The letter matches the fixture's own store, so only the key differs and reading fails at the
    // key, not for want of a matching store.
    char tag() const override { return 'm'; }
    bool available() override { return true; }
    // Both calls give the same 32 bytes, so the result does not depend on which of them protect()
    // uses.
    std::optional<QByteArray> existingKey() override { return QByteArray(32, '\x33'); }
    std::optional<QByteArray> obtainKey() override { return QByteArray(32, '\x33'); }
};

// Gives the text config.ini would hold had the other user saved the password. The list of stores
// holds unique_ptr and cannot be copied, so it is moved into the protection.
QString foreignProtected(const QString &password)
{
    std::vector<std::unique_ptr<storage::KeyStore>> stores;
    stores.push_back(std::make_unique<ForeignKeyStore>());
    return storage::PasswordProtection(std::move(stores)).protect(password);
}

// Turns a speed code into its radio button: "1" gives index 0 and "3" gives index 2. Text that is
// no number converts to 0 and so to index -1, which gives null like any other code outside the
// three.
QRadioButton *speedButton(TForm4 *w, bool collect, const QString &code)
{
    QRadioButton *collectButtons[] = {w->manrb, w->yibanrb, w->kuairb};
    QRadioButton *messageButtons[] = {w->manrb1, w->yibanrb1, w->kuairb1};
    const int i = code.toInt() - 1;
    if (i < 0 || i > 2)
        return nullptr;
    return collect ? collectButtons[i] : messageButtons[i];
}

// Exactly the button of code is checked in its group.
bool speedShown(TForm4 *w, bool collect, const QString &code)
{
    // An unknown code gives a null button, which no real one equals: a checked button then fails
    // the loop, and with none checked the last line still returns false.
    QRadioButton *want = speedButton(w, collect, code);
    for (const QString &c : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
        QRadioButton *b = speedButton(w, collect, c);
        if (b->isChecked() != (b == want))
            return false;
    }
    return want != nullptr;
}

} // namespace

// Each test function builds its own WindowFixture and may open it twice. The second open() gives a
// new window on the same folder, so pointers into the first one are not used after its close.
class TestWindowSettings : public QObject
{
    Q_OBJECT
    StrayBoxWatch m_boxes;

private Q_SLOTS:
    void cleanup() { m_boxes.verifyNoneLeft(); }

    void controlsRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("ini");    // empty: no file
        QTest::addColumn<QStringList>("start"); // collect, message, list, log as loaded
        QTest::addColumn<QString>("collectClick");
        QTest::addColumn<QString>("messageClick");
        QTest::addColumn<QString>("typedUser");
        QTest::addColumn<QString>("typedPwd");

        // In each row the clicked speeds differ from the loaded ones, so a click that did nothing
        // would be noticed. Here the start is 2 and 2, and the clicks are 1 and 3.
        QTest::newRow("from defaults") << QByteArray() << QStringList{u"2"_s, u"2"_s, u"1"_s, u"1"_s}
                                       << u"1"_s << u"3"_s << u"艾丽斯 al"_s << u"p@ss 词"_s;
        QTest::newRow("from slow, boxes off")
            << QByteArray("[cj]\r\nspeed=1\r\nautosavelist=0\r\n[ly]\r\nspeed=1\r\nuser=bob\r\npwd=old\r\n"
                          "[log]\r\nautosavelog=0\r\n")
            << QStringList{u"1"_s, u"1"_s, u"0"_s, u"0"_s} << u"3"_s << u"2"_s << u"carol"_s << u"n3w"_s;
        // Leading and trailing spaces in the user name and a password of a single space have to
        // survive the file, so nothing on the way may trim them.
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
        // A click flips a box, so the expected value is the opposite of the loaded one: "1"
        // becomes "0" and "0" becomes "1".
        const auto other = [](const QString &f) { return f == u"1" ? u"0"_s : u"1"_s; };
        const QString list = other(start[2]);
        const QString log = other(start[3]);

        WindowFixture f;
        if (!ini.isEmpty())
            f.writeConfig(ConfigIni, ini);
        // Without a config.ini the window starts from its defaults. The two speeds are checked
        // before the clicks, to be sure the changes start where the row says.
        TForm4 *w = f.open();
        QCOMPARE(w->SessionSettings.collectSpeed, start[0]);
        QCOMPARE(w->SessionSettings.messageSpeed, start[1]);

        // Each group's page is brought up before its controls are clicked, so the clicks land on
        // visible buttons as a user's would.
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
        answerInput(u"新词"_s);
        QTest::mouseClick(w->Button3, Qt::LeftButton);
        // Row 1 of the designed keywords, as no words.dic was written. The new keyword stands at
        // the end and is not touched by the deletion.
        clickItem(w->gjzlistbox, 1);
        // A notice here would mean that the selection was lost. Answering it lets the click
        // return, so the next check fails cleanly and the test does not hang on an open box.
        Notice unexpected;
        answerNextNotice(&unexpected);
        QTest::mouseClick(w->Button4, Qt::LeftButton);
        QVERIFY(!unexpected.shown);
        app::clearPendingAnswers();
        typeAtEnd(w->msgmemo, u"再见"_s);
        QTest::keyClick(w->msgmemo, Qt::Key_Return);
        typeText(w->msgmemo, u"second"_s);

        // The values follow the order of the struct's members: both speeds, both boxes, then user
        // and password.
        const storage::SessionSettings want{collectClick, messageClick, list, log, typedUser, typedPwd};
        // Runs before the close and again in the new window. QCOMPARE only returns from the lambda
        // it stands in, so the caller has to ask for itself whether the test has failed.
        const auto check = [&](TForm4 *win) {
            QCOMPARE(win->SessionSettings.collectSpeed, want.collectSpeed);
            QCOMPARE(win->SessionSettings.messageSpeed, want.messageSpeed);
            QCOMPARE(win->SessionSettings.autoSaveList, want.autoSaveList);
            QCOMPARE(win->SessionSettings.autoSaveLog, want.autoSaveLog);
            QCOMPARE(win->SessionSettings.blogUser, want.blogUser);
            QCOMPARE(win->SessionSettings.blogPassword, want.blogPassword);
        };
        check(w);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(f.close());
        const QByteArray file = f.readConfig(ConfigIni);
        // The search is for the whole line, not just the password: one row's password is a single
        // space, which could turn up anywhere in the file.
        QVERIFY(!file.contains((u"pwd="_s + typedPwd + u"\r\n"_s).toUtf8()));
        QCOMPARE(iniValue(file, u"cj"_s, u"speed"_s), collectClick);
        QCOMPARE(iniValue(file, u"cj"_s, u"autosavelist"_s), list);
        QCOMPARE(iniValue(file, u"ly"_s, u"speed"_s), messageClick);
        QCOMPARE(iniValue(file, u"log"_s, u"autosavelog"_s), log);
        QCOMPARE(iniValue(file, u"ly"_s, u"user"_s), typedUser);
        // A missing pwd entry becomes an empty string here and then fails the check for the
        // protected form, with the stored text printed.
        const QString stored = iniValue(file, u"ly"_s, u"pwd"_s).value_or(QString());
        QVERIFY2(storage::PasswordProtection::isProtectedForm(stored), qPrintable(stored));
        QCOMPARE(f.protection().unprotect(stored), typedPwd);
        // The designed keywords without the deleted one, and the new one last. With no words.dic
        // at the start, this also shows that the close creates the file.
        QCOMPARE(f.readConfig(WordsDic), crlf({u"忐忑"_s, u"快乐大本营"_s, u"天天"_s, u"我爱你"_s, u"今天"_s, u"新词"_s}));
        QCOMPARE(f.readConfig(MsgDic), crlf({DesignedMessage + u"再见"_s, u"second"_s}));

        w = f.open();
        check(w);
        // The new window has only the files to go by, so from here on the controls show what was
        // stored and not what was clicked.
        QVERIFY(speedShown(w, true, collectClick));
        QVERIFY(speedShown(w, false, messageClick));
        QCOMPARE(w->autosavelist->isChecked(), list == u"1");
        QCOMPARE(w->autosavelog->isChecked(), log == u"1");
        QCOMPARE(w->user->text(), typedUser);
        QCOMPARE(w->pwd->text(), typedPwd);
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
        // Each way reaches the control differently: by mouse event, by key on the focused control,
        // by moving from a neighbour, or by no input event at all. A handler tied to just one of
        // them would leave the session behind the display.
        const char *ways[] = {"pointer", "Space", "arrow", "accessible toggle"};
        // Each radio starts beside the checked one, so that an arrow reaches it.
        const struct
        {
            // The start is the code of a neighbouring button: "manrb" begins with speed 2, so the
            // middle button is checked and one arrow press away.
            const char *name, *section, *start, *code;
        } radios[] = {{"manrb", "cj", "2", "1"}, {"yibanrb", "cj", "3", "2"}, {"kuairb", "cj", "2", "3"}, {"manrb1", "ly", "2", "1"}, {"yibanrb1", "ly", "3", "2"}, {"kuairb1", "ly", "2", "3"}};
        for (const auto &r : radios)
            for (const char *way : ways)
                QTest::addRow("%s, %s", r.name, way)
                    << QString::fromLatin1(r.name) << QString::fromLatin1(way)
                    << QByteArray("[") + r.section + "]\r\nspeed=" + r.start + "\r\n"
                    << QString::fromLatin1(r.code);
        // A box's object name is also its key in config.ini, so one string finds the control,
        // builds the file and reads the result.
        const struct
        {
            const char *name, *section;
        } boxes[] = {{"autosavelist", "cj"}, {"autosavelog", "log"}};
        for (const auto &b : boxes)
            for (const char *way : ways) {
                // Arrows move the choice between the radios of a group; a check box has no such
                // neighbour to come from.
                if (way == std::string_view("arrow"))
                    continue;
                // Both directions are needed, since a box that is only ever switched on would not
                // show whether switching off is kept: from "1" the expected value is "0".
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
        // The kind of control is read from its name: the six radios contain "rb", those for
        // messages end in 1, and the log box is the one name tested outright.
        const bool radio = control.contains(u"rb");
        const bool message = control.endsWith(u'1') || control == u"autosavelog";
        const bool on = value == u"1"; // a box, once set

        WindowFixture f;
        f.writeConfig(ConfigIni, ini);
        TForm4 *w = f.open();
        // Key presses and focus depend on an active window; without the wait the focus check after
        // the arrow could fail for reasons that have nothing to do with the window's code.
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto *button = w->findChild<QAbstractButton *>(control);
        QVERIFY(button);
        // The log box is visible without choosing a page first. The other controls need their own
        // page, and isVisible() below confirms that it came up.
        if (control != u"autosavelog")
            (message ? w->lybtn : w->cjbtn)->click();
        QVERIFY(button->isVisible());
        const bool before = button->isChecked();
        // The control must not already be in the state the row asks for, or the action would prove
        // nothing. A radio starts unchecked and a box starts opposite to its target.
        QVERIFY(radio ? !before : before != on);

        if (way == u"pointer") {
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (way == u"Space") {
            // Focus alone does not check the button; the Space key does.
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
        } else if (way == u"arrow") {
            // From the checked neighbour, the arrow toward this one.
            const QList<QAbstractButton *> row = button->parentWidget()->findChildren<QAbstractButton *>();
            // The parent may hold other kinds of buttons, so only a checked radio counts as the
            // starting point.
            QAbstractButton *from = nullptr;
            for (QAbstractButton *b : row)
                if (b->isChecked() && qobject_cast<QRadioButton *>(b))
                    from = b;
            QVERIFY(from);
            from->setFocus(Qt::TabFocusReason);
            // The key follows the positions on screen: a target further right needs Right,
            // otherwise Left. The arrow moves the focus along with the choice, which the next line
            // checks.
            QTest::keyClick(from, from->x() < button->x() ? Qt::Key_Right : Qt::Key_Left);
            QVERIFY(button->hasFocus());
        } else {
            // Goes through the accessibility interface as a screen reader would, without a mouse
            // or key event. The action has to be offered by name before it is carried out.
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
            QVERIFY(iface && iface->actionInterface());
            QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
            iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        }
        // A radio ends up checked whatever its code, so "on" matters for the boxes alone.
        QCOMPARE(button->isChecked(), radio || on);

        // A reference into the living window, read before the close. For a box the expected value
        // comes from the button itself, so the session is compared with what the user sees.
        const storage::SessionSettings &s = w->SessionSettings;
        const QString shown = radio ? value : (button->isChecked() ? u"1"_s : u"0"_s);
        const QString *kept = control == u"autosavelist"  ? &s.autoSaveList
                              : control == u"autosavelog" ? &s.autoSaveLog
                              : message                   ? &s.messageSpeed
                                                          : &s.collectSpeed;
        QCOMPARE(*kept, shown);
        // The collector pages at the pace the window shows: 6, 4 or 3 seconds.
        if (radio && !message) {
            QTest::mouseClick(w->cjstart, Qt::LeftButton);
            // The code less one is the index, in milliseconds: "1" gives 6000 and "3" gives 3000.
            // The interval is read after the start button is clicked, so the start has to take up
            // the newly set speed.
            const int paces[] = {6000, 4000, 3000};
            QCOMPARE(w->Timer1->interval(), paces[value.toInt() - 1]);
        }

        QVERIFY(f.close());
        const QByteArray file = f.readConfig(ConfigIni);
        const QString section = control == u"autosavelog" ? u"log"_s : message ? u"ly"_s
                                                                               : u"cj"_s;
        // All speeds share the key "speed" and differ by section, while a box is stored under its
        // own name.
        QCOMPARE(iniValue(file, section, radio ? u"speed"_s : control), shown);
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
        // Fills in what most rows share: a file that exists, the default user name and no
        // password. The row without a file is added by hand, since this always sets "write" to
        // true.
        const auto row = [](const char *name, const QByteArray &ini, const QStringList &codes,
                            const QString &user = u"username"_s, const QString &pwd = QString()) {
            QTest::newRow(name) << true << ini << codes << user << pwd;
        };
        const QStringList defaults{u"2"_s, u"2"_s, u"1"_s, u"1"_s};
        QTest::newRow("no file") << false << QByteArray() << defaults << u"username"_s << QString();
        row("empty file", "", defaults);
        row("other sections only", "[x]\r\nspeed=1\r\n", defaults);
        row("cj speed 1", "[cj]\r\nspeed=1\r\n", {u"1"_s, u"2"_s, u"1"_s, u"1"_s});
        row("cj speed 2", "[cj]\r\nspeed=2\r\n", defaults);
        row("cj speed 3", "[cj]\r\nspeed=3\r\n", {u"3"_s, u"2"_s, u"1"_s, u"1"_s});
        // A missing speed gives 2, but a value that is present and neither 1 nor 2 gives 3. Values
        // are compared as text, so "01" and an empty value also end at 3.
        row("cj speed 7", "[cj]\r\nspeed=7\r\n", {u"3"_s, u"2"_s, u"1"_s, u"1"_s});
        row("cj speed empty", "[cj]\r\nspeed=\r\n", {u"3"_s, u"2"_s, u"1"_s, u"1"_s});
        row("cj speed 01", "[cj]\r\nspeed=01\r\n", {u"3"_s, u"2"_s, u"1"_s, u"1"_s});
        row("names in capitals", "[CJ]\r\nSPEED=1\r\n", {u"1"_s, u"2"_s, u"1"_s, u"1"_s});
        row("ly speed 1", "[ly]\r\nspeed=1\r\n", {u"2"_s, u"1"_s, u"1"_s, u"1"_s});
        row("ly speed 7", "[ly]\r\nspeed=7\r\n", {u"2"_s, u"3"_s, u"1"_s, u"1"_s});
        row("autosavelist 0", "[cj]\r\nautosavelist=0\r\n", {u"2"_s, u"2"_s, u"0"_s, u"1"_s});
        // A missing key leaves the box on, while "yes", "true" and an empty value switch it off:
        // being present, they count only if they are "1".
        row("autosavelist yes", "[cj]\r\nautosavelist=yes\r\n", {u"2"_s, u"2"_s, u"0"_s, u"1"_s});
        row("autosavelist true", "[cj]\r\nautosavelist=true\r\n", {u"2"_s, u"2"_s, u"0"_s, u"1"_s});
        row("autosavelist empty", "[cj]\r\nautosavelist=\r\n", {u"2"_s, u"2"_s, u"0"_s, u"1"_s});
        row("autosavelog 0", "[log]\r\nautosavelog=0\r\n", {u"2"_s, u"2"_s, u"1"_s, u"0"_s});
        row("autosavelog 1", "[log]\r\nautosavelog=1\r\n", defaults);
        row("user and plain password", "[ly]\r\nuser=bob\r\npwd=legacy\r\n", defaults, u"bob"_s, u"legacy"_s);
        // An entry that is present but empty is kept as an empty name; the default "username" is
        // for a missing entry only.
        row("user empty", "[ly]\r\nuser=\r\n", defaults, QString());
        // The quotes guard the outer spaces and are not part of the value themselves.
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
        // Both groups are checked on their own, since the two speeds share a key name and a
        // mixed-up section would set the wrong group.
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
        // Compared with the edit and not with the table: for the overlong name the session must
        // hold the 32767 characters shown, not the 40000 in the file.
        QCOMPARE(s.blogUser, w->user->text());
        QCOMPARE(s.blogPassword, w->pwd->text());

        QVERIFY(f.close());
        const QByteArray file = f.readConfig(ConfigIni);
        // The close writes the value as understood, not as found: a speed of 7 comes back as 3,
        // and autosavelist=yes as 0.
        QCOMPARE(iniValue(file, u"cj"_s, u"speed"_s), codes[0]);
        QCOMPARE(iniValue(file, u"cj"_s, u"autosavelist"_s), codes[2]);
        QCOMPARE(iniValue(file, u"ly"_s, u"speed"_s), codes[1]);
        QCOMPARE(iniValue(file, u"log"_s, u"autosavelog"_s), codes[3]);
        QCOMPARE(iniValue(file, u"ly"_s, u"user"_s), user);
        const std::optional<QString> stored = iniValue(file, u"ly"_s, u"pwd"_s);
        QVERIFY(stored.has_value());
        // An empty password is stored as an empty entry, not in protected form, but the entry has
        // to be there. Any other is stored protected, and its plain text must be gone from the
        // whole file, the old line included.
        if (pwd.isEmpty()) {
            QCOMPARE(*stored, QString());
        } else {
            QVERIFY(storage::PasswordProtection::isProtectedForm(*stored));
            QCOMPARE(f.protection().unprotect(*stored), pwd);
            QVERIFY(!file.contains(pwd.toUtf8()));
        }
        // Sections the window does not know stay in the file.
        if (ini.contains("[x]"))
            QVERIFY(file.startsWith("[x]\r\nspeed=1\r\n"));
    }

    void unreadablePassword_data()
    {
        // An empty text in the first two columns means that the edit is not touched, not that it
        // is emptied. That difference decides whether the old password is kept.
        QTest::addColumn<QString>("typedUser");
        QTest::addColumn<QString>("typedPwd");
        QTest::addColumn<bool>("kept");
        QTest::newRow("left alone") << QString() << QString() << true;
        // Saving a changed user name rewrites the same section, and the unreadable password beside
        // it still has to come through.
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
        f.writeConfig(ConfigIni, "[ly]\r\nuser=bob\r\npwd=" + foreign.toLatin1() + "\r\n");
        TForm4 *w = f.open();
        // Edit and session are empty although the file has an entry, so the close cannot tell from
        // the empty value alone that something must be kept.
        QCOMPARE(w->pwd->text(), QString());
        QCOMPARE(w->SessionSettings.blogPassword, QString());
        QCOMPARE(w->user->text(), u"bob"_s);
        if (!typedUser.isEmpty())
            replaceText(w->user, typedUser);
        if (!typedPwd.isEmpty())
            replaceText(w->pwd, typedPwd);

        QVERIFY(f.close());
        const QByteArray file = f.readConfig(ConfigIni);
        const QString stored = iniValue(file, u"ly"_s, u"pwd"_s).value_or(QString());
        QCOMPARE(iniValue(file, u"ly"_s, u"user"_s), typedUser.isEmpty() ? u"bob"_s : typedUser);
        if (kept) {
            // The stored text has to match character for character, as the key that could protect
            // it anew is not this user's.
            QCOMPARE(stored, foreign);
        } else {
            // A newly typed password replaces the foreign entry and is protected with this user's
            // key, so it can be read back here.
            QVERIFY(stored != foreign);
            QCOMPARE(f.protection().unprotect(stored), typedPwd);
            QVERIFY(!file.contains(typedPwd.toUtf8()));
        }
    }
};

QUILLMERE_TEST_MAIN(TestWindowSettings)
#include "test_window_settings.moc"
