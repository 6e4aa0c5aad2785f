#pragma once

// A stand-in gsettings first in PATH for one test: the desktop's colour scheme without a
// desktop. The stand-in answers only the colour-scheme question (any other question exits
// with 9); with an empty body no gsettings is in PATH at all.

#include "tests/support/FakeTool.h"

namespace sorvane::test {

class FakeGsettings {
public:
    // Body: the script's answer, as "echo \"'prefer-dark'\"" or "exit 1".
    explicit FakeGsettings(const QByteArray& body)
        : m_tool(QStringLiteral("gsettings"),
            body.isEmpty() ? body
                           : "[ \"$*\" = 'get org.gnome.desktop.interface color-scheme' ] "
                             "|| exit 9\n"
                    + body)
    {
    }

    // Answers of the stand-in.
    static QByteArray dark() { return "echo \"'prefer-dark'\""; }
    static QByteArray light() { return "echo \"'default'\""; }

private:
    FakeTool m_tool;
};

}  // namespace sorvane::test
