/*
 * Checks the engine's error wording: packed copy codes, system error numbers and whole failures
 * are each turned into text and compared. Each _data table fills rows that the slot named without
 * that suffix fetches by column name. In a packed code the low byte is the message number, the
 * next four bits the severity and the four above them the action. The message texts are spelled
 * out here, so new wording in the engine needs the same change in these rows.
 */
#include "engine/FileErrors.h"
#include "platform/SystemError.h"
#include "tests/support/TestEnv.h"

#include <QtTest>

// Qt Test pairs a slot with its _data partner by name alone, so the two must be renamed together.
// The class is defined in a .cpp file, so its moc output has to be included at the end.
class TestFileErrors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void copyErrorText_data();
    void copyErrorText();
    void everyNumberHasItsText_data();
    void everyNumberHasItsText();
    void formatSystemError_data();
    void formatSystemError();
    void checkSysErrorKeepsErrnoRaw();
    void failureText_data();
    void failureText();
};

void TestFileErrors::copyErrorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // The platform supplies the wording for number 0, so it is fetched instead of being written
    // out.
    const QString success = platform::systemErrorText(0);
    // 0x1102 splits into action 1 (Copy), severity 1 (Error) and number 2 (Could not open file). A
    // zero severity drops the prefix, and a zero action drops the bracketed suffix.
    QTest::newRow("0x1102") << 0x1102 << "Error - Could not open file (-> Copy)";
    QTest::newRow("0x0225") << 0x0225 << "Warning - Error copying alternate data streams";
    QTest::newRow("0x4120") << 0x4120 << "Error - Illegal zip signature (-> Zip)";
    // Number 0x50 has no message, so the text shows the whole code, severity and action included,
    // in eight hex digits.
    QTest::newRow("0x1150") << 0x1150 << "Error - Unknown error code ($00001150) (-> Copy)";
    QTest::newRow("0x3109") << 0x3109 << "Error - Corrupt file (-> gunzip)";
    QTest::newRow("0x6080") << 0x6080 << "Terminated by user (-> Decrypt)";
    QTest::newRow("0x0304 second stream") << 0x0304 << "Error(2) - Could not read from file";
    QTest::newRow("4 without severity") << 4 << "Could not read from file";
    QTest::newRow("0 is the system's success") << 0 << success;
    QTest::newRow("0x5000 number 0 with action") << 0x5000 << success + " (-> Encrypt)";
    QTest::newRow("0x7115 unzip") << 0x7115 << "Error - Size mismatch (-> Unzip)";
    QTest::newRow("0x210B gzip") << 0x210B << "Error - Decryption failed (-> gzip)";
    QTest::newRow("0x410A") << 0x410A << "Error - Encryption failed (-> Zip)";
    QTest::newRow("severity 4 has no prefix") << 0x0401 << "Could not create file";
    QTest::newRow("action 8 has no name") << 0x8101 << "Error - Could not create file";
    QTest::newRow("unknown number 129") << 0x0081 << "Unknown error code ($00000081)";
    // Only the low 16 bits choose the wording; the bits above them appear just in the printed
    // code.
    QTest::newRow("high bits shown whole")
        << 0x12341150 << "Error - Unknown error code ($12341150) (-> Copy)";
}

void TestFileErrors::copyErrorText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(CopyErrorText(code), text);
}

void TestFileErrors::everyNumberHasItsText_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("message");
    // The entry at index n - 1 is the text of number n, so an entry put in the middle would shift
    // every later number.
    const char* texts[] = {"Could not create file", "Could not open file", "Could not close file",
        "Could not read from file", "Could not write to file", "Attributes could not be set",
        "Low disk space", "Illegal file header", "Corrupt file", "Encryption failed",
        "Decryption failed", "Verification failed", "Path too long", "File not found",
        "Timestamp could not be set", "Error copying document summary",
        "Timeout error on copying file", "Undefined stream", "Permissions could not be copied",
        "File already exists", "Size mismatch", "Could not open destination file for verification",
        "Could not create directory", "Could not read from FTP", "Could not write to FTP",
        "Could not connect to FTP server", "FTP connection was closed by server",
        "Could not open FTP data connection", "Timeout error on copying file via FTP",
        "Different content", "Error creating new zip segment", "Illegal zip signature",
        "Could not extract file", "Unsupported file format", "Could not rename temporary file",
        "Error reading next zip segment", "Error copying alternate data streams",
        "Error deleting file"};
    // The bound is written by hand and must match the array's length, or the loop skips texts or
    // reads past the end.
    for (int n = 1; n <= 38; ++n)
        QTest::newRow(qPrintable(QString::number(n))) << n << QString::fromLatin1(texts[n - 1]);
    QTest::newRow("128") << 128 << "Terminated by user";
    // A null string marks a number without a message. The values sit at edges: 39 follows the
    // table, 127 and 129 surround 128, and 255 is the largest the low byte holds.
    for (int n : {39, 64, 127, 129, 255})
        QTest::newRow(qPrintable(QStringLiteral("unknown %1").arg(n))) << n << QString();
}

void TestFileErrors::everyNumberHasItsText()
{
    QFETCH(int, number);
    QFETCH(QString, message);
    // Error severity, gzip action.
    QString expected = message;
    // For number 39 the full code is 0x2127, which gives Unknown error code ($00002127).
    if (expected.isNull())
        expected = QStringLiteral("Unknown error code ($%1)")
                       .arg(QString::number(0x2100 + number, 16).toUpper().rightJustified(8, '0'));
    QCOMPARE(CopyErrorText(0x2100 | number), "Error - " + expected + " (-> gzip)");
}

void TestFileErrors::formatSystemError_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // The wording comes from the same platform function, so these rows pin what surrounds it: the
    // prefix and the number in eight hex digits, such as ENOSPC, 28, as 0000001C.
    QTest::newRow("ENOENT") << ENOENT
                            << "System error: " + platform::systemErrorText(ENOENT)
            + " (0x00000002)";
    QTest::newRow("EACCES kept raw")
        << EACCES << "System error: " + platform::systemErrorText(EACCES) + " (0x0000000D)";
    QTest::newRow("ENOSPC") << ENOSPC
                            << "System error: " + platform::systemErrorText(ENOSPC)
            + " (0x0000001C)";
    QTest::newRow("no such errno")
        << 0x7FFF << "System error: " + platform::systemErrorText(0x7FFF) + " (0x00007FFF)";
}

void TestFileErrors::formatSystemError()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(FormatSystemError(value), text);
}

void TestFileErrors::checkSysErrorKeepsErrnoRaw()
{
    int kept = 0;
    QVERIFY(!CheckSysError(0, kept));
    QCOMPARE(kept, 0);
    // A nonzero value makes the call return true and is stored unchanged; EACCES is 13, hence the
    // 0000000D below.
    QVERIFY(CheckSysError(EACCES, kept));
    QCOMPARE(kept, EACCES);
    QVERIFY(FormatSystemError(kept).endsWith("(0x0000000D)"));
}

void TestFileErrors::failureText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("causeForm");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("text");
    // A line beside the file's name: the engine's action goes, the system's text stands alone.
    QTest::newRow("errno") << 0x3105 << ENOSPC << "" << false << ""
                           << "Error - Could not write to file: No space left on device";
    QTest::newRow("cause in words") << 0x3104 << 0 << "The file is empty" << false << ""
                                    << "Error - Could not read from file: The file is empty";
    // An error number outranks a cause given in words, so the words do not appear at all.
    QTest::newRow("errno before words") << 0x1102 << EACCES << "ignored" << false << ""
                                        << "Error - Could not open file: Permission denied";
    // The cause is already a formatted system error; the line form strips its prefix and number
    // and keeps the middle.
    QTest::newRow("a device's system error text")
        << 0x1105 << 0 << "System error: Permission denied (0x0000000D)" << false << ""
        << "Error - Could not write to file: Permission denied";
    QTest::newRow("code alone") << 0x7109 << 0 << "" << false << ""
                                << "Error - Corrupt file";
    // The cause alone, or after a sentence that names the file: the system error keeps its
    // prefix and number.
    QTest::newRow("cause: errno") << 0x1105 << ENOSPC << "" << true << ""
                                  << "System error: No space left on device (0x0000001C)";
    QTest::newRow("cause: words") << 0x1104 << 0 << "Input/output error" << true << ""
                                  << "Input/output error";
    // With no error, words or heading, the cause form falls back to the code's full text and,
    // unlike the line form, keeps the action.
    QTest::newRow("cause: none") << 0x1105 << 0 << "" << true << ""
                                 << "Error - Could not write to file (-> Copy)";
    QTest::newRow("heading and errno")
        << 0x4107 << ENOSPC << "" << true << "Error writing \"/t/a.txt\""
        << "Error writing \"/t/a.txt\": System error: No space left on device (0x0000001C)";
    QTest::newRow("heading and words")
        << 0x410B << 0 << "Wrong password" << true << "Error reading \"a\""
        << "Error reading \"a\": Wrong password";
    // A heading without a cause stands by itself; the code's own text is not added.
    QTest::newRow("heading alone") << 0x4120 << 0 << "" << true << "Error reading from \"z.zip\""
                                   << "Error reading from \"z.zip\"";
}

void TestFileErrors::failureText()
{
    QFETCH(int, code);
    QFETCH(int, error);
    QFETCH(QString, cause);
    QFETCH(bool, causeForm);
    QFETCH(QString, heading);
    QFETCH(QString, text);
    const TFailure failure(code, error, cause, QStringLiteral("/t/a.txt"));
    QCOMPARE(
        FailureText(failure, causeForm ? TFailureForm::Cause : TFailureForm::Line, heading), text);
}

SORVANE_TEST_MAIN(TestFileErrors)
#include "tst_FileErrors.moc"
