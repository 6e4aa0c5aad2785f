// fuzz-sources: common/StringUtils.cpp common/ExtSysUtils.cpp common/NumberUtils.cpp common/MathUtils.cpp common/SvException.cpp
// fuzz-sources: platform/Process.cpp platform/SystemError.cpp platform/FileIo.cpp
// fuzz-packages:
//
// Option lines come from scheduled tasks, shortcuts and job files that anyone may have edited.
// The splitter must undo the suite's quoting of any argument list exactly, and the option
// readers must keep to their rule: '/' starts an option only for a word of letters that
// abbreviates a keyword, so that an absolute path stays positional.

#include "common/StringUtils.h"
#include "platform/Process.h"

#include <cstdint>
#include <cstdlib>

namespace platform {
QString translate(const char* msgId)
{
    return QString::fromUtf8(msgId);
}
}  // namespace platform

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The suite's quoting of one argument: the whole text in double quotes, inner ones doubled.
QString Quoted(const QString& argument)
{
    QString inner = argument;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QStringList keywords {QStringLiteral("lang"), QStringLiteral("ini"),
        QStringLiteral("portable"), QStringLiteral("force"), QStringLiteral("restore")};

    const QStringList arguments = platform::splitCommandLine(text);
    QStringList quoted;
    for (const QString& argument : arguments) {
        // Blanks and line breaks outside quotes only separate: no argument is made of nothing
        // but what was unquoted.
        Check(argument.size() <= text.size());
        quoted << Quoted(argument);

        const auto option = OptionText(argument, keywords);
        if (argument.startsWith(QLatin1Char('-'))) {
            Check(option && *option == argument.mid(1));
        } else if (option) {
            Check(argument.startsWith(QLatin1Char('/')) && *option == argument.mid(1));
            const QString word = option->section(QLatin1Char(':'), 0, 0);
            Check(!word.isEmpty());
            bool abbreviates = false;
            for (const QString& keyword : keywords)
                abbreviates = abbreviates || IsAbbrevOf(word, keyword);
            Check(abbreviates);
        }
        if (option) {
            for (const QString& keyword : keywords) {
                QString value = *option;
                if (CutOptionName(value, keyword))
                    Check(option->endsWith(value) && value.size() < option->size());
                else
                    Check(value == *option);
            }
        }
    }
    // Quoted by the suite's rule, the arguments come back whole.
    Check(platform::splitCommandLine(quoted.join(QLatin1Char(' '))) == arguments);
    return 0;
}
