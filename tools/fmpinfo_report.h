/* fmpinfo_report.h - fmpinfo's report of a map file as data: the chunks as
 * the core's walk met them (its account, MapLastRead), the engine's verdict
 * with the place of a fault taken from the engine's fault record, and what a
 * valid map holds (layers, animations, block records, cells). One text
 * printer and one JSON form read it; nothing here prints. */
#ifndef FMPINFO_REPORT_H
#define FMPINFO_REPORT_H

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "mapengine_core.h"

namespace fmpreport {

/* One chunk as the engine's walk met it. */
struct Chunk {
    int index = 0;
    std::string tag;        /* the tag bytes the file holds (fewer than 4 when cut) */
    long long offset = 0;   /* of the tag, from the start of the file */
    long long length = 0;   /* declared data length, signed as the engine reads it */
    long long present = 0;  /* data bytes the file really holds, 0 .. length */
    bool headercut = false; /* the file ends inside the 8-byte chunk header */
    std::string status;     /* "decoded", "skipped", "ignored", "cut short", ... */
    std::string note;       /* why, in words, or empty */
};

/* What the walk learned of the file's framing, in the report's terms. */
struct Walk {
    long long filesize = 0;
    bool containerok = false;     /* FORM, a length and FMAP are all there */
    std::string formtag, typetag; /* as found (may be short) */
    long long declared = -1;      /* L + 8, the container size its header declares; -1 unknown */
    std::string containerproblem; /* in words, when containerok is false */
    std::vector<Chunk> chunks;
    long long morechunks = 0; /* chunks the walk met past its list */
    MapHeaderInfo header = MapHeaderInfo();
    long long bkdtlength = -1;  /* data length of the last block data chunk, -1 none */
    long long bgfxlength = -1;  /* of the full-depth graphics chunk taken, -1 none */
    long long agfxlength = -1;  /* of the 8-bit graphics chunk taken, -1 none */
    long long andtframes = -1;  /* frames in the animation chunk's sequence, -1 unknown */
    long long andtrecords = -1; /* animation records after its end marker, -1 unknown */
    int layerchunk[MAPLAYERS] = {-1, -1, -1, -1, -1, -1, -1, -1}; /* chunk index per layer */
    std::vector<std::string> notes; /* container-level remarks, in words */
};

/* The walk of the last read, load or decode (MapLastRead) as the report
 * tells it: the container's problem and remarks in words. */
void walk_of_account(const MapReadInfo &info, Walk &out);

/* The index of the chunk whose bytes (header and data) hold offset, else of
 * the chunk whose data it is just past, or -1. */
int chunk_at(const Walk &w, long long offset);

/* A tag or other raw bytes made printable: letters, digits and punctuation as
 * they are, anything else as \xNN. */
std::string printable(const std::string &raw);

/* What to collect beyond the summary. */
struct Options {
    bool blocks = false; /* every block record */
    int cells = -1;      /* the cells of this layer (0..7), -1 none */
    bool full = false;   /* animation frame lists in full, however long */
};

/* Frames listed per animation record unless Options::full: past this the
 * list is cut and only counted, so the report grows with its input, not
 * with records times frames. */
const size_t frames_shown = 16;

/* Where the engine says the last load failed: the fields of its fault
 * record, -1 (or "") where a field does not apply. */
struct Fault {
    int code = 0;
    int chunk = -1;   /* index of the chunk in the walk */
    std::string tag;  /* its tag bytes */
    long offset = -1; /* byte offset in the file */
    int layer = -1;   /* 0..7 */
    int cellx = -1, celly = -1;
    int blockrecord = -1;
    int animrecord = -1;
    int animframe = -1;   /* the frame sequence value at fault */
    long itemoffset = -1; /* byte offset of the item at fault (a cell, record, frame) */
};

struct LayerInfo {
    int layer = 0;
    int chunk = -1; /* index in the chunk list */
    long long stored = 0;
    std::map<int, long> cells; /* cell value -> number of cells */
};

struct AnimInfo {
    int ref = 0; /* the cell value that refers to it */
    int record = 0;
    int type = 0, delay = 0, user = 0;
    int start = 0, end = 0, current = 0;
    bool inrange = false;    /* start..end lies inside the frame sequence */
    long long nframes = 0;   /* frames in start..end when inrange */
    std::vector<int> frames; /* the first frames_shown blocks, or all with --full */
};

/* One block record with graphic numbers (not bitmaps). */
struct BlockInfo {
    long bg = 0, fg = 0, fg2 = 0, fg3 = 0;
    long userlong1 = 0, userlong2 = 0;
    int usershort1 = 0, usershort2 = 0;
    int userbyte1 = 0, userbyte2 = 0, userbyte3 = 0;
    int flags = 0;
};

struct Verdict {
    bool valid = false;
    std::string text;      /* the engine's account, words only */
    Fault fault;           /* the engine's record */
    int chunk = -1;        /* the chunk the fault lies in (given, or from the fault's item) */
    long offset = -1;      /* the byte of the fault (given, or from the item's place) */
    bool inferred = false; /* chunk and byte are the place of the item at fault, not given */
    std::string where;     /* the place in words, or empty */
    std::string diagnosis; /* the whole sentence */
};

struct Report {
    std::string path;
    bool readable = true;
    std::string problem; /* why it is unreadable */
    Walk scan;
    /* Of a valid map, as the engine holds it. */
    int width = 0, height = 0, maptype = 0;
    std::vector<LayerInfo> layers;
    std::vector<AnimInfo> anims;
    long long animframes = -1;
    std::map<int, int> resolved; /* animated cell value -> the block it shows now, -1 unknown */
    bool hasblocks = false;
    std::vector<BlockInfo> blocks;
    int cellslayer = -1;      /* the layer of cells, -1 none */
    std::vector<short> cells; /* width x height values, rows top to bottom */
    std::string cellsproblem; /* why --cells N has nothing ("the map has no layer 3") */
    Verdict verdict;
};

/* The report of the map file path ("-": standard input), whose bytes are
 * data (size bytes), read by the engine's core into a record of its own: no
 * screen is needed and the engine's module state is not touched. */
void build(const std::string &path, const unsigned char *data, long long size, const Options &opt,
           Report &r);
/* A report of a file that cannot be read. */
void unreadable(const std::string &path, const std::string &why, Report &r);

/* 0 valid, 1 invalid, 2 unreadable (the tools' exit statuses). */
int status(const Report &r);

/* The report in words, for people. */
std::string text(const Report &r);
/* The layer of cells as CSV: one line a row, values separated by commas. */
std::string cells_csv(const Report &r);
/* The report as JSON; every string is made valid UTF-8 (a byte that is not
 * part of a UTF-8 sequence becomes the character of the same number). */
nlohmann::ordered_json json(const Report &r);
/* s as valid UTF-8, as json() does it. */
std::string utf8(const std::string &s);
/* The JSON form as text: indented, valid UTF-8. */
std::string dump(const nlohmann::ordered_json &j);

} // namespace fmpreport

#endif
