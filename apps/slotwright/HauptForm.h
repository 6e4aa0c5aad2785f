#pragma once

#include <QMainWindow>
#include <QString>

// Slotwright's main window.
class THauptForm : public QMainWindow {
    Q_OBJECT
public:
    explicit THauptForm(QWidget* parent = nullptr);

    // The title with the short version, and the program file's date.
    QString ProgVersName;
    QString ProgVersDate;
};
