/*
 * Gathers a block from however many short reads the device needs, telling the end of data (a short
 * count) from failure (-1).
 */
#include "common/DeviceIo.h"

qint64 ReadFully(QIODevice& Device, char* Buffer, qint64 Count)
{
    qint64 done = 0;
    while (done < Count) {
        const qint64 n = Device.read(Buffer + done, Count - done);
        if (n < 0)
            return -1;
        if (n == 0) {
            // Zero bytes mean the end only once this wait without timeout brings nothing.
            if (Device.isSequential() && Device.waitForReadyRead(-1))
                continue;
            break;
        }
        done += n;
    }
    return done;
}
