/*
 * Passes the command line to RunTaskRunner; its result becomes the exit status.
 */
#include "apps/taskrun/TaskRunner.h"
#include "platform/VersionNote.h"

#include <QCoreApplication>

SORVANE_VERSION_BLOCK("sorvane-taskrun", "Runs Sorvane's scheduled tasks", "")

int main(int argc, char** argv)
{
    // Must exist first: without an application object, arguments() returns an empty list.
    QCoreApplication app(argc, argv);
    return RunTaskRunner(QCoreApplication::arguments().mid(1));
}
