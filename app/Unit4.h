#pragma once

#include "browser/BrowserView.h"
#include "storage/ProgramFolder.h"
#include "storage/Settings.h"
#include "ui_Form4.h"

#include <QMainWindow>
#include <QPoint>
#include <QStringList>
#include <optional>

class AddressListModel;
class QLabel;
class QTimer;
class TForm2;

namespace collector {
class Collector;
}
namespace signin {
class SignIn;
}
namespace storage {
class PasswordProtection;
}

// What the main window is handed: made by main() (or a test), they outlive the window.
struct TForm4Parts
{
    QString programFolder; // with or without a trailing separator
    QString codePage;      // of the list and settings files
    browser::BrowserFactory browsers;
    storage::PasswordProtection &protection;
    TForm2 &tip;
    collector::Collector &collector;
    signin::SignIn &signIn;
    // The window draws its own caption bar and the notices inside itself (app::drawsOwnCaption).
    bool ownCaption = false;
};

// The main window. Its controls come from the form, under their design names.
class TForm4 : public QMainWindow, public Ui::Form4
{
    Q_OBJECT
public:
    explicit TForm4(const TForm4Parts &parts, QWidget *parent = nullptr);
    ~TForm4() override;

    // Where the window's outer frame opens (not centred).
    static constexpr QPoint DesignedPlace{146, 77};

    // The browsers, in the places the form marks for them.
    browser::BrowserView *webad = nullptr;
    browser::BrowserView *web1 = nullptr;
    browser::BrowserView *web2 = nullptr;
    AddressListModel *ListBox1Items;
    QList<QLabel *> StatusPanels;
    QTimer *Timer1; // the collector's paging timer

    // The window's process-wide values; KeywordIndex, PageOffset and SignInState are the
    // collector's and the sign-in's.
    storage::SessionSettings SessionSettings;
    int SectionState = 0;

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
    void web2LoadFailed(const QString &address, browser::BrowserView::LoadFailure why);
    void Button5Click();
    void web1DocumentComplete(const QString &address);
    void web1LoadFailed(const QString &address, browser::BrowserView::LoadFailure why);
    void webadRendererGone();
    void web1RendererGone();

    void allhide();
    void msg();
    void writeini();
    void writetxt();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void finishForm();
    void layStatusPanels(int width);
    void addCaptionBar();
    void keepFixedFrame();
    browser::BrowserView *placeBrowser(QWidget *place, const QString &name);
    void connectControls();
    void connectSubsystems();
    void openSection(int n);
    void loadSettings();
    void loadLists();
    void notice(const QString &title, const QString &text);

    storage::ProgramFolder m_folder;
    QString m_codePage;
    browser::BrowserFactory m_browsers;
    storage::PasswordProtection &m_protection;
    TForm2 &m_tip;
    collector::Collector &m_collector;
    signin::SignIn &m_signIn;
    std::optional<QString> m_unreadablePassword;
    bool m_shown = false;
    QSize m_fixedSize;
    bool m_keepQueued = false;
    bool m_ownCaption;
};
