#include "dialogs/Side.h"
#include "engine/Other.h"
