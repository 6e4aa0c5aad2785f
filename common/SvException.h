#pragma once

// The base of the suite's exceptions: the message for the user (already translated where it was
// raised) and the system's error code behind it (an errno, or a code of the raising module's
// own; 0 when there is none). what() gives the message in UTF-8. Every exception class of the
// suite derives from it, so that a caller that only reports may catch this one.

#include <QString>

#include <stdexcept>

class ESvException : public std::runtime_error {
public:
    explicit ESvException(const QString& Message, int SysCode = 0);

    const QString& Message() const { return FMessage; }
    int SysCode() const { return FSysCode; }

private:
    QString FMessage;
    int FSysCode = 0;
};
