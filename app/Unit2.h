#pragma once

#include "ui_Form2.h"

#include <QDialog>
#include <QString>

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

    // The window the dialog centres itself over.
    void setMainWindow(QWidget *mainWindow) { m_mainWindow = mainWindow; }

    QTimer *Timer1;

    void Image2Click();
    void Timer1Timer();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    QPoint centredOverMainWindow() const;

    QWidget *m_mainWindow = nullptr;
};
