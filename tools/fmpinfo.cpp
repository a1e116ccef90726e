/* fmpinfo.cpp - the map inspector's command line: options, one report per
 * file (fmpinfo_report.h builds them), printed as words, JSON or CSV. */
#include "cli.h"
#include "fmpinfo_report.h"
#include "mapengine_core.h"
#include "toolsupport.h"

#include <getopt.h>
#include <stdio.h>

#include <new>
#include <string>
#include <vector>

// Turns the command line into Args, reads each named file, has fmpreport build a Report from it
// and prints that as words, CSV or JSON. main runs parse first, which gives either an exit status
// or -1 to go on, and then run, which sets the engine's memory limit before the first file is
// read. Words and CSV go out file by file, while JSON is gathered and written after the last one.
// Problems are told on stderr, so that a redirected stdout holds only the report. The exit status
// is the highest one met.
static const char usage_text[] =
    "NAME\n"
    "    fmpinfo - inspect and validate FORM/FMAP tile map files\n"
    "\n"
    "SYNOPSIS\n"
    "    fmpinfo [--json] [--blocks] [--full] [--max-memory BYTES] FILE...\n"
    "    fmpinfo [--json] --cells N FILE\n"
    "    fmpinfo --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Reads each FILE (- for standard input) without a display and\n"
    "    describes it: the container and every chunk in it, the header values,\n"
    "    the block records and graphics it holds, each layer present with a\n"
    "    count of its cells per block, and the animations. It then reads the\n"
    "    map with the engine's own reader and checks (the full-depth graphics,\n"
    "    as a 16-bit screen takes them) and gives the verdict. A file the\n"
    "    engine refuses gets a\n"
    "    diagnosis: the error code, the byte offset and the chunk where the\n"
    "    fault lies, and what is wrong, in words. The place comes from the\n"
    "    engine's fault record, never from the wording of its message.\n"
    "\n"
    "    Several files give one report each, in order (with --json, an array\n"
    "    of reports); the exit status is the worst of them.\n"
    "\n"
    "OPTIONS\n"
    "    --json          Print the report as JSON (always valid UTF-8: a byte of\n"
    "                    a tag or name that is not UTF-8 becomes the character\n"
    "                    U+0080..U+00FF of the same value).\n"
    "    --blocks        Add every block record: its background and foreground\n"
    "                    graphics, user values and flags.\n"
    "    --cells N       Print the cells of layer N (0 to 7) as CSV, one line a\n"
    "                    row, instead of the report (negative values are\n"
    "                    animation references); with --json, the report gains\n"
    "                    \"cells\": {\"layer\": N, \"rows\": [[...], ...]}. One file.\n"
    "    --full          List every frame of every animation. By default a\n"
    "                    record lists its first 16 frames and the count, so that\n"
    "                    the report grows with the file, not with its square.\n"
    "    --max-memory BYTES\n"
    "                    The largest file read (each is read whole into\n"
    "                    memory), and the most the engine may allocate for\n"
    "                    one map: a byte count with an optional K, M or G\n"
    "                    suffix. Default: 1G. A map needing more is refused\n"
    "                    with MAPERR_NOMEMORY, the ceiling named.\n"
    "    -h, --help      Print this text and exit.\n"
    "    --version       Print the version and exit.\n"
    "\n"
    "OUTPUT\n"
    "    file        the path and its size in bytes\n"
    "    container   FORM, its declared length, FMAP; remarks on a size that\n"
    "                differs from the file's\n"
    "    chunks      index, tag, offset of the tag, data length, and what the\n"
    "                loader does with it: decoded, skipped (a tag it does not\n"
    "                know), ignored (8-bit graphics on a deeper screen, a\n"
    "                second graphics chunk), cut short, bad length, or not\n"
    "                reached (after the fault that ended the load)\n"
    "    header      version, byte order, map type, sizes in cells and\n"
    "                pixels, depth, block record and graphic counts (declared,\n"
    "                and what the chunks hold), gaps, staggers, click mask\n"
    "    layers      for each layer present (valid maps): its chunk, stored\n"
    "                size, encoding, and cells per block index or animation\n"
    "                reference (negative cell values)\n"
    "    animations  for each record (valid maps): its cell reference, type,\n"
    "                delay, frame range and the blocks of its frames\n"
    "    block records  with --blocks (valid maps): bg, fg, fg2, fg3, the user\n"
    "                values and the flags of each record\n"
    "    verdict     valid, or invalid with the diagnosis\n"
    "    With --json the same fields appear under the keys file, size,\n"
    "    container, chunks, header, blocks, graphics, layers, animations,\n"
    "    block_records (--blocks), cells (--cells) and verdict; an invalid\n"
    "    map's verdict holds the engine's fault record under \"fault\".\n"
    "\n"
    "EXIT STATUS\n"
    "    0   the map is valid: the engine loads it\n"
    "    1   the map is invalid: the engine refuses it (see the diagnosis), or\n"
    "        it has no layer N for --cells\n"
    "    2   a file cannot be read (it cannot be opened, is not a regular file,\n"
    "        or is larger than --max-memory), or the command line is wrong\n"
    "\n"
    "EXAMPLES\n"
    "    fmpinfo build/assets/sample.fmp\n"
    "    fmpinfo --json level.fmp > level.json\n"
    "    fmpinfo --cells 0 level.fmp > layer0.csv\n"
    "    fmpinfo *.fmp > /dev/null || echo \"a map is broken\"\n"
    "    cat level.fmp | fmpinfo -\n"
    "\n"
    "FILES\n"
    "    FILE            read, never written\n"
    "\n"
    "SEE ALSO\n"
    "    fmprender(1), fmpview(1), fmpbuild(1), fmpconvert(1); docs/format.md\n"
    "    of the engine's sources describes the format.\n";

// What parse hands to run. The file names keep the order and spelling of the command line, with
// "-" for standard input; a report.cells of 0 or more means that --cells was given.
struct Args {
    bool json = false;
    fmpreport::Options report;
    // One number caps two things: the bytes cli_read_input may read for a file, and what the
    // engine may allocate. 1 << 30 is 1073741824 bytes, the 1G of the usage text.
    long long max_memory = 1LL << 30;
    std::vector<std::string> files;
};

// fmt is a printf format that must take exactly one string; a message without an argument is
// passed as arg with "%s" as the format. The returned status lets parse report and leave in one
// statement.
static int usage_error(const char *fmt, const char *arg) {
    fputs("fmpinfo: ", stderr);
    fprintf(stderr, fmt, arg);
    fputs(" (see fmpinfo --help)\n", stderr);
    return CLI_FAILED;
}

/* Fills a from the command line. -1 when the program should go on, else the
 * exit status (after --help, or a usage error with its message). */
static int parse(int argc, char **argv, Args &a) {
    // Values from 256 up cannot collide with the character codes getopt_long also returns here:
    // 'h', 'V', ':' and '?'.
    enum { OPT_JSON = 256, OPT_BLOCKS, OPT_CELLS, OPT_FULL, OPT_MAXMEM };
    static const option longopts[] = {
        {"json", no_argument, nullptr, OPT_JSON},
        {"blocks", no_argument, nullptr, OPT_BLOCKS},
        {"cells", required_argument, nullptr, OPT_CELLS},
        {"full", no_argument, nullptr, OPT_FULL},
        {"max-memory", required_argument, nullptr, OPT_MAXMEM},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // Silences getopt's own messages, so that each error is worded once, by usage_error.
    opterr = 0;
    int c;
    long long n;
    // The leading colon makes getopt_long return ':' for a missing value instead of '?', which
    // keeps the two messages below apart. Only h is listed as a short option, so --version has no
    // short form.
    while ((c = getopt_long(argc, argv, ":h", longopts, nullptr)) != -1) {
        switch (c) {
        case 'h':
            fputs(usage_text, stdout);
            return CLI_DONE;
        case 'V':
            printf("fmpinfo (fmapengine) %s\n", MAPENGINE_VERSION_STRING);
            return CLI_DONE;
        case OPT_JSON:
            a.json = true;
            break;
        case OPT_BLOCKS:
            a.report.blocks = true;
            break;
        case OPT_FULL:
            a.report.full = true;
            break;
        case OPT_CELLS:
            // n is used only after the parse succeeded, and the range 0 to 7 makes the narrowing
            // to int below lossless.
            if (!cli_parse_int(optarg, 0, 7, &n))
                return usage_error("--cells wants a layer from 0 to 7, not '%s'", optarg);
            a.report.cells = int(n);
            break;
        case OPT_MAXMEM:
            // The bounds are 65536 (64K) and 1099511627776 (1024G); the message repeats them in
            // words and must change with them.
            if (!cli_parse_bytes(optarg, 1LL << 16, 1LL << 40, &a.max_memory))
                return usage_error("--max-memory wants a byte count from 64K to 1024G, not '%s'",
                                   optarg);
            break;
        case ':':
            return usage_error("%s needs a value", argv[optind - 1]);
        default:
            return usage_error("unknown option '%s'", argv[optind - 1]);
        }
    }
    // Once getopt_long has returned -1, optind is the index of the first argument that is not an
    // option.
    for (int i = optind; i < argc; i++)
        a.files.push_back(argv[i]);
    if (a.files.empty()) return usage_error("%s", "usage: fmpinfo [--json] FILE...");
    // Tested after the loop, because only then are both the options and the number of files known.
    if (a.report.cells >= 0 && a.files.size() > 1)
        return usage_error("%s", "--cells takes one file");
    // A second read of standard input would find it already at its end, so "- a.fmp -" counts 2
    // and is refused.
    int stdins = 0;
    for (const std::string &f : a.files)
        stdins += f == "-";
    if (stdins > 1) return usage_error("%s", "standard input (-) can be read once");
    return -1;
}

/* The report of one file; problems reading it are said on stderr. */
static void report_file(const std::string &path, const Args &a, fmpreport::Report &r) {
    std::vector<unsigned char> data;
    std::string why;
    // Reading the file here applies the size limit and finds unreadable files before the engine is
    // called. build uses these bytes only for "-"; a named file is read again by the engine
    // through its path.
    if (!cli_read_input(path, a.max_memory, data, why)) {
        fprintf(stderr, "fmpinfo: %s: %s\n", path.c_str(), why.c_str());
        // Fills r as well, so that run can treat this file like the others: its status is 2, and
        // with --json it still gets an entry.
        fmpreport::unreadable(path, why, r);
        return;
    }
    fmpreport::build(path, data.data(), (long long)data.size(), a.report, r);
    // build can still find a file unreadable, when the engine fails to open it by its path.
    if (!r.readable) fprintf(stderr, "fmpinfo: %s: %s\n", path.c_str(), r.problem.c_str());
}

static int run(const Args &a) {
    MapSetMemoryLimit(long(a.max_memory));
    // Taking the maximum works because the statuses rise with severity: 0 valid, 1 refused, 2
    // unreadable. Files giving 0, 2 and 1 end with 2.
    int worst = CLI_DONE;
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (size_t i = 0; i < a.files.size(); i++) {
        fmpreport::Report r;
        report_file(a.files[i], a, r);
        int st = fmpreport::status(r);
        // status knows only the verdict, so a valid map without the wanted layer arrives here as a
        // success and is turned into a refusal. The changed st also keeps the CSV branch below
        // from printing cells that were not collected.
        if (a.report.cells >= 0 && st == CLI_DONE && !r.cellsproblem.empty()) {
            fprintf(stderr, "fmpinfo: %s: %s\n", r.path.c_str(), r.cellsproblem.c_str());
            st = CLI_REFUSED;
        }
        worst = std::max(worst, st);
        if (a.json) {
            // Unreadable and invalid files are added too, so the array has one entry per file, in
            // the order given.
            all.push_back(fmpreport::json(r));
        } else if (a.report.cells >= 0) {
            if (st == CLI_DONE)
                fputs(fmpreport::cells_csv(r).c_str(), stdout);
            else if (r.readable && !r.verdict.valid)
                fprintf(stderr, "fmpinfo: %s: not a valid map: %s\n", r.path.c_str(),
                        r.verdict.diagnosis.c_str());
        } else if (r.readable) {
            if (i > 0) fputc('\n', stdout);
            fputs(fmpreport::text(r).c_str(), stdout);
        }
    }
    if (a.json) {
        // One file gives a bare object, several give an array. all[0] exists because parse refuses
        // an empty file list and the loop adds an entry for each file.
        const nlohmann::ordered_json &out = a.files.size() == 1 ? all[0] : all;
        fputs((fmpreport::dump(out) + "\n").c_str(), stdout);
    }
    // stdout is buffered, so a full disk may show only at the flush; ferror catches a write that
    // failed earlier. Either one replaces the maps' own status.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        perror("fmpinfo: standard output");
        return CLI_FAILED;
    }
    return worst;
}

int main(int argc, char **argv) {
    // Covers parsing, reading and printing, since strings, vectors and the JSON library can all
    // throw. bad_alloc derives from std::exception, so its handler has to come first to be
    // reached.
    try {
        Args a;
        int rc = parse(argc, argv, a);
        if (rc >= 0) return rc;
        return run(a);
    } catch (const std::bad_alloc &) {
        fputs("fmpinfo: out of memory\n", stderr);
    } catch (const std::exception &e) {
        fprintf(stderr, "fmpinfo: %s\n", e.what());
    }
    return CLI_FAILED;
}
