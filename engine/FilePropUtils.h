#pragma once

// Document property sets (summary information and the like). Linux file systems keep no
// such sets beside a file's data: reading and writing them is not supported, and the
// routines say so with ENOTSUP, so that a copy goes on without them.

#include <QList>
#include <QString>
#include <QUuid>
#include <QVariant>

struct TFileProperty {
    quint32 PropId = 0;
    QVariant PropVariant;
};
using TFilePropertyArray = QList<TFileProperty>;

struct TFilePropertySet {
    QUuid FormatId;
    TFilePropertyArray PropArray;
};
using TFileSummary = QList<TFilePropertySet>;

// Summary becomes empty. A missing file gives ENOENT, any other ENOTSUP.
int ReadFileSummary(const QString& FileName, TFileSummary& Summary);
// An empty Summary is nothing to do (0); anything else gives ENOTSUP (ENOENT for a missing
// file).
int WriteFileSummary(const QString& FileName, const TFileSummary& Summary);
