#pragma once

// A stand-in for an outside tool, first in PATH for one test: a shell script of the tool's
// name that notes each call's arguments (one line, joined by blanks) in a record file and then
// runs the body it was given. Only the fake's folder, /usr/bin and /bin are in PATH meanwhile;
// with an empty body the tool is missing altogether.

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace sorvane::test {

class FakeTool {
public:
    FakeTool(const QString& name, const QByteArray& body) : m_savedPath(qgetenv("PATH"))
    {
        if (!body.isEmpty())
            addTool(name, body);
        qputenv("PATH", QFile::encodeName(m_dir.path()) + (body.isEmpty() ? "" : ":/usr/bin:/bin"));
    }

    // A second tool beside the first, in front of the machine's own of that name; its calls
    // go to the same record.
    void addTool(const QString& name, const QByteArray& body)
    {
        QFile script(m_dir.filePath(name));
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(recordFile())
                + "'\n" + body + "\n");
            script.close();
            script.setPermissions(script.permissions() | QFile::ExeOwner);
        }
    }
    ~FakeTool() { qputenv("PATH", m_savedPath); }
    FakeTool(const FakeTool&) = delete;
    FakeTool& operator=(const FakeTool&) = delete;

    // The calls so far, oldest first.
    QStringList calls() const
    {
        QFile record(recordFile());
        if (!record.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'));
        lines.removeAll(QString());
        return lines;
    }

private:
    QString recordFile() const { return m_dir.filePath(QStringLiteral(".calls")); }

    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

}  // namespace sorvane::test
