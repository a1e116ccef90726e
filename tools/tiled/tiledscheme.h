/* tiledscheme.h - how an exported map keeps what Tiled has no place for, so
 * that the import rebuilds exactly the same map: the header values, the
 * colour map, every block record, the animation records and their frame
 * sequence as map properties, and each of our layers' cell values as a
 * property of its group. Binary values are base64 of zlib, little-endian. */
#ifndef TILED_SCHEME_H
#define TILED_SCHEME_H

#include <stdint.h>

#include <string>
#include <vector>

namespace tiled {

/* Property names. */
#define FMP_FORMAT "fmp.format" /* "1" */
#define FMP_HEADER                                                                                 \
    "fmp.header"            /* type,islsb,depth,blockstrsize,numblockstr,numblockgfx,clickmask */
#define FMP_CMAP "fmp.cmap" /* colour map bytes */
#define FMP_GFX8 "fmp.gfx8" /* 8-bit maps: the graphics' palette indices */
#define FMP_BLOCKS                                                                                 \
    "fmp.blocks" /* 32 bytes a record: 4 x int32 graphics, 2 x int32, 2 x uint16, 4 bytes */
#define FMP_ANIMS                                                                                  \
    "fmp.anims" /* int32 count of records, 16 bytes each (marker first), int32 count of frames,    \
                   int32 each */
#define FMP_NOVC "fmp.novc" /* the system-memory list text, when it is printable ASCII */
#define FMP_NOVC_BYTES                                                                             \
    "fmp.novc.bytes"          /* the system-memory list text holding other bytes, packed */
#define FMP_CELLS "fmp.cells" /* group property: int16 cell values, row after row */

std::string pack_bytes(const std::vector<uint8_t> &raw);
bool unpack_bytes(const std::string &text, size_t max, std::vector<uint8_t> &raw, std::string &why);

} // namespace tiled

#endif
