#pragma once

// An archive whose entry names are kept only in an AES-encrypted name field (general-purpose
// flag 0x100, extra field 0x9909; the stored names are placeholders). Only the suite's own
// backup writer makes such archives, no outside tool does, so tests build them here from the
// suite's single-entry zips. The single-entry writer lives in the engine, which this folder
// does not see: the caller hands it in.
//
//     const QByteArray zip = EncryptedNamesZip(files, "secret", 1, false,
//         [](const QString& Name, const QByteArray& Data, TEncryption& Crypt) { ... });

#include "common/AesLib.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtEndian>

#include <functional>

namespace sorvane::test {

// The bytes of a single-entry zip holding Data under the stored name Name, encrypted by Crypt;
// empty when it could not be written.
using TSingleEntryZipWriter =
    std::function<QByteArray(const QString& Name, const QByteArray& Data, TEncryption& Crypt)>;

namespace encnames {

inline QByteArray Le16(quint16 V)
{
    QByteArray b(2, '\0');
    qToLittleEndian(V, b.data());
    return b;
}

inline QByteArray Le32(quint32 V)
{
    QByteArray b(4, '\0');
    qToLittleEndian(V, b.data());
    return b;
}

}  // namespace encnames

// Files (name, data) as one archive keyed with Password in KeyMode. BadFirst: the first name
// field is keyed with another password. Empty when a part could not be written.
inline QByteArray EncryptedNamesZip(const QList<QPair<QString, QByteArray>>& Files,
    const QByteArray& Password, int KeyMode, bool BadFirst, const TSingleEntryZipWriter& Write)
{
    using encnames::Le16;
    using encnames::Le32;
    QByteArray out;
    QByteArray central;
    int index = 0;
    for (const auto& file : Files) {
        TEncryption crypt(Password, KeyMode, 0x10000);
        const QByteArray bytes = Write(QStringLiteral("entry%1").arg(index), file.second, crypt);
        if (bytes.size() < 22)
            return {};
        const quint32 cdOffset = qFromLittleEndian<quint32>(bytes.constData() + bytes.size() - 6);
        QByteArray local = bytes.left(cdOffset);
        QByteArray header = bytes.mid(cdOffset, bytes.size() - 22 - cdOffset);
        qToLittleEndian<quint16>(
            qFromLittleEndian<quint16>(local.constData() + 6) | 0x100, local.data() + 6);
        qToLittleEndian<quint16>(
            qFromLittleEndian<quint16>(header.constData() + 8) | 0x100, header.data() + 8);
        qToLittleEndian<quint32>(quint32(out.size()), header.data() + 42);
        const QByteArray nameBytes = file.first.toUtf8();
        QBuffer plain;
        plain.setData(Le16(quint16(nameBytes.size())) + nameBytes);
        plain.open(QIODevice::ReadOnly);
        QBuffer sealed;
        sealed.open(QIODevice::WriteOnly);
        TEncryption nameCrypt(
            BadFirst && index == 0 ? QByteArray("not the password") : Password, KeyMode, 0x1000);
        if (nameCrypt.EncryptStreamEx(plain, sealed, false) != orOk)
            return {};
        const QByteArray field = Le16(0x9909) + Le16(quint16(sealed.data().size())) + sealed.data();
        qToLittleEndian<quint16>(
            quint16(qFromLittleEndian<quint16>(header.constData() + 30) + field.size()),
            header.data() + 30);
        // The central header's name is UTF-8 flagged so that the decrypted one reads as such.
        qToLittleEndian<quint16>(
            qFromLittleEndian<quint16>(header.constData() + 8) | 0x800, header.data() + 8);
        out += local;
        central += header + field;
        ++index;
    }
    const quint32 cdOffset = quint32(out.size());
    const quint16 count = quint16(Files.size());
    return out + central + Le32(0x06054B50) + Le16(0) + Le16(0) + Le16(count) + Le16(count)
        + Le32(quint32(central.size())) + Le32(cdOffset) + Le16(0);
}

}  // namespace sorvane::test
