#pragma once

// Replacing a whole file so that a reader sees either the old or the new content, never a
// half-written one.

#include <QByteArray>
#include <QString>

namespace platform {

// Writes Data as the whole content of Path: into a new temporary file in the same folder,
// flushed to the disk, then renamed over Path (and the folder flushed). An existing file keeps
// its mode and, where permitted, its owner; a new one gets NewFileMode (not narrowed by the
// umask). A symbolic link is followed: its final target is replaced and the link stays.
// Returns 0, or the errno of the step that failed; then Path is untouched and no temporary
// file is left behind.
int writeFileAtomically(const QString& path, const QByteArray& data, unsigned newFileMode = 0600);

}  // namespace platform
