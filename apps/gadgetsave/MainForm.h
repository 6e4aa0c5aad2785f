#pragma once

#include <QMainWindow>
#include <QString>

// Gadgetsave's main window.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);

    // The title with the short version, and the program file's date.
    QString ProgVersName;
    QString ProgVersDate;
};
