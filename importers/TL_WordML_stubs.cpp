// Neutral bodies of the reader's operations that are not built yet, so that the library
// links. Each is removed in the change that gives the operation its real body.
#include "TL_WordML_imp.h"
