// The table of Nestkeep's command-line options, which the parser tests and --help prints.
// It needs no window (it belongs to the rules of NestkeepRules.h); it lives in this file
// because the README's option check reads it from here.

#include "apps/nestkeep/NestkeepRules.h"

const TOptionTable NestkeepOptions = {
    {"force", nullptr,
        "backs up PROFILE unattended: writes its backup job, runs Sorvex and waits for it, "
        "without the window"},
    {"ini", "FILE",
        "another settings file: an absolute folder (ending in /, or without extension) gets "
        "the program's settings file in it; a name without / lies in the settings folder (.ini "
        "is added to a name without a dot)"},
    {"taskdir", "FOLDER", "the folder of the backup and restore jobs"},
    {"backupdir", "FOLDER", "the backup's destination for this unattended run"},
    {"logmode", "N", "the log setting of the job for this unattended run"},
    {"logdir", "FOLDER", "the folder of the job's log"},
    {"dark", nullptr, "the dark style"},
    {"exclude", "MASKS", "further folders to leave out, as masks separated by commas"},
    {"end", "MODE", "after the run: shutdown, lockdown, logoff, restart or poweroff"},
    {"suspend", "MODE", "after the run: standby or hibernate"},
    {"wait", "N", "the seconds Sorvex's status window stays (5)"},
    {"prompt", "MODE", "Sorvex's status window: wait, quiet, error or silent"},
};
