/* The engine's header compiles on its own, first in a translation unit, with
 * every warning on: nothing it needs may come from an earlier include. */
#include "mapengine.h"

/* Uses of what the header declares, so that the inline definitions are
 * compiled as well. */
MapBlockRecord *header_alone_probe(void) {
    return mappt ? MapGetBlock(0, 0) : NULL;
}
