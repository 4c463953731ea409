#pragma once

#include "ui_Form2.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>

class QTimer;

// The two texts the tip dialog shows; every notice sets them before asking for the dialog.
inline QString TipTitle;
inline QString TipText;

// The tip dialog: a borderless picture window with a title and a one-line text.
class TForm2 : public QDialog, public Ui::Form2
{
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    // The window the dialog centres itself over. Inside: the dialog is drawn in that window, as
    // its child, while it is open (where the window system places every window itself); the
    // rest of the window takes no input until it closes.
    void setMainWindow(QWidget *mainWindow, bool inside = false)
    {
        m_mainWindow = mainWindow;
        m_inside = inside;
    }

    QTimer *Timer1;

    void Image2Click();
    void Timer1Timer();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void FormShow();
    QPoint centredOverMainWindow() const;
    void openInside();
    void leaveInside();

    QWidget *m_mainWindow = nullptr;
    bool m_inside = false;
    // While open inside the main window: what had the focus there, and the input refused around.
    QPointer<QWidget> m_focusBefore;
    std::unique_ptr<QObject> m_refusal;
};
