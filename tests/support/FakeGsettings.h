#pragma once

// A stand-in gsettings first in PATH for one test: the desktop's colour scheme without a
// desktop. The stand-in is a shell script that answers only the colour-scheme question
// (any other question exits with 9); with an empty body no gsettings is in PATH at all.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace sorvane::test {

class FakeGsettings {
public:
    // Body: the script's answer, as "echo \"'prefer-dark'\"" or "exit 1".
    explicit FakeGsettings(const QByteArray& body) : m_savedPath(qgetenv("PATH"))
    {
        if (!body.isEmpty()) {
            QFile script(m_dir.filePath(QStringLiteral("gsettings")));
            if (script.open(QIODevice::WriteOnly)) {
                script.write("#!/bin/sh\n"
                             "[ \"$*\" = 'get org.gnome.desktop.interface color-scheme' ] "
                             "|| exit 9\n"
                    + body + "\n");
                script.close();
                script.setPermissions(script.permissions() | QFile::ExeOwner);
            }
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()) + (body.isEmpty() ? "" : ":/usr/bin:/bin"));
    }
    ~FakeGsettings() { qputenv("PATH", m_savedPath); }
    FakeGsettings(const FakeGsettings&) = delete;
    FakeGsettings& operator=(const FakeGsettings&) = delete;

    // Answers of the stand-in.
    static QByteArray dark() { return "echo \"'prefer-dark'\""; }
    static QByteArray light() { return "echo \"'default'\""; }

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

}  // namespace sorvane::test
