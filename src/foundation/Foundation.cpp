// The foundation is mostly templates; this unit anchors the library.
#include "foundation/Qwel.h"
#include "foundation/Value.h"
