/* tiledconvert.h - whole-file conversion for fmpconvert: the table of file
 * formats, which picks the direction and the reader and writer by the
 * extensions; the reads, with their distinction between a file that cannot
 * be read (status 2) and one that is refused (status 1); and output written
 * only when all of it succeeded. */
#ifndef TILED_CONVERT_H
#define TILED_CONVERT_H

#include "tiledexport.h"
#include "tiledimport.h"

#include <functional>
#include <string>
#include <vector>

namespace tiled {

struct ConvertOptions {
    ImportOptions import;
    std::string encoding = "zlib"; /* export: csv, base64, zlib or zstd */
    int tick_ms = 10;              /* export: milliseconds of one tick */
    /* export: replace a tileset or picture that exists beside the output
     * (files the user did not name are otherwise never replaced) */
    bool force = false;
};

struct ConvertReport {
    std::vector<std::string> notes; /* what was not carried over exactly */
    std::string error;              /* why it failed */
};

/* A file format fmpconvert reads and writes, known by its extension. */
struct Format {
    const char *extension; /* lower case, without the dot */
    bool ours;             /* one of our map files; otherwise a Tiled map */
    /* Tiled maps: the extension of the tileset written beside an exported
     * map, the map's reader, and the writers of the map and its tileset. */
    const char *tileset_extension;
    bool (*read)(const std::string &text, const std::string &name, const std::string &dir,
                 const FileReader &reader, Map &out, std::string &why);
    bool (*write)(const Map &map, std::string &out, std::string &why);
    bool (*write_tileset)(const Tileset &ts, std::string &out, std::string &why);
};

/* The format path's extension names, in any case ("OUT.TMJ"); null when
 * none does. */
const Format *format_of(const std::string &path);

/* Converts in to out. Returns CLI_DONE, CLI_REFUSED (the input cannot be
 * converted) or CLI_FAILED (a file cannot be read or written, or the
 * extensions name no direction). An export writes the map, its tileset and
 * the tileset picture beside it (OUT.tsx or OUT.tsj, and OUT.png) together
 * or not at all, and refuses to replace either of those two when it exists
 * unless opt.force. */
int convert_file(const std::string &in, const std::string &out, const ConvertOptions &opt,
                 ConvertReport &rep);

/* Writes the map of ex, an export of d made with cells = false, in the
 * Tiled format fmt, through sink one piece after the other: the writer's
 * text with the cells of one tile layer (and the values of one group)
 * filled in at a time, so that no more than one layer's cells are ever held.
 * The text is the writer's own for the full map. false when sink fails or
 * the writer cannot write the map (the reason in why). */
typedef std::function<bool(const std::string &piece)> TextSink;
bool write_export_map(const MapData &d, Export &ex, const Format &fmt, const TextSink &sink,
                      std::string &why);

/* The names of the tileset and picture an export to out writes beside it:
 * out's folder and name without its extension, made a name Tiled's formats
 * can hold (a byte that is not UTF-8 becomes the character U+0080..U+00FF
 * of the same value, a control character "_"), with ext. */
std::string export_side_path(const std::string &out, const std::string &ext);

} // namespace tiled

#endif
