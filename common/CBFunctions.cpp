#include "common/CBFunctions.h"

// The types of this module are declared in its header; the gate is small enough to be inline.
