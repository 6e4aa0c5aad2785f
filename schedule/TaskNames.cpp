/*
 * Checks task names as file names, also refusing "." and "..", which name directories.
 */
#include "schedule/TaskNames.h"

#include "common/PathUtils.h"

bool IsValidTaskName(const QString& Name)
{
    return !Name.isEmpty() && IsValidFileName(Name) && Name != QLatin1String(".")
        && Name != QLatin1String("..");
}
