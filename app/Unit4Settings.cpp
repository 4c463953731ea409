// The window's settings and lists: loaded at create, edited through the controls, written at
// close.
#include "app/Unit4.h"

#include "app/Dialogs.h"
#include "storage/LineFile.h"
#include "storage/PasswordProtection.h"
#include "storage/SpeedCode.h"
#include "storage/StorageError.h"

namespace {

using storage::SpeedCode;

// A speed selects one of three radio buttons.
void checkSpeed(const QString &text, QRadioButton *slow, QRadioButton *normal, QRadioButton *fast)
{
    switch (storage::speedCode(text)) {
    case SpeedCode::Slow:
        return slow->setChecked(true);
    case SpeedCode::Normal:
        return normal->setChecked(true);
    case SpeedCode::Fast:
        return fast->setChecked(true);
    }
}

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Blank: nothing left once spaces and control characters go, so a keyword of only those is
// refused as empty.
bool isBlank(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > u' ')
            return false;
    return true;
}

} // namespace

// ---- settings ----

void TForm4::loadSettings()
{
    const storage::LoadedSettings loaded =
        storage::loadSettings(m_folder.settingsFile(), m_codePage, m_protection);
    const storage::SessionSettings &s = loaded.settings;
    // Controls first, then the values: a control's command, where it runs, sets the same value.
    checkSpeed(s.collectSpeed, manrb, yibanrb, kuairb);
    autosavelist->setChecked(s.autoSaveList == u"1");
    checkSpeed(s.messageSpeed, manrb1, yibanrb1, kuairb1);
    user->setText(s.blogUser);
    pwd->setText(s.blogPassword);
    autosavelog->setChecked(s.autoSaveLog == u"1");
    SessionSettings = s;
    // What the edits hold, which may be less than the file had (an edit's length limit).
    SessionSettings.blogUser = user->text();
    SessionSettings.blogPassword = pwd->text();
    m_unreadablePassword = loaded.unreadablePassword;
}

void TForm4::writeini()
{
    storage::saveSettings(m_folder.settingsFile(), SessionSettings, m_codePage,
                          m_protection, m_unreadablePassword);
}

void TForm4::manrbClick() { SessionSettings.collectSpeed = storage::speedText(SpeedCode::Slow); }
void TForm4::yibanrbClick() { SessionSettings.collectSpeed = storage::speedText(SpeedCode::Normal); }
void TForm4::kuairbClick() { SessionSettings.collectSpeed = storage::speedText(SpeedCode::Fast); }
void TForm4::manrb1Click() { SessionSettings.messageSpeed = storage::speedText(SpeedCode::Slow); }
void TForm4::yibanrb1Click() { SessionSettings.messageSpeed = storage::speedText(SpeedCode::Normal); }
void TForm4::kuairb1Click() { SessionSettings.messageSpeed = storage::speedText(SpeedCode::Fast); }
void TForm4::autosavelistClick() { SessionSettings.autoSaveList = flag(autosavelist->isChecked()); }
void TForm4::autosavelogClick() { SessionSettings.autoSaveLog = flag(autosavelog->isChecked()); }
void TForm4::userChange() { SessionSettings.blogUser = user->text(); }
void TForm4::pwdChange() { SessionSettings.blogPassword = pwd->text(); }

// ---- keyword list and message text ----

void TForm4::loadLists()
{
    // Each file on its own: a missing message file must not leave the designed keywords in the
    // list, or the close would write them over the user's keyword file.
    QStringList failures;
    try {
        msgmemo->setLines(storage::readLineFile(m_folder.messageFile(), m_codePage));
    } catch (const storage::StorageError &e) {
        failures.append(e.message());
    }
    try {
        const QStringList lines = storage::readLineFile(m_folder.keywordFile(), m_codePage);
        gjzlistbox->clear();
        gjzlistbox->addItems(lines);
    } catch (const storage::StorageError &e) {
        failures.append(e.message());
    }
    if (!failures.isEmpty())
        app::showError(this, failures.join(u'\n'));
}

void TForm4::writetxt()
{
    QStringList keywords;
    keywords.reserve(gjzlistbox->count());
    for (int i = 0; i < gjzlistbox->count(); ++i)
        keywords.append(gjzlistbox->item(i)->text());
    storage::writeLineFile(m_folder.keywordFile(), keywords, m_codePage);
    storage::writeLineFile(m_folder.messageFile(), msgmemo->lines(), m_codePage);
}

void TForm4::Button3Click()
{
    const QString typed = app::inputBox(this, QStringLiteral("添加"), QStringLiteral("请输入关键字"), QString());
    if (isBlank(typed)) {
        notice(QStringLiteral("提示"), QStringLiteral("不能添加空关键字！"));
        return;
    }
    for (int i = 0; i < gjzlistbox->count(); ++i) {
        if (gjzlistbox->item(i)->text() == typed) {
            notice(QStringLiteral("提示"), QStringLiteral("不能添加重复关键字"));
            return;
        }
    }
    gjzlistbox->addItem(typed);
}

void TForm4::Button4Click()
{
    // The current item may be unselected (control-click); the selection is what counts.
    const QList<QListWidgetItem *> selected = gjzlistbox->selectedItems();
    if (selected.isEmpty()) {
        notice(QStringLiteral("提示"), QStringLiteral("请选择要删除的项！"));
        return;
    }
    delete gjzlistbox->takeItem(gjzlistbox->row(selected.first()));
    // The view would select the item that takes the deleted one's place: a second press must
    // not delete a keyword the user never chose.
    gjzlistbox->clearSelection();
}
