/*
 * Converts bytes between character sets through iconv, with descriptors that are opened for one
 * call and closed when it returns. A conversion pushes the whole input through a fixed buffer,
 * appends each round's bytes to the result and ends with a flush round. The caller gets the
 * complete converted text or nothing.
 */
#include "platform/Iconv.h"

#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

// One conversion descriptor, closed with the object.
class Converter {
public:
    Converter(const QByteArray& to, const QByteArray& from)
        : m_cd(iconv_open(to.constData(), from.constData()))
    {
    }
    ~Converter()
    {
        if (isValid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open reports failure as -1 cast to iconv_t, not as null, so the destructor must test
    // for that value before it closes.
    bool isValid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

}  // namespace

bool iconvKnows(const QByteArray& charset)
{
    if (charset.isEmpty())
        return false;
    return Converter("UTF-8", charset).isValid() && Converter(charset, "UTF-8").isValid();
}

std::optional<QByteArray> iconvConvert(
    const QByteArray& from, const QByteArray& to, const QByteArray& bytes)
{
    if (from.isEmpty() || to.isEmpty())
        return std::nullopt;
    Converter converter(to, from);
    if (!converter.isValid())
        return std::nullopt;

    QByteArray input = bytes;
    // iconv advances this pointer and wants it non-const; data() detaches the copy, so the
    // caller's bytes stay as they are.
    char* in = input.data();
    size_t inLeft = static_cast<size_t>(input.size());
    QByteArray output;
    char buffer[4096];
    // The last round (in == nullptr) writes the shift sequence that stateful sets end with.
    bool flushed = false;
    // For 10000 ASCII bytes going to UTF-8 the rounds write 4096, 4096 and 1808 bytes, then the
    // flush runs.
    while (!flushed) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        size_t result;
        if (inLeft > 0) {
            result = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
        } else {
            result = iconv(converter.get(), nullptr, nullptr, &out, &outLeft);
            flushed = true;
        }
        output.append(buffer, static_cast<qsizetype>(out - buffer));
        if (result == static_cast<size_t>(-1) && errno != E2BIG)
            return std::nullopt;  // EILSEQ or EINVAL: no faithful conversion
        if (result == static_cast<size_t>(-1))
            flushed = false;  // the buffer was full: go on
    }
    return output;
}

}  // namespace platform
