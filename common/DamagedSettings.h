#pragma once

// Settings, job and task files that cannot be read are never replaced by defaults without a
// word. The rule, the same in every program:
// - a damaged regular file is copied to "<name>.damaged" (0600: it may hold passwords)
//   before anything is written; from then on a save may put new content in its place;
// - something that is no regular file (a FIFO, a device node, a folder), or a file whose
//   copy could not be made, is left as it is: neither read blocking, nor copied, nor
//   written over by this process;
// - the program says so when it starts, and a run that depends on the file ends with a
//   non-zero exit instead of running on invented defaults.

#include <QString>

// The name of the copy KeepDamagedFile makes: FileName + ".damaged".
QString DamagedSettingsName(const QString& FileName);

// Keeps FileName as the rule says when it exists and Problem (why it cannot be used) is not
// empty. Returns what to tell the user: Head (the file and why), then what became of it;
// empty when Problem is empty or the file is missing. A sound file (empty Problem) loses
// what an earlier call decided for it.
QString KeepDamagedFile(const QString& FileName, const QString& Problem, const QString& Head);

// KeepDamagedFile for a program's own settings file, judged by IniFileProblem.
QString KeepDamagedSettings(const QString& IniName);

// Says Text, when there is one, the way the program's messages go: a box with a window,
// standard error when nobody is there (the message service in use decides).
void SayDamagedSettings(const QString& Text);
