#pragma once

// The names a user gives scheduled tasks, checked where no window is: the schedules of
// Slotwright name their tasks as the wizard does.

#include <QString>

// A task name the store takes: not empty, no control character, none of * ? < > : " / \ |,
// neither "." nor "..".
bool IsValidTaskName(const QString& Name);
