#pragma once

#include "app/AddressListView.h" // complete, so that ListBox1 converts to its bases wherever the window is used
#include "browser/BrowserView.h"
#include "storage/Settings.h"

#include <QMainWindow>
#include <QStringList>
#include <optional>

class AddressListModel;
class LimitedMemo;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;
class TForm2;

namespace storage {
class PasswordProtection;
}

// What a main window is built from; tests hand it their own folder, browsers and key store.
struct TForm4Options
{
    QString programFolder;                       // with a trailing separator
    browser::BrowserFactory browsers;            // the real engine when empty
    storage::PasswordProtection *protection = nullptr; // the current user's when null
    QString codePage;                            // the system's when empty
    TForm2 *tipDialog = nullptr;                 // the process's Form2 when null
};

// The main window.
class TForm4 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm4(const TForm4Options &options, QWidget *parent = nullptr);
    ~TForm4() override;

    // The folder of the running executable, with a trailing separator.
    static QString executableFolder();

    // Controls, named as in the design.
    browser::BrowserView *webad = nullptr;
    browser::BrowserView *web1 = nullptr;
    browser::BrowserView *web2 = nullptr;
    QWidget *Shape1;
    QFrame *Panel1;
    QLabel *Label1;
    AddressListView *ListBox1; // one column, a row per address
    AddressListModel *ListBox1Items;
    QPushButton *BitBtn5;
    QGroupBox *GroupBox2;
    LimitedMemo *msgmemo;
    QGroupBox *GroupBox1;
    QLabel *Label4;
    QLineEdit *user;
    QLabel *Label5;
    QLineEdit *pwd;
    QPushButton *Button5;
    QPushButton *Button6;
    QLabel *Label2;
    QCheckBox *autosavelog;
    QPushButton *Button8;
    QPushButton *Button7;
    QPlainTextEdit *logmemo;
    QStatusBar *StatusBar1;
    QList<QLabel *> StatusPanels;
    QTimer *Timer1;
    QMenuBar *MainMenu1;

    // Side panel.
    QPushButton *filebtn, *lybtn, *cjbtn, *helpbtn;
    QFrame *filepl, *lypl, *cjpl, *helppl;
    QPushButton *inputspeed, *outputspeed, *SpeedButton1;
    QLabel *Label3;
    QRadioButton *manrb1, *yibanrb1, *kuairb1;
    QPushButton *Button1, *Button2;
    QLabel *cjsdlab;
    QRadioButton *manrb, *yibanrb, *kuairb;
    QLabel *cjgjzlab;
    QCheckBox *autosavelist;
    QListWidget *gjzlistbox;
    QPushButton *Button3, *Button4;
    QPushButton *cjstart, *cjstop;
    QPushButton *helpspeed, *urlspeed, *qqspeed, *bugspeed;
    QFrame *Panel2;

    // Process-wide values.
    storage::SessionSettings SessionSettings;
    int SectionState = 0;
    int KeywordIndex = 0;
    qint64 PageOffset = 0;
    int SignInState = 0;

    QString programFolder() const { return m_folder; }

    // Handlers.
    void FormCreate();
    void FormShow();
    bool FormClose();
    void filebtnClick() { openSection(1); }
    void lybtnClick() { openSection(2); }
    void cjbtnClick() { openSection(3); }
    void helpbtnClick() { openSection(4); }
    void manrbClick();
    void yibanrbClick();
    void kuairbClick();
    void manrb1Click();
    void yibanrb1Click();
    void kuairb1Click();
    void autosavelistClick();
    void autosavelogClick();
    void userChange();
    void pwdChange();
    void Button3Click();
    void Button4Click();
    void cjstartClick();
    void Timer1Timer();
    void web2DocumentComplete(const QString &address);
    void Button5Click();
    void web1DocumentComplete(const QString &address);

    void allhide();
    void msg();
    void writeini();
    void writetxt();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void buildSidePanel();
    void buildMenu();
    void openSection(int n);
    void loadSettings();
    void loadLists();
    void notice(const QString &title, const QString &text);

    QString m_folder;
    QString m_codePage;
    storage::PasswordProtection *m_protection;
    TForm2 *m_tip;
    browser::BrowserFactory m_browsers;
    std::optional<QString> m_unreadablePassword;
    // The message file's lines as read; written back as they were while the memo is unedited.
    std::optional<QStringList> m_loadedMessage;
    bool m_shown = false;
};

inline TForm4 *Form4 = nullptr;
