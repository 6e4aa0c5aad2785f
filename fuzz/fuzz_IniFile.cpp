// fuzz-sources: common/IniFileUtils.cpp platform/AtomicFile.cpp platform/FileIo.cpp platform/SystemError.cpp common/SvException.cpp
// fuzz-sources: platform/FileOps.cpp platform/Mounts.cpp
// fuzz-packages:
//
// Arbitrary bytes through the INI reader. Besides not crashing, what is written must read
// back to the same content: parse(write(parse(bytes))) == parse(bytes).

#include "common/IniFileUtils.h"
#include "platform/Translation.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Messages stay untranslated here; the catalogue reader is not part of this target.
QString platform::translate(const char* msgId)
{
    return QString::fromUtf8(msgId);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TMemIniFile ini;
    ini.LoadFromBytes(bytes);

    const QString text = ini.Text();
    TMemIniFile again;
    again.LoadFromBytes(ini.ToBytes());
    if (again.Text() != text)
        abort();

    for (const QString& section : ini.ReadSections()) {
        if (!again.SectionExists(section))
            abort();
        for (const QString& key : ini.ReadSection(section)) {
            const QString value = ini.ReadString(section, key, QString());
            if (again.ReadString(section, key, QStringLiteral("\x01missing")) != value)
                abort();
            qint64 number = 0;
            TryIniTextToInt64(value, number);
            int small = 0;
            TryIniTextToInt(value, small);
            ini.ReadBool(section, key, false);
        }
    }

    // Writing through the checked interface never produces a file that reads differently.
    if (size > 2) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), 2);
        const QString value = QString::fromUtf8(
            reinterpret_cast<const char*>(data) + 2, static_cast<qsizetype>(size) - 2);
        try {
            TMemIniFile w;
            w.WriteString(name, name, value);
            TMemIniFile r;
            r.LoadFromBytes(w.ToBytes());
            // Values lose their outer blanks and control characters, nothing else.
            qsizetype b = 0, e = value.size();
            while (b < e && value[b].unicode() <= 0x20)
                ++b;
            while (e > b && value[e - 1].unicode() <= 0x20)
                --e;
            if (r.ReadString(name, name, QStringLiteral("\x01missing")) != value.mid(b, e - b))
                abort();
        } catch (const EIniFileError&) {
        }
    }
    return 0;
}
