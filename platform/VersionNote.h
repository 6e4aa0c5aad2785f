#pragma once

// SORVANE_VERSION_BLOCK(internalName, description, comments) puts the program's version
// block into the executable as an ELF note, read back by readVersionBlock (VersionBlock.h).
// Use it once, at namespace scope in the program's main.cpp, with string literals:
//   SORVANE_VERSION_BLOCK("Unstow", "Restore program", "")
//
// The note: section .note.sorvane.version, owner "Sorvane", type 1; its descriptor is six
// NUL-terminated UTF-8 texts in this order: company, description, version, internal name,
// copyright, comments. Company, version and copyright come from the build (BuildInfo.h).

#include "platform/BuildInfo.h"

#include <cstddef>
#include <cstdint>

#define SORVANE_VERSION_NOTE_TYPE 1

#define SORVANE_VERSION_NOTE_TEXTS(internalName, description, comments)                 \
    SORVANE_COMPANY "\0" description "\0" SORVANE_VERSION_TEXT "\0" internalName "\0"   \
        SORVANE_COPYRIGHT "\0" comments

#define SORVANE_VERSION_BLOCK(internalName, description, comments)                          \
    namespace {                                                                             \
    struct SorvaneVersionNote {                                                             \
        std::uint32_t nameSize;                                                             \
        std::uint32_t descSize;                                                             \
        std::uint32_t type;                                                                 \
        char name[8];                                                                       \
        char desc[(sizeof(SORVANE_VERSION_NOTE_TEXTS(internalName, description, comments)) \
                   + 3)                                                                     \
                  & ~std::size_t(3)];                                                       \
    };                                                                                      \
    [[gnu::used, gnu::section(".note.sorvane.version"), gnu::aligned(4)]]                   \
    const SorvaneVersionNote sorvaneVersionNote = {                                         \
        8, sizeof(SORVANE_VERSION_NOTE_TEXTS(internalName, description, comments)),        \
        SORVANE_VERSION_NOTE_TYPE, "Sorvane",                                               \
        SORVANE_VERSION_NOTE_TEXTS(internalName, description, comments)};                   \
    }
