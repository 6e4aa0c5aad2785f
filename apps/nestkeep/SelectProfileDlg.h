#pragma once

// Choosing one of the mail client's profiles: the list dialog, and the choice the main window
// makes with it (one profile is taken with a note, several are offered).
//
// The profile list classes are in MailProfiles.h, which this module includes; the rules of
// the choice (which item starts selected, which name an answer gives) are plain functions.

#include "apps/nestkeep/MailProfiles.h"

#include <QDialog>
#include <QPoint>
#include <QString>

#include <optional>

class QListWidget;
class QPushButton;

// The item shown selected for Name: the one whose display name is Name's display name, else 0.
int ProfileItemIndex(const TProfileList& List, const QString& Name);
// The profile name of item Index; the first profile's for an index out of range.
QString ProfileOfItem(const TProfileList& List, int Index);

class TSelectProfileDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSelectProfileDialog(QWidget* Parent = nullptr);

    // Centred without a position, else at APos moved into the work area. An empty AProfile
    // becomes the list's default first (also when the dialog is cancelled). On OK AProfile is
    // the chosen profile's name and the result true.
    // Refused: lines for the client's profiles that cannot be chosen, listed after the others
    // and disabled.
    bool Execute(const std::optional<QPoint>& APos, TProfileList& List, QString& AProfile,
        const QStringList& Refused = {});

    // The steps of Execute.
    void Prepare(const std::optional<QPoint>& APos, TProfileList& List, QString& AProfile,
        const QStringList& Refused = {});
    QString Chosen() const;

private:
    void lbProfilesDblClick();

    // Each named as its member (setObjectName): tests find them by name.
    QListWidget* lbProfiles;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    TProfileList* FList = nullptr;
};

// The main window's choice: false for an empty list. The candidate is AProfile or, when that
// is empty, the list's default. One profile: the note "Single Thunderbird profile \"%s\"
// found!" at APos and it is taken; several: the dialog, Cancel gives false. The taken profile
// must be listed; AProfile then holds its name as the list spells it. Refused (the lines of
// RefusedProfileLines) are shown below the note or in the dialog.
bool ChooseProfile(TProfileList& List, QString& AProfile, const std::optional<QPoint>& APos,
    const QStringList& Refused = {});
