#pragma once
#include <QString>
#include "common/Base.h"
