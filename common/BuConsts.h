#pragma once

#include <QString>

// The suite settings folder the main form chose, with a trailing '/'.
extern QString SettingsFolder;
