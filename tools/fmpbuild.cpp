/* fmpbuild.cpp - the map builder command: reads a level description and its
 * tileset and writes the map file (the level file library does the work),
 * or with --from describes a map file as a level and its tileset. Runs
 * without a display.
 */
#include <getopt.h>
#include <stdio.h>
#include <string.h>

#include <exception>
#include <new>
#include <string>

#include "cli.h"
#include "levelfile.h"
#include "levelfile_from.h"
#include "mapengine_core.h"
#include "mapengine_version.h"
#include "mapwriter.h"
#include "outfile.h"
#include "picture.h"

// Turns a level description and its tileset picture into a map file, or with --from turns a map
// file back into a level and a PNG. main wraps run so that exceptions become messages, and run
// parses the arguments into one Options and hands it to build or from. Both check paths and memory
// limits first, convert everything in memory and open their outputs only at the end, so a refused
// input leaves earlier output files alone. Helpers print to standard error and return the exit
// status, which callers pass straight up: 1 for refused input, 2 for failed files, memory or
// arguments.
static const char *const usage_head =
    "NAME\n"
    "    fmpbuild - build a map file from a readable level description\n"
    "\n"
    "SYNOPSIS\n"
    "    fmpbuild LEVEL -o OUT.fmp [--tileset-dir DIR] [--type N]\n"
    "             [--byteorder little|big] [--depth D] [--max-memory BYTES]\n"
    "    fmpbuild --from MAP.fmp -o LEVEL [--tileset-out PNG] [--force]\n"
    "    fmpbuild --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Reads the level description LEVEL (format below; '-' reads standard\n"
    "    input), reads its tileset picture, cuts it into blocks of the level's\n"
    "    block size and writes a FORM/FMAP map file: header, block records,\n"
    "    animations, block graphics and one layer chunk per grid. Needs no\n"
    "    display. The output is written to a temporary file beside OUT and\n"
    "    renamed over it only when complete: on any failure OUT is untouched.\n"
    "\n"
    "OPTIONS\n"
    "    -o, --output OUT     the file to write (required); '-' writes to\n"
    "                         standard output. A map must end in .fmp; an\n"
    "                         output that is one of the inputs is refused\n"
    "    -T, --tileset-dir DIR\n"
    "                         look for the tileset in DIR instead of the\n"
    "                         level's folder (for pictures made at build time)\n"
    "    --type N             map type 0..3, instead of the level's\n"
    "    --byteorder little|big\n"
    "                         byte order, instead of the level's\n"
    "    --depth D            graphics depth 8, 15, 16, 24 or 32, instead of\n"
    "                         the level's\n"
    "    --from MAP.fmp       the other way: read the map file MAP (through\n"
    "                         the engine) and write a level description OUT\n"
    "                         (.level or .txt) and its tileset, a PNG, from\n"
    "                         which fmpbuild makes the same map again\n"
    "    --tileset-out PNG    with --from: where the tileset goes (.png);\n"
    "                         default OUT with .png for its extension, which\n"
    "                         is then a file you did not name: when it\n"
    "                         exists the command is refused unless --force\n"
    "                         (a link, FIFO or device there is never written)\n"
    "    --force              with --from: replace OUT.png when it exists\n"
    "    --max-memory BYTES   the most fmpbuild may hold for the level, the\n"
    "                         tileset and the map (K, M or G may follow the\n"
    "                         number; default 1G); larger inputs are refused\n"
    "    -h, --help           this text\n"
    "    --version            the version\n"
    "\n"
    "LIMITS\n"
    "    A level text is read up to 256 MiB (and a quarter of --max-memory);\n"
    "    a tileset picture up to 16384 pixels on a side and 64 Mpixel, its\n"
    "    size read from its header before anything is decoded. Inputs must be\n"
    "    regular files or standard input.\n"
    "\n"
    "LEVEL FORMAT\n";

// Printed directly after levelfile::format_help, hence the empty first line. The statuses listed
// here have to stay in step with CLI_DONE, CLI_REFUSED and CLI_FAILED.
static const char *const usage_tail =
    "\n"
    "    Pixels of the mask colour (255, 0, 255) are transparent where a\n"
    "    graphic is drawn masked (foregrounds); at depth 8 they become colour\n"
    "    index 0. A warning tells, once, how many pixels of the tileset were\n"
    "    neither fully clear nor fully opaque (their alpha is lost), and how\n"
    "    many opaque pixels lie close to the mask colour (they show as pink\n"
    "    fringes).\n"
    "\n"
    "    --from writes block records and animations one legend entry each,\n"
    "    keys handed out in order from the characters a-z, A-Z, 0-9 and then\n"
    "    the other printable ones; more entries than 92 take keys of two\n"
    "    characters (cellchars = 2; three past 8464). At depth 8 the colours\n"
    "    come back the same, their order in the colour map may not.\n"
    "\n"
    "EXIT STATUS\n"
    "    0   the map (or with --from the level) was written\n"
    "    1   the input was refused: the level description is wrong (each\n"
    "        fault is reported as FILE:LINE:COLUMN: message), the tileset\n"
    "        does not fit it, or the map type cannot hold a value\n"
    "    2   a file could not be read or written, memory ran out, or the\n"
    "        arguments are wrong\n"
    "\n"
    "EXAMPLES\n"
    "    A two-block level on a tileset of 16x16 blocks:\n"
    "\n"
    "        [map]\n"
    "        tileset = tiles.png\n"
    "        blocksize = 16x16\n"
    "        [legend]\n"
    "        . bg=1\n"
    "        # bg=2 solid\n"
    "        [layer 0]\n"
    "        ........\n"
    "        ##....##\n"
    "        ########\n"
    "\n"
    "    fmpbuild level.txt -o level.fmp\n"
    "    fmpbuild game/sample.level -T build/art -o build/assets/sample.fmp\n"
    "    fmpbuild --from level.fmp -o copy.level     (also writes copy.png)\n"
    "    fmpbuild --from level.fmp -o copy.level --tileset-out art/copy.png\n"
    "\n"
    "FILES\n"
    "    LEVEL, its tileset  read, never written\n"
    "    OUT                 written through a temporary file beside it,\n"
    "                        renamed over it once whole\n"
    "    OUT.png             with --from, beside a level OUT: the tileset;\n"
    "                        replaced only with --force\n"
    "\n"
    "SEE ALSO\n"
    "    fmpinfo(1) checks the map; fmprender(1) and fmpview(1) show it;\n"
    "    fmpconvert(1) goes to and from Tiled maps.\n";

// Wrong arguments share status 2 with file failures; status 1 is kept for refused input. Returning
// the status lets a caller report and leave in one statement.
static int usage_error(const std::string &msg) {
    fprintf(stderr, "fmpbuild: %s (see fmpbuild --help)\n", msg.c_str());
    return CLI_FAILED;
}

// Unlike usage_error the caller picks the status, because the same kind of message can mean
// refused input or a failed file.
static int failed(const std::string &msg, int status) {
    fprintf(stderr, "fmpbuild: %s\n", msg.c_str());
    return status;
}

// Keeps the trailing slash, so a file name can be appended as it is: game/sample.level gives
// game/. A path without a slash gives an empty string, which leaves the appended name relative to
// the current folder.
static std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The complement of folder_of: the two results joined give the path back.
static std::string name_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the command line asked for. build uses level, tileset_dir, type, depth and order; from uses
// from, tileset_out and force; out and max_memory serve both. An empty string means the option was
// not given.
struct Options {
    std::string level, out, tileset_dir, from, tileset_out;
    // -1 means not given, so the level's own value stands. It has to lie outside the accepted
    // values, since 0 is a valid type and a valid order. For order, 1 is little and 0 is big.
    int type = -1, depth = -1, order = -1;
    bool force = false; /* --from: replace the tileset picture nobody named */
    // 1 GiB, the default that the help text promises.
    long long max_memory = 1LL << 30;
};

/* Writes bytes to path through a temporary file; status 2 with the reason. */
static int write_out(const std::string &path, const std::vector<unsigned char> &bytes) {
    // The output is opened only when the bytes are complete, so nothing that fails earlier in
    // build touches the disk.
    OutFile f;
    std::string why;
    if (!f.open(path, why)) return failed("cannot write '" + path + "': " + why, CLI_FAILED);
    /* A failed write is kept and reported by commit, which then removes
     * the temporary file. */
    f.write(bytes);
    if (!f.commit(why)) return failed("cannot write '" + path + "': " + why, CLI_FAILED);
    return CLI_DONE;
}

// One line for each diagnostic, on standard error, because standard output may be carrying the map
// when OUT is '-'.
static void print_diags(const std::string &name, const std::vector<levelfile::Diagnostic> &d) {
    for (const levelfile::Diagnostic &x : d)
        fprintf(stderr, "%s\n", levelfile::format(name, x).c_str());
}

// Runs from the cheapest check to the dearest: names, level text, memory estimate, picture, map.
// Each step returns on its first failure, and the output is not opened before write_out at the
// end.
static int build(const Options &o) {
    // Checked before anything is read, so mistyped arguments cannot end up replacing a file of
    // another kind.
    if (out_extension(o.out) != "fmp" && o.out != "-")
        return usage_error("the output '" + o.out + "' is a map and must end in .fmp");
    // '-' on either side is a stream and not a path, so there is nothing to compare.
    if (o.out != "-" && o.level != "-" && out_same_file(o.out, o.level))
        return failed("the output '" + o.out + "' is the level description itself; refused",
                      CLI_FAILED);
    std::vector<unsigned char> bytes;
    std::string why;
    // The text gets a quarter of the ceiling at most, as its parsed form and the picture have to
    // fit too. With the default of 1 GiB the quarter is 256 MiB; with --max-memory 1M it is 262144
    // bytes.
    const long long cap = std::min(levelfile::max_text_bytes, o.max_memory / 4);
    if (!cli_read_input(o.level, cap, bytes, why))
        return failed("cannot read '" + o.level + "': " + why, CLI_FAILED);
    // The name diagnostics begin with; a bare '-' before the line and column would be hard to
    // read.
    const std::string name = o.level == "-" ? "(standard input)" : o.level;

    levelfile::Level lv;
    std::vector<levelfile::Diagnostic> diags;
    // A faulty level is refused input, status 1, and all the collected diagnostics are printed,
    // not just the first.
    if (!levelfile::parse(std::string(bytes.begin(), bytes.end()), lv, diags)) {
        print_diags(name, diags);
        return CLI_REFUSED;
    }
    // Swapping with an empty temporary gives the memory back, where clear would keep the capacity.
    // The raw text is no longer needed once parsed, and the picture is loaded next.
    std::vector<unsigned char>().swap(bytes);
    // The overrides come after parsing, which fills lv, and before build_map, which reads it. Put
    // earlier, they could be overwritten by the level's own values.
    if (o.type >= 0) lv.maptype = o.type;
    if (o.order >= 0) lv.lsb = o.order == 1;
    if (o.depth >= 0) lv.depth = o.depth;

    /* What the map will hold, against the ceiling, before it is made: the
     * cells (parsed, copied and encoded) and the graphics. */
    long long layers = 0;
    // Empty layer slots hold no cells and are left out of the estimate.
    for (int i = 0; i < 8; i++)
        layers += lv.layers[i].empty() ? 0 : 1;
    // Three copies of each cell at 2 bytes: two layers of 100x100 give 3 * 2 * 100 * 100 * 2 =
    // 120000 bytes. The leading 3LL makes the whole product long long instead of int.
    const long long cells = 3LL * layers * lv.width * lv.height * 2;
    if (cells > o.max_memory)
        return failed(name + ": the map's " + std::to_string(layers) + " layers of " +
                          std::to_string(lv.width) + "x" + std::to_string(lv.height) +
                          " cells need more than --max-memory " + std::to_string(o.max_memory) +
                          " bytes",
                      CLI_FAILED);

    // An absolute tileset path is taken as it is. Otherwise tiles.png named in game/sample.level
    // becomes game/tiles.png, or build/art/tiles.png with -T build/art. A level from standard
    // input has no folder, so its tileset is looked for from the current folder.
    std::string pic_path =
        lv.tileset[0] == '/'
            ? lv.tileset
            : (o.tileset_dir.empty() ? folder_of(o.level) : o.tileset_dir + "/") + lv.tileset;
    // Where the level names its tileset. Both load errors and the warning below reuse it with
    // their own message, so they point at that line of the level.
    levelfile::Diagnostic at{lv.tileset_line, lv.tileset_col, ""};
    // This check has to wait until here, because the tileset's path is known only after the level
    // has been parsed.
    if (o.out != "-" && out_same_file(o.out, pic_path))
        return failed("the output '" + o.out + "' is the tileset '" + pic_path + "'; refused",
                      CLI_FAILED);
    /* The picture's RGBA, the cut blocks and the written map together take
     * about 12 bytes a pixel at the most. */
    PictureLimits lim;
    // The picture gets what the cells leave over. With --max-memory 1M and 120000 bytes of cells
    // that is 928576 / 12 = 77381 pixels. The outer min can only lower the reader's own limit, and
    // the max keeps it at 1 or more when nothing is left.
    lim.max_pixels = std::min(lim.max_pixels, std::max(1LL, (o.max_memory - cells) / 12));
    Picture pic;
    // Opened and closed at once just to tell two failures apart: a file that cannot be opened ends
    // with status 2, one that opens but is not accepted as a picture with status 1 below.
    if (FILE *f = cli_open_regular(pic_path, why)) {
        fclose(f);
    } else {
        at.message = "cannot load tileset '" + pic_path + "' (" + why + ")";
        print_diags(name, {at});
        return CLI_FAILED;
    }
    /* Readable but refused: not a picture we take, or over the limits. */
    if (!picture_read_file(pic_path, pic, why, lim)) {
        at.message = "cannot load tileset '" + pic_path + "' (" + why + ")";
        print_diags(name, {at});
        return CLI_REFUSED;
    }
    levelfile::Warnings warn;
    mapwriter::Map m;
    // Faults found while joining level and picture are reported like parse faults and also count
    // as refused input.
    if (!levelfile::build_map(lv, pic, m, diags, &warn)) {
        print_diags(name, diags);
        return CLI_REFUSED;
    }
    // Only a warning: the map is still written and the status stays that of write_out.
    if (warn.partial_alpha || warn.fringe) {
        at.message = "warning: tileset '" + pic_path + "': " + std::to_string(warn.partial_alpha) +
                     " pixels neither fully clear nor fully opaque (below half opacity they "
                     "became the mask colour, the others opaque), " +
                     std::to_string(warn.fringe) +
                     " opaque pixels close to the mask colour (they show as pink fringes)";
        print_diags(name, {at});
    }
    return write_out(o.out, mapwriter::write(m));
}

// Settles both output paths before reading the map, then converts in memory and publishes the
// level and the picture together.
static int from(const Options &o) {
    const std::string ext = out_extension(o.out);
    if (o.out != "-" && ext != "level" && ext != "txt")
        return usage_error("with --from the output '" + o.out +
                           "' is a level description and must end in .level or .txt");
    std::string png = o.tileset_out;
    // Only the last extension is replaced: copy.level gives copy.png, and a.b.level gives a.b.png.
    // A level on standard output has no name to derive one from, so the picture must then be
    // named.
    if (png.empty()) {
        if (o.out == "-") return usage_error("--from with -o - needs --tileset-out PNG");
        size_t dot = o.out.rfind('.');
        png = o.out.substr(0, dot) + ".png";
    }
    if (out_extension(png) != "png")
        return usage_error("the tileset '" + png + "' is written as PNG and must end in .png");
    if (png == "-") return usage_error("the tileset cannot go to standard output");
    // Either output could overwrite the map being read, so both are compared with it. A '-' is a
    // stream and is skipped.
    for (const std::string &p : {o.out, png})
        if (p != "-" && o.from != "-" && out_same_file(p, o.from))
            return failed("the output '" + p + "' is the map '" + o.from + "' itself; refused",
                          CLI_FAILED);
    if (o.out != "-" && (o.out == png || out_same_file(o.out, png)))
        return usage_error("the level and its tileset cannot be the same file");
    /* A picture named after the level is a file the user did not name: one
     * that exists is replaced only when asked, and never through a link or
     * into a special file. */
    const bool named = !o.tileset_out.empty();
    std::string why;
    // On refusal why is either the word exists, which selects the advice about --force, or a
    // phrase that reads on after the file name. These messages depend on that wording.
    if (!named && !out_may_write_beside(png, o.force, why))
        return failed(why == "exists"
                          ? "'" + png +
                                "' exists; --from writes the tileset picture there. Give "
                                "--force to replace it, or --tileset-out PNG to write it "
                                "elsewhere"
                          : "'" + png + "' " + why +
                                "; --from writes the tileset picture there, "
                                "and never through a link or into a special file (give "
                                "--tileset-out PNG)",
                      CLI_FAILED);

    std::vector<unsigned char> image;
    // An eighth of the ceiling, 128 MiB by default. The image stays in memory until this function
    // returns, beside the engine's map, the level text and the picture.
    if (!cli_read_input(o.from, o.max_memory / 8, image, why))
        return failed("cannot read '" + o.from + "': " + why, CLI_FAILED);
    /* The engine's own ceiling bounds what reading the map may allocate. */
    MapSetMemoryLimit(long(o.max_memory));
    levelfile::FromResult res;
    /* The level names its tileset relative to its own folder. */
    std::string tileset_name =
        o.out != "-" && folder_of(o.out) == folder_of(png) ? name_of(png) : png;
    // Needs the engine's limit set above. Its status is passed on unchanged, so from_map decides
    // whether a failure counts as refused input or as a failed run.
    int st = levelfile::from_map(image.data(), image.size(), tileset_name, res, why);
    if (st != CLI_DONE) return failed(o.from + ": " + why, st);
    for (const std::string &d : res.dropped)
        fprintf(stderr, "fmpbuild: warning: %s: %s is not carried over\n", o.from.c_str(),
                d.c_str());

    // Encoded before either output is opened, so an encoding failure happens while there are no
    // output files to deal with.
    std::vector<unsigned char> png_bytes;
    if (!picture_write_png(res.tileset, png_bytes))
        return failed("cannot encode the tileset", CLI_FAILED);
    // Both files are opened before either is written, so an unwritable place for the picture is
    // found before the level is put in place.
    OutFile level_file, png_file;
    if (!level_file.open(o.out, why)) return failed("cannot write '" + o.out + "': " + why, 2);
    // The mode carries the difference between a picture path the user gave and one derived from
    // the level's name on to the opening itself, after the earlier check.
    if (!png_file.open(png, why, named ? OutFile::NAMED : OutFile::BESIDE))
        return failed("cannot write '" + png + "': " + why, 2);
    // The results are not looked at here: a failed write is kept by the file and comes out at the
    // commit.
    level_file.write(res.text);
    png_file.write(png_bytes);
    /* The tileset first: a level naming a missing picture is worse than a
     * picture without its level. Both appear or neither. */
    if (!outfile_commit_all({&png_file, &level_file}, why))
        return failed("cannot write " + why, CLI_FAILED);
    return CLI_DONE;
}

static int run(int argc, char **argv) {
    enum {
        // Options without a short form start at 256, above every character code, so they cannot
        // collide with 'o', 'T', 'h' or the ':' and '?' that getopt_long returns.
        OPT_TYPE = 256,
        OPT_ORDER,
        OPT_DEPTH,
        OPT_FROM,
        OPT_TILESET_OUT,
        OPT_MAX_MEMORY,
        OPT_FORCE,
        OPT_VERSION
    };
    static const struct option longopts[] = {
        {"output", required_argument, nullptr, 'o'},
        {"tileset-dir", required_argument, nullptr, 'T'},
        {"type", required_argument, nullptr, OPT_TYPE},
        {"byteorder", required_argument, nullptr, OPT_ORDER},
        {"depth", required_argument, nullptr, OPT_DEPTH},
        {"from", required_argument, nullptr, OPT_FROM},
        {"tileset-out", required_argument, nullptr, OPT_TILESET_OUT},
        {"max-memory", required_argument, nullptr, OPT_MAX_MEMORY},
        {"force", no_argument, nullptr, OPT_FORCE},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, OPT_VERSION},
        {nullptr, 0, nullptr, 0}};
    Options o;
    long long v;
    // Silences getopt's own messages; the ':' and default cases below report in this program's
    // form.
    opterr = 0;
    int c;
    // The leading colon in the option string makes a missing value come back as ':' instead of
    // '?', which is how the two errors are told apart.
    while ((c = getopt_long(argc, argv, ":o:T:h", longopts, nullptr)) != -1) {
        // optarg is null for options without a value, and a std::string must not be built from a
        // null pointer.
        const std::string a = optarg ? optarg : "";
        switch (c) {
        case 'h':
            fputs(usage_head, stdout);
            fputs(levelfile::format_help, stdout);
            fputs(usage_tail, stdout);
            return CLI_DONE;
        case OPT_VERSION:
            printf("fmpbuild (fmapengine) %s\n", MAPENGINE_VERSION_STRING);
            return CLI_DONE;
        case 'o':
            o.out = a;
            break;
        case 'T':
            o.tileset_dir = a;
            break;
        case OPT_TYPE:
            // v is copied into the options only after the check has passed, and MAPMAXTYPE sets
            // the upper bound. The message spells the range out, so it must change along with that
            // constant.
            if (!cli_parse_int(optarg, 0, MAPMAXTYPE, &v))
                return usage_error("--type takes 0, 1, 2 or 3, not '" + a + "'");
            o.type = int(v);
            break;
        case OPT_ORDER:
            if (a != "little" && a != "big")
                return usage_error("--byteorder takes little or big, not '" + a + "'");
            // Stores 1 for little and 0 for big; build turns it into lv.lsb with order == 1.
            o.order = a == "little";
            break;
        case OPT_DEPTH:
            // The range alone is not enough: 12 lies between 8 and 32 but is no accepted depth, so
            // the list is tested as well.
            if (!cli_parse_int(optarg, 8, 32, &v) ||
                (v != 8 && v != 15 && v != 16 && v != 24 && v != 32))
                return usage_error("--depth takes 8, 15, 16, 24 or 32, not '" + a + "'");
            o.depth = int(v);
            break;
        case OPT_FROM:
            o.from = a;
            break;
        case OPT_TILESET_OUT:
            o.tileset_out = a;
            break;
        case OPT_FORCE:
            o.force = true;
            break;
        case OPT_MAX_MEMORY:
            // The bounds are 1 MiB and 1024 GiB. The lower one keeps the shares taken later, a
            // quarter or an eighth, well above zero.
            if (!cli_parse_bytes(optarg, 1LL << 20, 1LL << 40, &o.max_memory))
                return usage_error("--max-memory takes a size from 1M to 1024G, not '" + a + "'");
            break;
        // A value can only be missing when the option is the last argument, so optind has just
        // passed it and optind - 1 finds its name.
        case ':': {
            const char *name = argv[optind - 1];
            return usage_error(std::string(name) + " needs a value");
        }
        default: {
            const char *name = argv[optind - 1];
            return usage_error(std::string("unknown option '") + name + "'");
        }
        }
    }
    // GNU getopt_long moves operands behind the options, so LEVEL may stand before -o, as in the
    // help's examples. A lone '-' counts as an operand and arrives here as the level.
    for (int i = optind; i < argc; i++) {
        if (!o.level.empty())
            return usage_error("more than one level given ('" + o.level + "', '" + argv[i] + "')");
        o.level = argv[i];
    }
    // --from alone selects the direction. The two inputs exclude each other, and a missing output
    // is reported with the extension that fits the direction.
    if (!o.from.empty()) {
        if (!o.level.empty()) return usage_error("--from takes no level description");
        if (o.out.empty()) return usage_error("no output given (-o OUT.level)");
        return from(o);
    }
    if (o.level.empty()) return usage_error("no level description given");
    if (o.out.empty()) return usage_error("no output given (-o OUT.fmp)");
    return build(o);
}

// bad_alloc derives from exception, so its handler must come first or the general one would catch
// it. Both end with status 2, as the help text says for memory running out.
int main(int argc, char **argv) {
    /* No exception leaves the program: running out of memory is a message. */
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        return failed("out of memory", CLI_FAILED);
    } catch (const std::exception &e) {
        return failed(std::string("cannot go on: ") + e.what(), CLI_FAILED);
    }
}
