#pragma once

// Every executable of the suite carries its version block in an ELF note section, so that
// the version of a program file can be read without running it.

#include <QString>

namespace platform {

struct VersionBlock {
    QString company;
    QString description;
    QString version;  // four dot-separated numbers, "6.0.0.0"
    QString internalName;
    QString copyright;
    QString comments;
};

// Reads the block from the named executable (a 64-bit ELF file, either byte order; it is only
// read, never run). False, with Block cleared, when the file cannot be read, is no such file,
// is damaged or has no block.
bool readVersionBlock(const QString& executable, VersionBlock& block);

}  // namespace platform

// Emits the version block into the executable that contains this line (use once, in the
// program's main.cpp). Company, version and copyright come from the build.
//   SORVANE_VERSION_BLOCK("Unstow", "Restore program", "")
// (defined in platform/VersionNote.h, which main.cpp includes)
