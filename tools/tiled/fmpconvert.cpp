/* fmpconvert.cpp - converts maps between the Tiled editor's formats and ours:
 * TMX or TMJ in, FMP out (tiledimport.h); FMP in, TMX or TMJ with its
 * tileset and picture out (tiledexport.h). The direction comes from the file
 * extensions (tiledconvert.h's table of formats). The work is in the Tiled
 * library; this file parses options and prints. */
#include "cli.h"
#include "mapengine_core.h"
#include "outfile.h"
#include "tiledconvert.h"

#include <getopt.h>
#include <stdio.h>
#include <string.h>

#include <string>

// Turns the command line into a filled-in tiled::ConvertOptions and one call of
// tiled::convert_file, then prints what that call reports. The text below is what --help prints;
// it repeats the value ranges that main checks, so a change to one has to be made in the other.
// main reads the options in a getopt_long loop, where the first bad value ends the run through
// usage_error before any conversion starts, and looks at the input and output names only after
// that. Notes and errors go to standard error, which leaves standard output free for a map written
// with -o -.
static const char usage_text[] =
    "NAME\n"
    "    fmpconvert - convert tile maps between Tiled's TMX/TMJ and FORM/FMAP\n"
    "\n"
    "SYNOPSIS\n"
    "    fmpconvert IN.tmx|IN.tmj -o OUT.fmp [--depth 8|15|16|24|32]\n"
    "               [--maptype 0..3] [--byteorder little|big] [--tick-ms N]\n"
    "               [--fold 4|1] [--quiet]\n"
    "    fmpconvert IN.fmp -o OUT.tmx|OUT.tmj [--encoding csv|base64|zlib|zstd]\n"
    "               [--tick-ms N] [--force] [--quiet]\n"
    "    fmpconvert --help\n"
    "\n"
    "DESCRIPTION\n"
    "    A Tiled map (TMX or TMJ, with embedded or external TSX/TSJ tilesets)\n"
    "    becomes one of our map files, drawn as Tiled draws it: each tile a\n"
    "    cell shows becomes a graphic block (flipped as the cell says, placed\n"
    "    where Tiled places tiles larger than the grid), identical graphics\n"
    "    one block, and Tiled's tile layers, in drawing order, are folded four\n"
    "    at a time into one of our layers: background, foreground,\n"
    "    foreground2, foreground3. Tile animations become animated blocks;\n"
    "    tile properties solid, collide0..collide3, seethrough, userlong1,\n"
    "    userlong2, usershort1, usershort2, userbyte1..userbyte3 become block\n"
    "    flags and user values.\n"
    "\n"
    "    One of our maps becomes a Tiled map OUT.tmx or OUT.tmj, its tileset\n"
    "    OUT.tsx or OUT.tsj beside it and the tileset picture OUT.png: each of\n"
    "    our layers a group \"layer N\" of tile layers \"background\",\n"
    "    \"foreground\", \"foreground2\" and \"foreground3\". The block record of\n"
    "    every cell is kept so that converting back gives the same map. The\n"
    "    extension decides the format, in any case (OUT.TMJ is JSON). The\n"
    "    tileset and the picture are files you did not name: when one of them\n"
    "    exists the export is refused unless --force, and one that is a\n"
    "    symbolic link, a FIFO or a device is never written.\n"
    "\n"
    "    Unless --quiet, one line is printed for each thing that could not be\n"
    "    carried over exactly. The output appears only when the conversion\n"
    "    succeeds; a failed one leaves no file behind.\n"
    "\n"
    "OPTIONS\n"
    "    -o OUT          The file to write (required); - is standard output\n"
    "                    for a map file.\n"
    "    --depth D       Bits per pixel of the graphics: 8, 15, 16, 24 or 32\n"
    "                    (default 16).\n"
    "    --maptype T     Layer encoding of the map file, 0 to 3 (default 1).\n"
    "    --byteorder B   little or big (default little).\n"
    "    --tick-ms N     Milliseconds of one animation tick, 1 to 60000\n"
    "                    (default 10): a frame Tiled shows for 100 ms lasts 10\n"
    "                    ticks.\n"
    "    --fold 4|1      Tiled layers in one of ours (default 4); 1 puts each\n"
    "                    Tiled layer in the background of one of ours.\n"
    "    --encoding E    Layer data of an exported map: csv, base64, zlib\n"
    "                    (base64 of zlib, the default) or zstd.\n"
    "    --force         Export: replace OUT.tsx (or OUT.tsj) and OUT.png when\n"
    "                    they exist.\n"
    "    -q, --quiet     Print nothing but errors.\n"
    "    --version       Print the version and exit.\n"
    "    -h, --help      Print this text and exit.\n"
    "\n"
    "EXIT STATUS\n"
    "    0   converted\n"
    "    1   the input is refused (what and where is printed)\n"
    "    2   a file cannot be read or written, or the command line is wrong\n"
    "\n"
    "EXAMPLES\n"
    "    fmpconvert level.tmx -o level.fmp --depth 32\n"
    "    fmpconvert level.tmj -o level.fmp --fold 1 --tick-ms 20\n"
    "    fmpconvert sample.fmp -o sample.tmx\n"
    "\n"
    "FILES\n"
    "    IN, its tileset and picture\n"
    "                    read, never written\n"
    "    OUT             written through a temporary file beside it, renamed\n"
    "                    over it once whole\n"
    "    OUT.tsx, OUT.tsj, OUT.png\n"
    "                    beside an exported map: its tileset and picture,\n"
    "                    replaced only with --force; all files of one\n"
    "                    conversion are put in place together or not at all\n"
    "\n"
    "SEE ALSO\n"
    "    fmpinfo(1) checks the map file; fmpbuild(1) builds one from a text\n"
    "    level; fmprender(1) and fmpview(1) show it; tiled(1), the editor.\n";

// Returns the status instead of exiting, so that main can print and leave in one statement. A
// wrong command line shares its exit status with a file that cannot be read or written, as the
// usage text says.
static int usage_error(const char *what) {
    fprintf(stderr, "fmpconvert: %s (see fmpconvert --help)\n", what);
    return CLI_FAILED;
}

int main(int argc, char **argv) {
    // Recognised only as the sole argument. The option table has no entry for it, so beside other
    // arguments it is reported as an unknown option.
    if (argc == 2 && !strcmp(argv[1], "--version")) {
        printf("fmpconvert (fmapengine) %s\n", MAPENGINE_VERSION_STRING);
        return CLI_DONE;
    }
    // The last field of each entry is the value getopt_long returns and the switch tests. Only o,
    // q and h are also in the short option string, so the other letters are internal keys: -d on a
    // command line is refused, --depth is not. The all-zero entry ends the table and must stay
    // last.
    static const option longopts[] = {{"output", required_argument, nullptr, 'o'},
                                      {"depth", required_argument, nullptr, 'd'},
                                      {"maptype", required_argument, nullptr, 't'},
                                      {"byteorder", required_argument, nullptr, 'b'},
                                      {"tick-ms", required_argument, nullptr, 'k'},
                                      {"fold", required_argument, nullptr, 'f'},
                                      {"encoding", required_argument, nullptr, 'e'},
                                      {"force", no_argument, nullptr, 'F'},
                                      {"quiet", no_argument, nullptr, 'q'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    // Options not given keep the defaults that ConvertOptions sets up; the loop only overwrites.
    // An empty out means that no output was named.
    tiled::ConvertOptions opt;
    std::string out;
    bool quiet = false;
    long long v;
    int c;
    // Silences getopt's own messages; the default case words them in this tool's form.
    opterr = 0;
    // GNU getopt_long moves operands behind the options as it goes, which is why IN may stand
    // before -o. When the loop ends, optind is the index of the first operand.
    while ((c = getopt_long(argc, argv, "o:qh", longopts, nullptr)) != -1) {
        switch (c) {
        case 'o':
            out = optarg;
            break;
        case 'd':
            // The range alone would let 20 through, so the list of depths follows. v is read only
            // once the parse has succeeded, as || stops at the first true test.
            if (!cli_parse_int(optarg, 8, 32, &v) ||
                (v != 8 && v != 15 && v != 16 && v != 24 && v != 32))
                return usage_error("--depth takes 8, 15, 16, 24 or 32");
            opt.import.depth = (int)v;
            break;
        case 't':
            if (!cli_parse_int(optarg, 0, 3, &v)) return usage_error("--maptype takes 0 to 3");
            opt.import.maptype = (int)v;
            break;
        case 'b':
            // strcmp is nonzero on a difference, so both calls are nonzero only when the word is
            // neither of the two.
            if (strcmp(optarg, "little") && strcmp(optarg, "big"))
                return usage_error("--byteorder takes little or big");
            opt.import.big_endian = strcmp(optarg, "big") == 0;
            break;
        case 'k':
            if (!cli_parse_int(optarg, 1, 60000, &v))
                return usage_error("--tick-ms takes 1 to 60000");
            // The tick length serves both directions, and the direction is not known in this loop,
            // so the import options and the general ones get the same value.
            opt.import.tick_ms = opt.tick_ms = (int)v;
            break;
        case 'f':
            // 2 and 3 pass the range check and are refused by the second test.
            if (!cli_parse_int(optarg, 1, 4, &v) || (v != 1 && v != 4))
                return usage_error("--fold takes 4 or 1");
            opt.import.fold = (int)v;
            break;
        case 'e':
            // Checked whichever way the conversion goes, so a misspelt encoding is an error even
            // when a map file is being written. The comparison is case-sensitive: CSV is refused.
            if (strcmp(optarg, "csv") && strcmp(optarg, "base64") && strcmp(optarg, "zlib") &&
                strcmp(optarg, "zstd"))
                return usage_error("--encoding takes csv, base64, zlib or zstd");
            opt.encoding = optarg;
            break;
        case 'F':
            opt.force = true;
            break;
        case 'q':
            quiet = true;
            break;
        case 'h':
            // Help asked for goes to standard output and counts as success. It ends the run at
            // once, so later arguments are not checked, but a bad option before it has already
            // been reported.
            fputs(usage_text, stdout);
            return CLI_DONE;
        default: {
            // optopt holds a character for an unknown short option or for an option whose value is
            // missing. For an unknown long name it is zero, and the message then quotes the word
            // just consumed, argv[optind - 1].
            std::string what =
                optopt ? std::string("unknown option or missing value: -") + (char)optopt
                       : std::string("unknown option ") + argv[optind - 1];
            return usage_error(what.c_str());
        }
        }
    }
    // Exactly one operand may be left. For "a.tmx -o b.fmp" argc is 4 and optind ends at 3, which
    // passes; no input and two inputs both fail here.
    if (optind != argc - 1) return usage_error("one input file is needed");
    if (out.empty()) return usage_error("-o OUT is needed");
    std::string in = argv[optind];
    tiled::ConvertReport rep;
    int status = tiled::convert_file(in, out, opt, rep);
    // Printed before the status is looked at, so notes gathered by a conversion that then failed
    // are shown too, ahead of its error.
    if (!quiet)
        for (const std::string &n : rep.notes)
            fprintf(stderr, "fmpconvert: note: %s\n", n.c_str());
    // Errors are printed even with --quiet. The library's status becomes the exit status
    // unchanged, so its values have to stay those listed under EXIT STATUS.
    if (status != CLI_DONE) fprintf(stderr, "fmpconvert: %s\n", rep.error.c_str());
    return status;
}
