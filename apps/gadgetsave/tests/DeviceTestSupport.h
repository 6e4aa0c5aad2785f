#pragma once

// What the tests of Gadgetsave's run and window share: a phone made as a folder device, and
// files read and written whole.

#include "tests/support/FolderDevice.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace sorvane::test {

inline QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteFile(const QString& Path, const QByteArray& Data)
{
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Data) == Data.size();
}

constexpr qint64 BaseTime = 1767225600;  // 2026-01-01 00:00:00 UTC
inline const QByteArray NoteText = QByteArray("a note to keep\n").repeated(2000);

// A phone of two storages: Internal (DCIM with a camera folder, Music) and Card.
inline FolderDevice MakePhone(const QString& Root, const QByteArray& Extra = {})
{
    FolderDevice d(
        Root, "[Device]\nFriendlyName=Phone \xC3\x84\nManufacturer=Acme\nDeviceType=3\n" + Extra);
    d.addFile(QStringLiteral("Internal/DCIM/Camera/p1.jpg"), QByteArray(5000, 'j'), BaseTime);
    d.addFile(QStringLiteral("Internal/DCIM/Camera/n1.txt"), NoteText, BaseTime + 60);
    d.addFile(QStringLiteral("Internal/DCIM/top.txt"), "top of the folder", BaseTime + 120);
    d.addFile(QStringLiteral("Internal/Music/s.mp3"), QByteArray(300, 'm'), BaseTime + 180);
    d.addFolder(QStringLiteral("Card/Empty"));
    return d;
}

inline const QString PhoneName = QStringLiteral("Phone \u00c4");

inline qint64 MTime(const QString& Path)
{
    return QFileInfo(Path).lastModified().toSecsSinceEpoch();
}

}  // namespace sorvane::test
