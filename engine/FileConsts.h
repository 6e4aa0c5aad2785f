#pragma once

// The texts of the copy engine's error codes, translated when asked for.

#include <QString>

// The message of a code's number (bits 0-7), or a null string for a number without one.
// Number 0 has no text here: it reads as the system's text for error code 0.
QString CopyErrorMessage(int Number);
// "Error - ", "Warning - ", "Error(2) - " for severities 1 to 3; empty otherwise.
QString CopyErrorSeverityPrefix(int Severity);
// "Copy", "gzip", "gunzip", "Zip", "Encrypt", "Decrypt", "Unzip" for actions 1 to 7; empty
// otherwise.
QString CopyErrorActionName(int Action);
