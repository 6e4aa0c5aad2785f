// The MIME writer of the mail sender: headers, text parts and attachments, with files encoded
// while they are written.

#include "platform/FileIo.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"
#include "schedule/mMailer10.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringConverter>

#include <cstring>

namespace {

constexpr int MaxLineLength = 998;  // without CR LF
// A line of 57 bytes becomes 76 base64 characters. The block of 933,888 bytes is a multiple of 57,
// so blocks encoded one after the other join without padding or a short line between them; only
// the last block of a file may be shorter.
constexpr qint64 FileBlock = 57 * 16384;  // whole base64 lines per block

QString Mt(const char* Text)
{
    return TrD(QStringLiteral("sorvmail"), Text);
}

// An empty text passes. Tab and DEL do not, so such a text takes the encoded form in the callers.
bool IsPrintableAscii(const QString& Text)
{
    for (QChar C : Text)
        if (C.unicode() < 0x20 || C.unicode() > 0x7E)
            return false;
    return true;
}

QByteArray RandomHex(int Bytes)
{
    QByteArray Raw(Bytes, Qt::Uninitialized);
    // The generator fills whole 32-bit words, so Bytes has to be a multiple of 4; a remainder
    // would stay uninitialised. 12 bytes give 24 hex digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(Raw.data()), Bytes / 4);
    return Raw.toHex();
}

// Text as the lines of a part: every line break becomes CR LF, and the text ends with one.
QByteArray PartLines(const QStringList& Lines, QStringConverter::Encoding Encoding)
{
    QString Joined;
    for (const QString& Line : Lines) {
        QString L = Line;
        // CR LF has to go before the lone CR, or each CR LF would turn into two line breaks. A
        // break inside a list entry starts a line of its own.
        L.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        L.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        Joined += L;
        Joined += QLatin1Char('\n');
    }
    QStringEncoder Encoder(Encoding);
    QByteArray Bytes = Encoder.encode(Joined);
    // By now LF is the only line break left, and its byte does not occur inside a multi-byte UTF-8
    // character, so the replacement is correct on encoded bytes too.
    Bytes.replace("\n", "\r\n");
    return Bytes;
}

// Latin-1 equals the first 256 code points, so one comparison per unit is enough; surrogate halves
// lie above it and fail as well.
bool FitsLatin1(const QStringList& Lines)
{
    for (const QString& Line : Lines)
        for (QChar C : Line)
            if (C.unicode() > 0xFF)
                return false;
    return true;
}

// What decides the transfer encoding of a text. LongestLine counts bytes without CR and LF, and
// BareLf tells how many bytes the text grows when those breaks become CR LF.
struct TLineFacts {
    bool EightBit = false;
    bool Nul = false;
    bool BareCr = false;
    int LongestLine = 0;
    qint64 BareLf = 0;  // LF without CR before it
};

// Facts of Bytes read in pieces; Prev carries the state between pieces.
class TLineScanner {
public:
    void Scan(const char* Data, qint64 Size)
    {
        for (qint64 I = 0; I < Size; ++I) {
            const unsigned char C = static_cast<unsigned char>(Data[I]);
            // A CR can be judged only by the byte after it, which may come with the next piece, so
            // the verdict is put off by one byte.
            if (FPrevCr && C != '\n')
                Facts.BareCr = true;
            if (C == '\n') {
                if (!FPrevCr)
                    ++Facts.BareLf;
                FLine = 0;
            } else if (C != '\r') {
                if (++FLine > Facts.LongestLine)
                    Facts.LongestLine = FLine;
                if (C == 0)
                    Facts.Nul = true;
                else if (C >= 0x80)
                    Facts.EightBit = true;
            }
            FPrevCr = C == '\r';
        }
    }
    // Call this once after the last Scan: a CR at the very end has no byte after it and would
    // otherwise go unnoticed.
    void End()
    {
        if (FPrevCr)
            Facts.BareCr = true;
    }
    TLineFacts Facts;

private:
    bool FPrevCr = false;
    int FLine = 0;
};

enum class TTransfer { SevenBit, EightBit, QuotedPrintable, Base64 };

const char* TransferName(TTransfer T)
{
    switch (T) {
    case TTransfer::SevenBit:
        return "7bit";
    case TTransfer::EightBit:
        return "8bit";
    case TTransfer::QuotedPrintable:
        return "quoted-printable";
    case TTransfer::Base64:
        return "base64";
    }
    return "base64";
}

// 7bit for short ASCII lines, 8bit for short lines when the server takes them, else the
// encoding the caller falls back to.
TTransfer ChooseTransfer(const TLineFacts& F, bool Allow8Bit, TTransfer Fallback)
{
    // A line of 998 bytes still passes, one of 999 sends the text to Fallback. BareLf does not
    // count against it, because AppendCrLfText mends those breaks while writing.
    const bool Clean = !F.Nul && !F.BareCr && F.LongestLine <= MaxLineLength;
    if (Clean && !F.EightBit)
        return TTransfer::SevenBit;
    if (Clean && Allow8Bit)
        return TTransfer::EightBit;
    return Fallback;
}

// Puts a message together from top to bottom. Text gathers in FText until a file has its turn;
// Flush then makes it a chunk, so the order of M.Chunks is the order on the wire. It keeps a
// reference to the content, which must outlive it, and its state serves a single Build.
class TBuilder {
public:
    TBuilder(const TMailContent& Content, bool Allow8Bit) : C(Content), Allow8(Allow8Bit) { }

    TMimeMessage Build();

private:
    // Keeps the first error and lets the building go on; Build drops the chunks at its end.
    void Fail(const QString& Text)
    {
        if (M.Error.isEmpty())
            M.Error = Text;
    }
    void Add(const QByteArray& Text) { FText += Text; }
    // Has to run before a file chunk is appended, or the headers of that file would land behind
    // its data. Without pending text it adds no chunk.
    void Flush()
    {
        if (FText.isEmpty())
            return;
        TMimeChunk Chunk;
        Chunk.kind = TMimeChunk::InMemory;
        Chunk.Text = FText;
        Chunk.Size = FText.size();
        M.Chunks.append(Chunk);
        FText.clear();
    }
    void Header(const char* Name, const QString& Value);
    void AddressHeader(const char* Name, const QList<TEmailAddress>& List);
    bool CheckAddress(const TEmailAddress& A);
    void TextPart(const QStringList& Lines, const char* SubType, bool Utf8);
    void BodyParts();
    void AttachmentPart(const QString& Entry);
    // The start "=_" cannot appear in quoted-printable or base64 data; against text sent as it is,
    // the 24 random digits protect.
    QByteArray Boundary() { return "=_sorvane_" + RandomHex(12); }

    const TMailContent& C;
    bool Allow8;
    TMimeMessage M;
    QByteArray FText;
};

void TBuilder::Header(const char* Name, const QString& Value)
{
    if (!IsSafeHeaderValue(Value)) {
        Fail(Mt("The header \"%1\" holds a line break.").arg(QLatin1String(Name)));
        return;
    }
    // The name and ": " already take columns of the first line, so their length goes along for the
    // folding. "Subject" counts as 9.
    Add(QByteArray(Name) + ": " + EncodeHeaderText(Value, int(std::strlen(Name)) + 2) + "\r\n");
}

// The address needs at least one character and has to be ASCII, which lets FormatMailAddress
// convert it to Latin-1 without loss. An empty address fails.
bool TBuilder::CheckAddress(const TEmailAddress& A)
{
    static const QRegularExpression Valid(QStringLiteral("^[!#-;=?-~]+$"));  // no blank, <, >, "
    if (!IsSafeHeaderValue(A.Name) || !Valid.match(A.Address).hasMatch()) {
        Fail(Mt("Invalid mail address: \"%1\"").arg(A.Address));
        return false;
    }
    return true;
}

// An empty list writes no header, and one bad address drops the whole header, since Line is added
// only at the end.
void TBuilder::AddressHeader(const char* Name, const QList<TEmailAddress>& List)
{
    if (List.isEmpty())
        return;
    QByteArray Line = QByteArray(Name) + ": ";
    int Column = Line.size();
    for (qsizetype I = 0; I < List.size(); ++I) {
        if (!CheckAddress(List[I]))
            return;
        QByteArray Item = FormatMailAddress(List[I]);
        if (I > 0) {
            Line += ',';
            ++Column;
            // The 1 is the blank after the comma. With the comma at column 45, an item of 30
            // characters ends at 76 and stays; one of 31 goes to a new line, where the blank marks
            // the continuation.
            if (Column + 1 + Item.size() > 76) {
                Line += "\r\n";
                Column = 0;
            }
            Line += ' ';
            ++Column;
        }
        Line += Item;
        const qsizetype Break = Item.lastIndexOf('\n');
        // An encoded name may be folded itself, so the column then counts from the last LF inside
        // the item.
        Column = Break >= 0 ? int(Item.size() - Break - 1) : Column + int(Item.size());
    }
    Add(Line + "\r\n");
}

void TBuilder::TextPart(const QStringList& Lines, const char* SubType, bool Utf8)
{
    // Utf8 forces UTF-8 even for text that would fit Latin-1; otherwise UTF-8 is taken only when a
    // character needs it.
    const bool Latin1 = !Utf8 && FitsLatin1(Lines);
    const QByteArray Bytes =
        PartLines(Lines, Latin1 ? QStringConverter::Latin1 : QStringConverter::Utf8);
    TLineScanner Scanner;
    Scanner.Scan(Bytes.constData(), Bytes.size());
    Scanner.End();
    // PartLines leaves no bare CR or LF, so quoted-printable is reached through a NUL, an overlong
    // line, or 8-bit bytes that the server does not take.
    const TTransfer T = ChooseTransfer(Scanner.Facts, Allow8, TTransfer::QuotedPrintable);
    if (T == TTransfer::EightBit)
        M.Uses8Bit = true;
    Add(QByteArray("Content-Type: text/") + SubType
        + "; charset=" + (Latin1 ? "iso-8859-1" : "utf-8") + "\r\n");
    Add(QByteArray("Content-Transfer-Encoding: ") + TransferName(T) + "\r\n\r\n");
    Add(T == TTransfer::QuotedPrintable ? QuotedPrintable(Bytes) : Bytes);
}

// Starts with its own Content-Type header, so it works both directly below the message headers and
// as the first part of multipart/mixed.
void TBuilder::BodyParts()
{
    switch (C.ContentType) {
    case ctUtf8:
        TextPart(C.Body, "plain", true);
        break;
    case ctHtml:
        if (C.Body.isEmpty()) {
            TextPart(C.HTMLBody, "html", false);
        } else {
            const QByteArray B = Boundary();
            Add("Content-Type: multipart/alternative; boundary=\"" + B + "\"\r\n\r\n");
            Add("--" + B + "\r\n");
            // Plain text comes before HTML because a reader of multipart/alternative prefers the
            // last part it can show.
            TextPart(C.Body, "plain", false);
            // The CR LF before the dashes belongs to the boundary, so the text above keeps its own
            // last line break.
            Add("\r\n--" + B + "\r\n");
            TextPart(C.HTMLBody, "html", false);
            Add("\r\n--" + B + "--\r\n");
        }
        break;
    case ctAscii:
    default:
        TextPart(C.Body, "plain", false);
        break;
    }
}

QByteArray ParameterValue(const char* Name, const QString& Value)
{
    if (IsPrintableAscii(Value)) {
        QString Quoted = Value;
        // Backslashes are doubled first; after the quotes, the backslashes put before them would
        // be doubled too.
        Quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        Quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QByteArray(Name) + "=\"" + Quoted.toLatin1() + "\"";
    }
    // RFC 2231: charset, empty language, percent-encoded UTF-8.
    return QByteArray(Name) + "*=utf-8''" + Value.toUtf8().toPercentEncoding();
}

// Writes the part headers and notes path and size only; the data is read again in
// WriteMimeMessage. Each step runs only while Error is 0, and on failure neither headers nor a
// chunk are added.
void TBuilder::AttachmentPart(const QString& Entry)
{
    const QString Path = AttachmentPath(Entry);
    const QString Type = AttachmentType(Entry);
    static const QRegularExpression ValidType(
        QStringLiteral("^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+(\\s*;.*)?$"));
    if (!IsSafeHeaderValue(Type) || !ValidType.match(Type).hasMatch()) {
        Fail(Mt("Invalid content type \"%1\" of the attachment \"%2\"").arg(Type, Path));
        return;
    }
    platform::FileDescriptor Fd;
    int Error = platform::openFile(Path, platform::FileAccess::Read, false, 0, Fd);
    platform::FileStatus Status;
    if (Error == 0)
        Error = platform::statDescriptor(Fd.get(), Status);
    // The size is announced before the data is read, so only a regular file will do.
    if (Error == 0 && !Status.isRegular())
        Error = EINVAL;
    TMimeChunk Chunk;
    Chunk.File = Path;
    Chunk.FileSize = Status.size;
    Chunk.kind = TMimeChunk::Base64File;
    TTransfer T = TTransfer::Base64;
    if (Error == 0 && Type.startsWith(QStringLiteral("text/plain"), Qt::CaseInsensitive)) {
        // A text goes as it is when its lines allow, else as base64 so that it arrives
        // unchanged.
        TLineScanner Scanner;
        // The file is scanned in blocks to keep memory use independent of its length.
        QByteArray Buffer(int(FileBlock), Qt::Uninitialized);
        qint64 Total = 0;
        for (;;) {
            qint64 Done = 0;
            Error = platform::readFully(Fd.get(), Buffer.data(), Buffer.size(), Done);
            if (Error != 0 || Done == 0)
                break;
            Scanner.Scan(Buffer.constData(), Done);
            Total += Done;
        }
        Scanner.End();
        // The file grew or shrank between the status call and the scan, so the size taken from the
        // status no longer fits.
        if (Error == 0 && Total != Status.size)
            Error = EAGAIN;
        T = ChooseTransfer(Scanner.Facts, Allow8, TTransfer::Base64);
        if (T != TTransfer::Base64) {
            Chunk.kind = TMimeChunk::RawFile;
            // Each bare LF gains a CR when written: 100 bytes with 4 of them are sent as 104.
            Chunk.Size = Status.size + Scanner.Facts.BareLf;
            if (T == TTransfer::EightBit)
                M.Uses8Bit = true;
        }
    }
    if (Error != 0) {
        Fail(Mt("Cannot read the attachment \"%1\": %2")
                 .arg(Path, platform::systemErrorText(Error)));
        return;
    }
    if (Chunk.kind == TMimeChunk::Base64File)
        Chunk.Size = Base64LinesSize(Chunk.FileSize);
    const QString Name = QFileInfo(Path).fileName();
    Add("Content-Type: " + Type.toLatin1() + "; " + ParameterValue("name", Name) + "\r\n");
    Add(QByteArray("Content-Transfer-Encoding: ") + TransferName(T) + "\r\n");
    Add("Content-Disposition: attachment; " + ParameterValue("filename", Name) + "\r\n\r\n");
    Flush();
    M.Chunks.append(Chunk);
}

TMimeMessage TBuilder::Build()
{
    Add("Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n");
    if (CheckAddress(C.From))
        Add("From: " + FormatMailAddress(C.From) + "\r\n");
    Header("Subject", C.Subject);
    AddressHeader("To", C.To);
    AddressHeader("Cc", C.Cc);
    // Bcc is never written: its addresses go only into the envelope.
    for (const TEmailAddress& A : C.Bcc)
        CheckAddress(A);
    // Takes what follows the first "@". Without one the HELO name steps in, and if the filter
    // below leaves nothing, "localhost".
    QString Domain = C.From.Address.section(QLatin1Char('@'), 1);
    if (Domain.isEmpty())
        Domain = C.HeloName;
    static const QRegularExpression DomainChars(QStringLiteral("[^A-Za-z0-9.-]"));
    Domain.remove(DomainChars);
    if (Domain.isEmpty())
        Domain = QStringLiteral("localhost");
    Add("Message-ID: <" + RandomHex(16) + "@" + Domain.toLatin1() + ">\r\n");
    if (C.Priority != mpNormal)
        Add("X-Priority: " + QByteArray::number(int(C.Priority) + 1) + "\r\n");
    // Names this class writes itself, and "bcc", which must stay out of the message. They are in
    // lower case because the lookup lowers the given name.
    static const QStringList Ours {"date", "from", "to", "cc", "bcc", "subject", "message-id",
        "mime-version", "content-type", "content-transfer-encoding"};
    // Printable ASCII without blank and colon, as the colon ends a header name.
    static const QRegularExpression ValidName(QStringLiteral("^[!-9;-~]+$"));
    for (const auto& [Name, Value] : C.ExtraHeaders) {
        if (!ValidName.match(Name).hasMatch() || Ours.contains(Name.toLower())) {
            Fail(Mt("The header \"%1\" cannot be set.").arg(Name));
            continue;
        }
        const QByteArray N = Name.toLatin1();
        Header(N.constData(), Value);
    }
    Add("MIME-Version: 1.0\r\n");
    // Without attachments the headers of the body part are part of the message headers, and no
    // outer boundary is needed.
    if (C.Attachments.isEmpty()) {
        BodyParts();
    } else {
        const QByteArray B = Boundary();
        Add("Content-Type: multipart/mixed; boundary=\"" + B + "\"\r\n\r\n");
        Add("This is a multi-part message in MIME format.\r\n\r\n--" + B + "\r\n");
        BodyParts();
        for (const QString& Entry : C.Attachments) {
            Add("\r\n--" + B + "\r\n");
            AttachmentPart(Entry);
            if (!M.Error.isEmpty())
                break;
        }
        Add("\r\n--" + B + "--\r\n");
    }
    Flush();
    // A failed message has no chunks, so half a message cannot be sent by mistake; Error tells
    // why.
    if (!M.Error.isEmpty())
        M.Chunks.clear();
    return M;
}

const char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Converts bare LF to CR LF; PrevCr carries the last byte's state between pieces.
void AppendCrLfText(QByteArray& Out, const char* Data, qint64 Size, bool& PrevCr)
{
    qint64 Start = 0;
    for (qint64 I = 0; I < Size; ++I) {
        // The first byte of a piece has no neighbour here, so PrevCr answers for it.
        if (Data[I] == '\n' && !(I > 0 ? Data[I - 1] == '\r' : PrevCr)) {
            Out.append(Data + Start, I - Start);
            Out.append('\r');
            // Start stays on the LF, which is then copied with the next run: "a\nb" gives "a", CR,
            // "\nb".
            Start = I;
        }
    }
    Out.append(Data + Start, Size - Start);
    if (Size > 0)
        PrevCr = Data[Size - 1] == '\r';
}

}  // namespace

// Adds up the encoded sizes without opening a file. It equals what WriteMimeMessage passes on as
// long as the files keep their size.
qint64 TMimeMessage::Size() const
{
    qint64 Total = 0;
    for (const TMimeChunk& Chunk : Chunks)
        Total += Chunk.Size;
    return Total;
}

// A line break in a value would start a new header line, so every value from outside is checked
// here first.
bool IsSafeHeaderValue(const QString& Value)
{
    return !Value.contains(QLatin1Char('\r')) && !Value.contains(QLatin1Char('\n'))
        && !Value.contains(QChar(0));
}

QByteArray EncodeHeaderText(const QString& Text, int NameLength)
{
    // Plain text holding "=?" is encoded too, since a reader could take it for an encoded word.
    if (IsPrintableAscii(Text) && !Text.contains(QStringLiteral("=?"))
        && NameLength + Text.size() <= MaxLineLength)
        return Text.toLatin1();
    const QByteArray Utf8 = Text.toUtf8();
    QByteArray Out;
    // For "Subject: " 67 columns remain: (67 - 12) / 4 * 3 = 39 bytes, a word of 64 characters.
    // Later lines have 75 columns and take 45 bytes. The lower limit of 3 keeps the loop moving
    // when a long name leaves no room.
    int Room = 76 - NameLength;  // the first line holds the name
    qsizetype Pos = 0;
    while (Pos < Utf8.size()) {
        // "=?utf-8?B?" and "?=" take 12 characters; 4 characters carry 3 bytes.
        qsizetype Take = qMax(3, (Room - 12) / 4 * 3);
        if (Pos + Take < Utf8.size()) {
            // Never split a character: step back to the start of one.
            while (Take > 1 && (static_cast<unsigned char>(Utf8[Pos + Take]) & 0xC0) == 0x80)
                --Take;
        } else {
            Take = Utf8.size() - Pos;
        }
        // Readers drop the blank between two encoded words, so the fold does not show in the text.
        if (!Out.isEmpty())
            Out += "\r\n ";
        Out += "=?utf-8?B?" + Utf8.mid(Pos, Take).toBase64() + "?=";
        Pos += Take;
        Room = 75;  // a folded line starts with a blank
    }
    return Out;
}

// Expects an address that has passed CheckAddress. A name with special characters is quoted, one
// beyond printable ASCII or with "=?" is encoded.
QByteArray FormatMailAddress(const TEmailAddress& Address)
{
    const QByteArray Addr = Address.Address.toLatin1();
    if (Address.Name.isEmpty())
        return Addr;
    QByteArray Name;
    if (IsPrintableAscii(Address.Name) && !Address.Name.contains(QStringLiteral("=?"))) {
        static const QRegularExpression Specials(QStringLiteral("[()<>@,;:\\\\\".\\[\\]]"));
        if (Address.Name.contains(Specials)) {
            QString Q = Address.Name;
            Q.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            Q.replace(QLatin1Char('"'), QStringLiteral("\\\""));
            Name = "\"" + Q.toLatin1() + "\"";
        } else {
            Name = Address.Name.toLatin1();
        }
    } else {
        Name = EncodeHeaderText(Address.Name, 6);
    }
    return Name + " <" + Addr + ">";
}

// Works line by line, with CR LF as the only line break; a lone CR or LF is encoded like other
// controls. The text gets no final break it did not have.
QByteArray QuotedPrintable(const QByteArray& Text)
{
    static const char Hex[] = "0123456789ABCDEF";
    QByteArray Out;
    Out.reserve(Text.size() * 3 / 2);
    qsizetype LineStart = 0;
    const qsizetype N = Text.size();
    while (LineStart < N) {
        qsizetype End = Text.indexOf("\r\n", LineStart);
        const bool HasBreak = End >= 0;
        if (!HasBreak)
            End = N;
        int Column = 0;
        for (qsizetype I = LineStart; I < End; ++I) {
            const unsigned char C = static_cast<unsigned char>(Text[I]);
            const bool Last = I + 1 == End;
            // Blanks before a line break, "=", controls, 8-bit bytes and a leading "." (which
            // some relays mishandle) are encoded.
            const bool Encode = C == '=' || C > 126 || (C < 32 && C != '\t')
                || ((C == ' ' || C == '\t') && Last) || (C == '.' && Column == 0);
            const int Width = Encode ? 3 : 1;
            // Column 76 is kept for the "=" of a soft break, except for the last character of a
            // line, which needs none. 76 letters stay on one line; 80 become 75 and "=", then 5.
            if (Column + Width > (Last ? 76 : 75)) {
                Out += "=\r\n";
                Column = 0;
            }
            if (Encode) {
                Out += '=';
                Out += Hex[C >> 4];
                Out += Hex[C & 15];
            } else {
                Out += char(C);
            }
            Column += Width;
        }
        if (HasBreak)
            Out += "\r\n";
        LineStart = End + (HasBreak ? 2 : 0);
    }
    return Out;
}

// Appends whole lines, each with CR LF. For a file fed in pieces, each piece but the last must be
// a multiple of 57 bytes, or padding would end up in the middle of the data.
void AppendBase64Lines(QByteArray& Out, const char* Data, qint64 Size)
{
    const qsizetype Start = Out.size();
    // The room is made in one go and filled through a bare pointer, so Base64LinesSize must agree
    // with this loop to the byte.
    Out.resize(Start + Base64LinesSize(Size));
    char* P = Out.data() + Start;
    const unsigned char* In = reinterpret_cast<const unsigned char*>(Data);
    qint64 Left = Size;
    while (Left > 0) {
        const qint64 Line = qMin<qint64>(Left, 57);
        qint64 I = 0;
        for (; I + 3 <= Line; I += 3) {
            const quint32 V = (quint32(In[I]) << 16) | (quint32(In[I + 1]) << 8) | In[I + 2];
            P[0] = Base64Alphabet[(V >> 18) & 63];
            P[1] = Base64Alphabet[(V >> 12) & 63];
            P[2] = Base64Alphabet[(V >> 6) & 63];
            P[3] = Base64Alphabet[V & 63];
            P += 4;
        }
        // One byte left gives two characters and "==", two give three and "=". The byte 0x4D
        // becomes "TQ==".
        if (I < Line) {
            const quint32 V = (quint32(In[I]) << 16) | (I + 1 < Line ? quint32(In[I + 1]) << 8 : 0);
            P[0] = Base64Alphabet[(V >> 18) & 63];
            P[1] = Base64Alphabet[(V >> 12) & 63];
            P[2] = I + 1 < Line ? Base64Alphabet[(V >> 6) & 63] : '=';
            P[3] = '=';
            P += 4;
        }
        *P++ = '\r';
        *P++ = '\n';
        In += Line;
        Left -= Line;
    }
}

qint64 Base64LinesSize(qint64 Size)
{
    const qint64 Full = Size / 57;
    const qint64 Rest = Size % 57;
    // A full line is 76 characters and CR LF. 100 bytes make one line of 78 and a rest of 43
    // bytes, 60 + 2, together 140. Size 0 gives 0.
    return Full * 78 + (Rest > 0 ? (Rest + 2) / 3 * 4 + 2 : 0);
}

// An entry is a path, or a path and a type with "|" between them; the first bar ends the path.
QString AttachmentPath(const QString& Entry)
{
    const qsizetype Bar = Entry.indexOf(QLatin1Char('|'));
    return Bar < 0 ? Entry : Entry.left(Bar);
}

// A type without "/" is put under "application/", so "a.bin|pdf" gives "application/pdf". If none
// is given, the file name's extension decides without a look into the file.
QString AttachmentType(const QString& Entry)
{
    const qsizetype Bar = Entry.indexOf(QLatin1Char('|'));
    const QString Given = Bar < 0 ? QString() : Entry.mid(Bar + 1).trimmed();
    if (Given.isEmpty()) {
        static const QMimeDatabase Db;
        const QMimeType Type =
            Db.mimeTypeForFile(AttachmentPath(Entry), QMimeDatabase::MatchExtension);
        return Type.isValid() && !Type.isDefault() ? Type.name()
                                                   : QStringLiteral("application/octet-stream");
    }
    if (Given.contains(QLatin1Char('/')))
        return Given;
    return QStringLiteral("application/") + Given;
}

// Files are recorded by path, so attachments have to stay in place until the message is written.
TMimeMessage BuildMimeMessage(const TMailContent& Content, bool Allow8Bit)
{
    return TBuilder(Content, Allow8Bit).Build();
}

// An empty result means success or that Sink returned false, so the caller must remember a failure
// of its Sink. When an error text comes back, Sink may already have received a part of the
// message.
QString WriteMimeMessage(
    const TMimeMessage& Message, const std::function<bool(const char*, qint64)>& Sink)
{
    QByteArray In;
    QByteArray Out;
    for (const TMimeChunk& Chunk : Message.Chunks) {
        if (Chunk.kind == TMimeChunk::InMemory) {
            if (!Sink(Chunk.Text.constData(), Chunk.Text.size()))
                return {};
            continue;
        }
        platform::FileDescriptor Fd;
        int Error = platform::openFile(Chunk.File, platform::FileAccess::Read, false, 0, Fd);
        if (Error == 0)
            platform::adviseSequential(Fd.get());
        In.resize(FileBlock);
        qint64 Total = 0;
        // Lives as long as one file, so a CR LF cut by a block border does not get a second CR.
        bool PrevCr = false;
        while (Error == 0) {
            qint64 Done = 0;
            Error = platform::readFully(Fd.get(), In.data(), FileBlock, Done);
            if (Error != 0 || Done == 0)
                break;
            Total += Done;
            // A file that has grown stops before this block is passed on, so no more than the
            // announced size goes out; the check after the loop reports it, as it does a file that
            // has shrunk.
            if (Total > Chunk.FileSize)
                break;
            Out.clear();
            if (Chunk.kind == TMimeChunk::Base64File)
                AppendBase64Lines(Out, In.constData(), Done);
            else
                AppendCrLfText(Out, In.constData(), Done, PrevCr);
            if (!Sink(Out.constData(), Out.size()))
                return {};
        }
        if (Error != 0)
            return Mt("Cannot read the attachment \"%1\": %2")
                .arg(Chunk.File, platform::systemErrorText(Error));
        if (Total != Chunk.FileSize)
            return Mt("The attachment \"%1\" changed while it was sent.").arg(Chunk.File);
    }
    return {};
}
