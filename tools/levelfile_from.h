/* levelfile_from.h - the way back from a map file to a level description:
 * the map is read by the engine's core into a MapData record (no screen)
 * and written out as level text and a tileset picture from which fmpbuild
 * makes the same map again. */
#ifndef LEVELFILE_FROM_H
#define LEVELFILE_FROM_H

#include <string>
#include <vector>

#include "picture.h"

namespace levelfile {

struct FromResult {
    std::string text;                 /* the level description */
    Picture tileset;                  /* every graphic block, in order, row by row */
    std::vector<std::string> dropped; /* what of the map a description cannot carry */
};

/* Reads the map image (a whole map file of size bytes) with MapReadImage,
 * within the engine's memory ceiling, and describes it; tileset_name is
 * written as the [map] tileset. Returns 0, or CLI_REFUSED (the engine
 * refuses the map, or it holds what a description cannot) or CLI_FAILED
 * (no memory) with the reason in why. The module state is not touched. */
int from_map(const unsigned char *image, size_t size, const std::string &tileset_name,
             FromResult &out, std::string &why);

} // namespace levelfile

#endif
