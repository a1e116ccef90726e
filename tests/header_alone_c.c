/* The engine's header compiles on its own as C99 too, strictly: the
 * interface has C linkage and MapGetBlock is inline in C as well. */
#include "mapengine.h"

MapBlockRecord *header_alone_c_probe(void) {
    return mappt ? MapGetBlock(0, 0) : NULL;
}
