#pragma once

// The one loop that reads a device until a count or its end. Devices may hand out less than
// asked for at a time (pipes, segment readers, decoders); every reader of the suite that
// needs a whole block takes it from here, so that a short read means the same everywhere.

#include <QIODevice>

// Reads until Count bytes are in or the device has no more. Returns the number read, less
// than Count only at the end of the data; -1 when the device fails, whatever it gave before
// (its errorString() tells why). A sequential device that has nothing at the moment is
// waited for until it has more or reports its end.
qint64 ReadFully(QIODevice& Device, char* Buffer, qint64 Count);
