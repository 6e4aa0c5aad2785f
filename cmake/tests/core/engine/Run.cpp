#include "common/Base.h"
#include "common/Window.h"
#include "platform/Generated.h"

#include <QComboBox>
#include <QString>
#include <cstdio>
