/*
 * Turns the parts of a copy error code, its number, severity and action, into translated words.
 * The three lookups are independent switches without shared state, and CopyErrorText joins their
 * results in the order severity, message, action. A value without a case gives a null string
 * instead of a failure, and the caller decides what that means.
 */
#include "engine/FileConsts.h"

#include "platform/Translation.h"

// The default result must stay null, not just some placeholder text: CopyErrorText tests it with
// isNull to switch to its "Unknown error code" wording, which shows the whole code in hexadecimal.
QString CopyErrorMessage(int Number)
{
    // Cases run from 1 to 38 without a gap, then 128 for a user's cancel. So 38 gives "Error
    // deleting file", while 39 and 0 fall to the default.
    switch (Number) {
    case 1:
        return Tr("Could not create file");
    case 2:
        return Tr("Could not open file");
    case 3:
        return Tr("Could not close file");
    case 4:
        return Tr("Could not read from file");
    case 5:
        return Tr("Could not write to file");
    case 6:
        return Tr("Attributes could not be set");
    case 7:
        return Tr("Low disk space");
    case 8:
        return Tr("Illegal file header");
    case 9:
        return Tr("Corrupt file");
    case 10:
        return Tr("Encryption failed");
    case 11:
        return Tr("Decryption failed");
    case 12:
        return Tr("Verification failed");
    case 13:
        return Tr("Path too long");
    case 14:
        return Tr("File not found");
    case 15:
        return Tr("Timestamp could not be set");
    case 16:
        return Tr("Error copying document summary");
    case 17:
        return Tr("Timeout error on copying file");
    case 18:
        return Tr("Undefined stream");
    case 19:
        return Tr("Permissions could not be copied");
    case 20:
        return Tr("File already exists");
    case 21:
        return Tr("Size mismatch");
    case 22:
        return Tr("Could not open destination file for verification");
    case 23:
        return Tr("Could not create directory");
    case 24:
        return Tr("Could not read from FTP");
    case 25:
        return Tr("Could not write to FTP");
    case 26:
        return Tr("Could not connect to FTP server");
    case 27:
        return Tr("FTP connection was closed by server");
    case 28:
        return Tr("Could not open FTP data connection");
    case 29:
        return Tr("Timeout error on copying file via FTP");
    case 30:
        return Tr("Different content");
    case 31:
        return Tr("Error creating new zip segment");
    case 32:
        return Tr("Illegal zip signature");
    case 33:
        return Tr("Could not extract file");
    case 34:
        return Tr("Unsupported file format");
    case 35:
        return Tr("Could not rename temporary file");
    case 36:
        return Tr("Error reading next zip segment");
    case 37:
        return Tr("Error copying alternate data streams");
    case 38:
        return Tr("Error deleting file");
    case 128:
        return Tr("Terminated by user");
    default:
        return {};
    }
}

// The texts end with their own " - ", so the caller can put the message straight behind them, and
// an empty result leaves no stray separator.
QString CopyErrorSeverityPrefix(int Severity)
{
    switch (Severity) {
    case 1:
        return Tr("Error - ");
    case 2:
        return Tr("Warning - ");
    case 3:
        return Tr("Error(2) - ");
    default:
        return {};
    }
}

// Returns the bare word; CopyErrorText adds the brackets, so action 7 ends a message with " (->
// Unzip)".
QString CopyErrorActionName(int Action)
{
    switch (Action) {
    case 1:
        return Tr("Copy");
    case 2:
        return Tr("gzip");
    case 3:
        return Tr("gunzip");
    case 4:
        return Tr("Zip");
    case 5:
        return Tr("Encrypt");
    case 6:
        return Tr("Decrypt");
    case 7:
        return Tr("Unzip");
    default:
        return {};
    }
}
