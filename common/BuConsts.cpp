#include "common/BuConsts.h"

QString SettingsFolder;
