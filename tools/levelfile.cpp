/* levelfile.cpp - the level description parser: sections, the [map] settings,
 * tile names, the legend of block records, animations and the layer grids,
 * with every complaint placed at its line and column.
 */
#include "levelfile.h"

#include "mapformat.h"

#include <ctype.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <set>

namespace levelfile {

// The 92 characters are the printable ASCII codes 33 to 126 without ';', which starts a comment
// line, and '[', which starts a section header. do_legend does not consult this list but tests the
// code range itself, so the two have to be kept in step by hand.
const char *const cell_alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                  ".#!\"$%&'()*+,-/:<=>?@\\]^_`{|}~";

// The ranges and keywords in this text are written out a second time as tests and messages in
// do_map, block_fields, do_anim and do_layer. Nothing ties them together, so a limit changed there
// has to be changed here too.
const char *const format_help =
    "    A level description is a UTF-8 (or ASCII) text file of sections, at\n"
    "    most 256 MiB; a byte-order mark is skipped, UTF-16 is refused. A line\n"
    "    whose first non-blank character is ';' is a comment; in every section\n"
    "    but the grids a ';' after a blank starts a comment that runs to the\n"
    "    end of the line. Blanks around '=' are allowed everywhere. Sections\n"
    "    may come in any order; the lines of an unknown section are skipped.\n"
    "\n"
    "    [map]            settings, one 'key = value' a line:\n"
    "      tileset = FILE   the tileset picture (PNG, BMP, TGA or GIF, told by\n"
    "                       content), relative to the description's folder;\n"
    "                       required. It is cut into blocks left to right,\n"
    "                       top to bottom: tile numbers count from 0 at the\n"
    "                       top left. The blocks must fill the sheet exactly:\n"
    "                       width = 2 x margin + n x blockwidth + (n - 1) x\n"
    "                       spacing, and the same for the height. Pixels\n"
    "                       below half opacity become the mask colour.\n"
    "                       Tile 0 is the empty block: a foreground of 0\n"
    "                       means no graphic.\n"
    "      blocksize = WxH  block size in pixels (or one number); default 32x32\n"
    "      margin = N       pixels around the edge of the sheet; default 0\n"
    "      spacing = N      pixels between neighbouring blocks; default 0\n"
    "      tilecount = N    take only the first N blocks of the sheet\n"
    "      type = 0..3      map type written; default 1\n"
    "      byteorder = little|big   byte order written; default little\n"
    "      depth = 8|15|16|24|32    bits per pixel of the graphics; default 16.\n"
    "                       At 8 bits the picture's colours become the colour\n"
    "                       map (at most 255 of them besides the mask colour).\n"
    "      gap = WxH        distance in pixels from one cell to the next along\n"
    "                       a row, and from a row to the next row drawn the\n"
    "                       same way (on a staggered map: two layer rows on);\n"
    "                       default the block size\n"
    "      stagger = XxY    shift in pixels of every odd layer row; anything\n"
    "                       but 0x0 makes a staggered (isometric) map; default\n"
    "                       0x0\n"
    "      clickmask = T    tile number whose opaque pixels mark the part of\n"
    "                       a cell that pixel lookups on a staggered map give\n"
    "                       to the cell itself; default 0, none\n"
    "      cellchars = 1|2|3   characters per cell in the grids and per\n"
    "                       legend key; default 1 (for more kinds of cell\n"
    "                       than the 92 characters give)\n"
    "    [tiles]          optional names for tile numbers: 'NAME = NUMBER'.\n"
    "    [legend]         one block kind a line: a key (cellchars printable\n"
    "                     characters), blanks, fields. Any printable character\n"
    "                     but ';' and '[' will do.\n"
    "      bg=T fg=T fg2=T fg3=T   background and foreground tiles (a number\n"
    "                       or a name from [tiles]); bg defaults to 0, the\n"
    "                       foregrounds to 0 (none)\n"
    "      solid            collision bit 0 (what the game stands on)\n"
    "      collide=0,1,2,3  collision bits by number\n"
    "      seethrough stack lefthalf righthalf   flag bits 4, 5, 6 and 7\n"
    "      flags=N          flag byte bits, or-ed with the words above\n"
    "      userlong1= userlong2= usershort1= usershort2=\n"
    "      userbyte1= userbyte2= userbyte3=    user values\n"
    "      anim=NAME        the cell holds animation NAME instead of a block\n"
    "                       (no other fields then)\n"
    "    [anim NAME]      an animation:\n"
    "      type = T         off, cycle, cycleback, once, oncehold, bounce,\n"
    "                       revbounce, or 0..9; default cycle\n"
    "      delay = N        ticks between frames less one, 0..255; default 0\n"
    "      user = N         user byte, 0..255; default 0\n"
    "      frames = a b c   frames given by legend keys\n"
    "      frame = FIELDS   one frame given as a block record, fields as in\n"
    "                       the legend; frames and frame lines add frames in\n"
    "                       the order written\n"
    "    [layer N]        the grid of layer N (0..7): one line per row of\n"
    "                     cells, one legend key per cell. Every row of\n"
    "                     every layer has the same length; blank lines are\n"
    "                     skipped, blanks at a line's end are ignored.\n"
    "\n"
    "    Block records are numbered in legend order (animation keys take\n"
    "    none), then the frame = records. Animations are numbered in file\n"
    "    order; a cell of animation k of A holds the value k - A.\n";

/* ---------------------------------------------------------------- text */

struct Line {
    // Counted from 1 over the whole text, not within the section, so a complaint made while
    // reading a section points straight at the file's line.
    int no;
    std::string text;
};

// The lines are kept raw, comments included, because what counts as a comment depends on the
// section: split cannot strip them without harming grid rows, so each do_ method strips for
// itself.
struct Section {
    std::string name, arg;
    // arg_col stays 0 when the header has no argument; run then places the complaint about a
    // missing layer number at column 1.
    int line = 0, arg_col = 0;
    std::vector<Line> lines;
};

struct Token {
    std::string text;
    int col;      /* 1-based */
    // 0 means the value follows its '=' directly; block_fields then works the column out from col
    // and the place of the '='.
    int vcol = 0; /* column of the value of a key=value field, when blanks came between */
};

// '\r' counts as a blank so that carriage returns left at a line's end are trimmed with the
// spaces. '\n' needs no case, since split has cut the text there.
static bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Gives s.size() for an empty or blank string. Callers rely on that: substr(s.size()) is a valid
// empty string, and is_comment_or_blank compares against it.
static size_t first_nonblank(const std::string &s) {
    size_t i = 0;
    while (i < s.size() && blank(s[i]))
        i++;
    return i;
}

/* The line without a comment: ';' at its start or after a blank. */
static std::string strip_comment(const std::string &s) {
    // The blank before the ';' matters: "fg=2 ;wall" becomes "fg=2 ", while "a;b" is left whole.
    // The blank before the comment stays, which is why the callers wrap this in rtrim.
    for (size_t i = 0; i < s.size(); i++)
        if (s[i] == ';' && (i == 0 || blank(s[i - 1]))) return s.substr(0, i);
    return s;
}

static std::string rtrim(const std::string &s) {
    size_t n = s.size();
    while (n > 0 && blank(s[n - 1]))
        n--;
    return s.substr(0, n);
}

// Lets the two halves of a size be written apart: "32 x 16" is cut at the x and each half trimmed
// before parse_int sees it.
static std::string trim(const std::string &s) {
    return rtrim(s.substr(first_nonblank(s)));
}

/* Blank-separated words of s from position from on; columns are 1-based. */
static std::vector<Token> tokens(const std::string &s, size_t from) {
    std::vector<Token> out;
    size_t i = from;
    while (i < s.size()) {
        while (i < s.size() && blank(s[i]))
            i++;
        size_t start = i;
        while (i < s.size() && !blank(s[i]))
            i++;
        // After trailing blanks both inner loops stop at the end of s with i equal to start; the
        // test keeps an empty word out. Each token therefore has at least one character, which
        // fields counts on when it looks at text[0].
        if (i > start) out.push_back(Token{s.substr(start, i - start), int(start) + 1});
    }
    return out;
}

/* The fields of a legend line or a frame = line: words, with "key = value",
 * "key= value" and "key =value" joined into one "key=value" field whose
 * value column is kept. */
static std::vector<Token> fields(const std::string &s, size_t from) {
    // Works on the blank-separated words and looks at most two ahead. In "bg = 3 solid" the words
    // start at columns 1, 4, 6 and 8; the first three become one token "bg=3" with col 1 and vcol
    // 6, and "solid" passes through unchanged.
    std::vector<Token> w = tokens(s, from), out;
    for (size_t i = 0; i < w.size(); i++) {
        Token t = w[i];
        // The length test keeps a lone "=" from being taken as a key that waits for its value.
        bool key_ends = t.text.size() > 1 && t.text.back() == '=';
        // A word that already holds an '=' is a complete field, so a following word that begins
        // with '=' is not joined to it and is left to be refused on its own.
        bool next_eq =
            i + 1 < w.size() && w[i + 1].text[0] == '=' && t.text.find('=') == std::string::npos;
        if (next_eq) {
            /* "key =value" or "key = value" */
            const Token &eq = w[++i];
            t.text += eq.text;
            t.vcol = eq.col + 1;
            // Only a bare "=" still needs its value from the next word; "=value" has brought it
            // along. If the line ends after the "=", the value stays empty and vcol points just
            // past the sign.
            if (eq.text.size() == 1 && i + 1 < w.size()) {
                t.text += w[++i].text;
                t.vcol = w[i].col;
            }
        } else if (key_ends && i + 1 < w.size() && t.text.find('=') == t.text.size() - 1) {
            /* "key= value" */
            t.text += w[++i].text;
            t.vcol = w[i].col;
        }
        out.push_back(t);
    }
    return out;
}

// Used for the grids as well, so a grid row whose first non-blank character is ';' is skipped as a
// comment and does not count towards the layer's height.
static bool is_comment_or_blank(const std::string &s) {
    size_t i = first_nonblank(s);
    return i == s.size() || s[i] == ';';
}

/* Integer in decimal or 0x hexadecimal, within [lo, hi]. */
static bool parse_int(const std::string &s, long lo, long hi, long &out) {
    if (s.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look out of range.
    errno = 0;
    char *end = nullptr;
    long v = strtol(s.c_str(), &end, 0);
    // *end refuses text after the number, such as "12px", and end == s.c_str() refuses text with
    // no number at all. Every refusal returns before out is written, so the caller's variable
    // keeps what it held.
    if (errno || *end || end == s.c_str() || v < lo || v > hi) return false;
    /* strtol takes a leading 0 as octal; the format has no octal */
    if (s.size() > 1 && s[0] == '0' && s[1] != 'x' && s[1] != 'X') {
        v = strtol(s.c_str(), &end, 10);
        if (*end || v < lo || v > hi) return false;
    }
    out = v;
    return true;
}

/* -------------------------------------------------------------- parser */

namespace {

// What a key in a grid stands for. For an animation key the index is in anim and value stays 0;
// for a block key anim is -1 and value indexes lv.blocks. A key whose anim= was refused has -1 and
// 0, so it reads as block 0 for the rest of the parse.
struct LegendEntry {
    int value = 0; /* block index, or animation index when anim >= 0 */
    int anim = -1; /* index into the animations, or -1 */
    int line = 0, col = 0;
};

// Serves one run: the sections, name tables and flags are filled once and not reset. Results go
// straight into the caller's Level as they are read, so after a complaint the Level holds whatever
// was accepted up to then.
class Parser {
  public:
    Parser(Level &level, std::vector<Diagnostic> &diags) : lv(level), out(diags) {}

    void run(const std::string &text);

  private:
    Level &lv;
    std::vector<Diagnostic> &out;
    std::vector<Section> sections;
    std::map<std::string, int> tile_names;
    std::map<std::string, LegendEntry> legend; /* by key, cellchars characters */
    // Name to index in lv.anims. run fills it from the headers before the legend is read, so a
    // legend line may name an animation that is defined further down.
    std::map<std::string, int> anim_index;
    std::map<std::string, int> anim_line; /* header line of each animation's section */
    bool too_many = false;
    /* An unknown section was skipped: what it may have defined (legend
     * keys, tile names, animations) is not reported missing where it is
     * used, since those complaints would only follow from the one made. */
    bool skipped_section = false;
    /* A layer was refused for its size: the map is not reported to have no
     * layer because of that. */
    bool layer_refused = false;

    void error(int line, int col, const std::string &msg);
    void split(const std::string &text);
    void do_map(const Section &s);
    void do_tiles(const Section &s);
    void do_legend(const Section &s);
    void do_anim(const Section &s, Anim &a);
    void do_layer(const Section &s, int layer, int &first_layer);
    bool key_value(const Line &l, std::string &key, std::string &value, int &key_col,
                   int &value_col);
    bool tile_ref(const std::string &text, int line, int col, int32_t &tile);
    bool block_fields(const std::vector<Token> &fields, int line, mapwriter::Block &b);
};

} // namespace

void Parser::error(int line, int col, const std::string &msg) {
    // The list takes 20 entries, then one closing note, then nothing more. Entries the caller
    // already had in the list count towards the 20. Only the reporting stops: the methods run on,
    // and later complaints are dropped here.
    if (out.size() >= 20) {
        if (!too_many) out.push_back(Diagnostic{0, 0, "too many errors; stopping here"});
        too_many = true;
        return;
    }
    out.push_back(Diagnostic{line, col, msg});
}

/* Cuts the text into sections and checks the section headers. */
void Parser::split(const std::string &text) {
    std::vector<Line> lines;
    size_t pos = 0;
    int no = 1;
    // "<=" gives the last line its turn when no newline ends the text. For "a\nb" (3 bytes) pos
    // goes 0, 2, 4: the second search finds no newline, nl becomes 3, and pos 4 ends the loop.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string l = text.substr(pos, nl - pos);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(Line{no++, l});
        pos = nl + 1;
    }
    for (const Line &l : lines) {
        size_t i = first_nonblank(l.text);
        // This holds inside every section, grids and legend included, so neither a grid row nor a
        // legend line can begin with '['.
        if (i < l.text.size() && l.text[i] == '[') {
            std::string head = rtrim(strip_comment(l.text));
            size_t close = head.find(']', i);
            if (close == std::string::npos) {
                error(l.no, int(head.size()) + 1, "section header lacks its closing ']'");
                continue;
            }
            if (close + 1 != head.size()) {
                error(l.no, int(close) + 2, "text after the section header");
                continue;
            }
            // The text is cut at the ']' but not at the front, so the columns of the words stay
            // those of the whole line. In "  [layer 3]" the name has column 4 and the argument
            // column 10.
            std::vector<Token> words = tokens(head.substr(0, close), i + 1);
            Section s;
            s.line = l.no;
            if (words.empty() || words.size() > 2) {
                error(l.no, int(i) + 1, "a section header is [NAME] or [NAME ARGUMENT]");
                continue;
            }
            s.name = words[0].text;
            if (words.size() == 2) {
                s.arg = words[1].text;
                s.arg_col = words[1].col;
            }
            sections.push_back(s);
            continue;
        }
        // Until a header has been accepted there is no section to hold a line, so only blank lines
        // and comments may stand here.
        if (sections.empty()) {
            if (!is_comment_or_blank(l.text))
                error(l.no, int(i) + 1, "text before the first section");
            continue;
        }
        sections.back().lines.push_back(l);
    }
}

// Splits at the first '=', so the value may contain more of them: "frame = bg=1 fg=2" gives the
// key "frame" and the value "bg=1 fg=2". false means the complaint has already been made, and the
// caller just goes on to the next line.
bool Parser::key_value(const Line &l, std::string &key, std::string &value, int &key_col,
                       int &value_col) {
    std::string s = rtrim(strip_comment(l.text));
    size_t i = first_nonblank(s);
    size_t eq = s.find('=');
    if (eq == std::string::npos) {
        error(l.no, int(i) + 1, "expected 'key = value'");
        return false;
    }
    key = rtrim(s.substr(i, eq - i));
    key_col = int(i) + 1;
    size_t v = eq + 1;
    while (v < s.size() && blank(s[v]))
        v++;
    value = s.substr(v);
    // For an empty value v has reached the end of the line, so the complaint lands one column past
    // the last character.
    value_col = int(v) + 1;
    if (key.empty()) {
        error(l.no, int(i) + 1, "expected a key before '='");
        return false;
    }
    if (value.empty()) {
        error(l.no, value_col, "'" + key + "' has no value");
        return false;
    }
    return true;
}

// A refused setting leaves its field in the Level as it was, and the loop goes on, so one run
// reports the faults of several settings.
void Parser::do_map(const Section &s) {
    std::map<std::string, int> seen;
    for (const Line &l : s.lines) {
        if (is_comment_or_blank(l.text)) continue;
        std::string key, value;
        int kc, vc;
        if (!key_value(l, key, value, kc, vc)) continue;
        if (seen.count(key)) {
            error(l.no, kc,
                  "'" + key + "' is given twice (first on line " + std::to_string(seen[key]) + ")");
            continue;
        }
        // Noted before the value is checked, so a second line for the same key is refused even
        // when the first one had a bad value.
        seen[key] = l.no;
        long v;
        if (key == "tileset") {
            lv.tileset = value;
            lv.tileset_line = l.no;
            lv.tileset_col = vc;
        } else if (key == "blocksize") {
            // Cutting at the first x means that sizes cannot be written in hexadecimal: "0x20" is
            // read as 0 by 20 and refused, because a block side is at least 1.
            size_t x = value.find_first_of("xX");
            long w, h;
            // A single number serves for both sides: "16" gives w = h = 16. The assignment to h
            // runs only after parse_int has succeeded, so an unset w is never copied.
            bool ok = x == std::string::npos ? parse_int(value, 1, 4096, w) && (h = w, true)
                                             : parse_int(trim(value.substr(0, x)), 1, 4096, w) &&
                                                   parse_int(trim(value.substr(x + 1)), 1, 4096, h);
            if (!ok) {
                error(l.no, vc,
                      "blocksize is WIDTHxHEIGHT in pixels, 1 to 4096 each, not '" + value + "'");
                continue;
            }
            lv.blockwidth = int(w);
            lv.blockheight = int(h);
        } else if (key == "gap" || key == "stagger") {
            size_t x = value.find_first_of("xX");
            long a, b;
            // The two settings share their code and differ in the lower bound: a shift of 0 is
            // meaningful, a distance of 0 between cells is not accepted. Unlike blocksize, both
            // numbers are required here.
            const long lo = key == "gap" ? 1 : 0;
            if (x == std::string::npos || !parse_int(trim(value.substr(0, x)), lo, 32767, a) ||
                !parse_int(trim(value.substr(x + 1)), lo, 32767, b)) {
                error(l.no, vc,
                      key + " is XxY in pixels, " + std::to_string(lo) + " to 32767 each, not '" +
                          value + "'");
                continue;
            }
            (key == "gap" ? lv.gapx : lv.staggerx) = int(a);
            (key == "gap" ? lv.gapy : lv.staggery) = int(b);
        } else if (key == "margin" || key == "spacing") {
            if (!parse_int(value, 0, 16384, v)) {
                error(l.no, vc, key + " is 0 to 16384 pixels, not '" + value + "'");
                continue;
            }
            (key == "margin" ? lv.margin : lv.spacing) = int(v);
        } else if (key == "tilecount") {
            if (!parse_int(value, 1, 32767, v)) {
                error(l.no, vc, "tilecount is 1 to 32767 blocks, not '" + value + "'");
                continue;
            }
            lv.tilecount = int(v);
        } else if (key == "clickmask") {
            if (!parse_int(value, 0, 32766, v)) {
                error(l.no, vc, "clickmask is a tile number, 0 to 32766, not '" + value + "'");
                continue;
            }
            lv.clickmask = int(v);
            // Tile 0 means no mask, so it is not recorded as a use. Any other number is noted with
            // its place, just as tile_ref does for the block fields.
            if (v) lv.tiles_used.push_back(TileUse{int(v), l.no, vc});
        } else if (key == "cellchars") {
            if (!parse_int(value, 1, 3, v)) {
                error(l.no, vc, "cellchars is 1, 2 or 3, not '" + value + "'");
                continue;
            }
            // do_legend, do_anim and do_layer cut their keys to this length, which is one reason
            // why run reads [map] before them wherever it stands in the text.
            lv.cellchars = int(v);
        } else if (key == "type") {
            if (!parse_int(value, 0, MAPMAXTYPE, v)) {
                error(l.no, vc, "map type must be 0, 1, 2 or 3, not '" + value + "'");
                continue;
            }
            lv.maptype = int(v);
        } else if (key == "byteorder") {
            // "lsb" and "msb" are accepted as synonyms, though neither the complaint nor the help
            // text names them.
            if (value == "little" || value == "lsb")
                lv.lsb = true;
            else if (value == "big" || value == "msb")
                lv.lsb = false;
            else
                error(l.no, vc, "byteorder must be 'little' or 'big', not '" + value + "'");
        } else if (key == "depth") {
            if (!parse_int(value, 8, 32, v) ||
                (v != 8 && v != 15 && v != 16 && v != 24 && v != 32)) {
                error(l.no, vc, "depth must be 8, 15, 16, 24 or 32, not '" + value + "'");
                continue;
            }
            lv.depth = int(v);
        } else {
            error(l.no, kc, "unknown [map] setting '" + key + "'");
        }
    }
}

// A name may not start with a digit, since tile_ref takes any text with a leading digit for a
// number. The casts are needed because isalpha and isalnum are undefined for negative char values,
// which the bytes of UTF-8 text can be.
static bool valid_name(const std::string &n) {
    if (n.empty() || !(isalpha((unsigned char)n[0]) || n[0] == '_')) return false;
    for (char c : n)
        if (!(isalnum((unsigned char)c) || c == '_' || c == '-')) return false;
    return true;
}

void Parser::do_tiles(const Section &s) {
    for (const Line &l : s.lines) {
        if (is_comment_or_blank(l.text)) continue;
        std::string key, value;
        int kc, vc;
        if (!key_value(l, key, value, kc, vc)) continue;
        long v;
        if (!valid_name(key)) {
            error(l.no, kc,
                  "a tile name is letters, digits, '_' and '-', starting with a letter: '" + key +
                      "'");
        } else if (tile_names.count(key)) {
            // The first definition stays in force; a repeated name does not overwrite it.
            error(l.no, kc, "tile name '" + key + "' is given twice");
        } else if (!parse_int(value, 0, 32766, v)) {
            error(l.no, vc, "a tile number is 0 to 32766, not '" + value + "'");
        } else {
            tile_names[key] = int(v);
        }
    }
}

// Resolves a number or a [tiles] name. tile is written only on success, so a refused reference
// leaves the block's field at its default. Numbers are checked against the fixed range only, not
// against how many blocks the sheet has.
bool Parser::tile_ref(const std::string &text, int line, int col, int32_t &tile) {
    long v;
    if (!text.empty() && isdigit((unsigned char)text[0])) {
        if (!parse_int(text, 0, 32766, v)) {
            error(line, col, "a tile number is 0 to 32766, not '" + text + "'");
            return false;
        }
    } else {
        auto it = tile_names.find(text);
        if (it == tile_names.end()) {
            // After a skipped section the name may have been defined there, so nothing is said.
            // The reference still fails, and parse returns false anyway because of the complaint
            // about that section.
            if (!skipped_section) error(line, col, "unknown tile name '" + text + "'");
            return false;
        }
        v = it->second;
    }
    tile = int32_t(v);
    // Keeps each use with its line and column, repeats included, so that the number can still be
    // traced to its place in the text.
    lv.tiles_used.push_back(TileUse{int(v), line, col});
    return true;
}

/* Fills b from the fields of a legend line or a frame = line. */
bool Parser::block_fields(const std::vector<Token> &fields, int line, mapwriter::Block &b) {
    // Turns false at the first fault, but the loop goes on: one line can give several complaints,
    // and b still receives the fields that were good.
    bool ok = true;
    for (const Token &t : fields) {
        size_t eq = t.text.find('=');
        std::string key = t.text.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : t.text.substr(eq + 1);
        // For "fg=7" starting at column 5 the '=' is at offset 2, so the value is at 5 + 2 + 1 =
        // 8. A field joined from separate words brings its own column in vcol.
        int vc = t.vcol ? t.vcol : t.col + int(eq) + 1;
        long v;
        // Complains by itself, in the name of the current key, so the branches below only have to
        // clear ok.
        auto number = [&](long lo, long hi, long &dst) {
            if (parse_int(value, lo, hi, dst)) return true;
            error(line, vc,
                  "'" + key + "' takes a number from " + std::to_string(lo) + " to " +
                      std::to_string(hi) + ", not '" + value + "'");
            return false;
        };
        bool has_value = eq != std::string::npos;
        // The flag words count only without a value: "solid=1" passes all of these tests and ends
        // in the last branch as an unknown field.
        if (key == "solid" && !has_value) {
            b.flags |= 0x01;
        } else if (key == "seethrough" && !has_value) {
            b.flags |= 0x10;
        } else if (key == "stack" && !has_value) {
            b.flags |= 0x20;
        } else if (key == "lefthalf" && !has_value) {
            b.flags |= 0x40;
        } else if (key == "righthalf" && !has_value) {
            b.flags |= 0x80;
        } else if (!has_value) {
            error(line, t.col, "unknown field '" + t.text + "'");
            ok = false;
        } else if (key == "bg" || key == "fg" || key == "fg2" || key == "fg3") {
            int32_t &dst = key == "bg" ? b.bg : key == "fg" ? b.fg : key == "fg2" ? b.fg2 : b.fg3;
            // tile_ref stands before "&& ok" on purpose: the other way round, an earlier fault on
            // the line would skip the call, and this tile would be neither stored nor checked.
            ok = tile_ref(value, line, vc, dst) && ok;
        } else if (key == "collide") {
            // "collide=0,2" is cut into "0" and "2" and sets 1 and 4, so flags gains 5. An empty
            // piece is refused by parse_int, so "collide=" and a trailing comma are both errors.
            // Bits set before the faulty piece remain.
            size_t p = 0;
            while (p <= value.size()) {
                size_t comma = value.find(',', p);
                if (comma == std::string::npos) comma = value.size();
                long bit;
                if (!parse_int(value.substr(p, comma - p), 0, 3, bit)) {
                    error(line, vc + int(p),
                          "collide lists collision bits 0 to 3, as in collide=0,2");
                    ok = false;
                    break;
                }
                b.flags |= uint8_t(1 << bit);
                p = comma + 1;
            }
        } else if (key == "flags") {
            // Or-ed, not assigned, so the order of the fields does not matter: "solid flags=16"
            // and "flags=16 solid" both give 0x11.
            if (number(0, 255, v))
                b.flags |= uint8_t(v);
            else
                ok = false;
        } else if (key == "userlong1" || key == "userlong2") {
            if (number(INT32_MIN, INT32_MAX, v))
                (key == "userlong1" ? b.userlong1 : b.userlong2) = int32_t(v);
            else
                ok = false;
        } else if (key == "usershort1" || key == "usershort2") {
            if (number(0, 65535, v))
                (key == "usershort1" ? b.usershort1 : b.usershort2) = uint16_t(v);
            else
                ok = false;
        } else if (key == "userbyte1" || key == "userbyte2" || key == "userbyte3") {
            if (number(0, 255, v))
                (key == "userbyte1"   ? b.userbyte1
                 : key == "userbyte2" ? b.userbyte2
                                      : b.userbyte3) = uint8_t(v);
            else
                ok = false;
        } else {
            error(line, t.col, "unknown field '" + key + "'");
            ok = false;
        }
    }
    return ok;
}

void Parser::do_legend(const Section &s) {
    const size_t n = size_t(lv.cellchars);
    for (const Line &l : s.lines) {
        if (is_comment_or_blank(l.text)) continue;
        std::string text = rtrim(strip_comment(l.text));
        size_t i = first_nonblank(text);
        int col = int(i) + 1;
        // substr gives fewer than n characters when the line is too short for a key; the size test
        // on the next line catches that.
        std::string key = text.substr(i, n);
        bool printable = key.size() == n;
        // The range leaves out the blank (32) and every byte of a non-ASCII UTF-8 character,
        // whether char is signed or not.
        for (char c : key)
            printable = printable && c >= 33 && c <= 126;
        if (!printable) {
            error(l.no, col,
                  n == 1
                      ? "a legend character must be printable ASCII"
                      : "a legend key is " + std::to_string(n) +
                            " printable ASCII characters (cellchars = " + std::to_string(n) + ")");
            continue;
        }
        // The key has to be followed by a blank or the line's end. With cellchars 1, "ab bg=1" is
        // refused at column 2 instead of being read as key 'a' with a field "b".
        if (i + n < text.size() && !blank(text[i + n])) {
            error(l.no, col + int(n),
                  n == 1 ? "a legend entry is one character, a blank, then its fields"
                         : "a legend entry is a key of " + std::to_string(n) +
                               " characters, a blank, then its fields");
            continue;
        }
        auto prev = legend.find(key);
        if (prev != legend.end()) {
            error(l.no, col,
                  (n == 1 ? "legend character '" : "legend key '") + key +
                      "' is given twice (first on line " + std::to_string(prev->second.line) + ")");
            continue;
        }
        std::vector<Token> fs = fields(text, i + n);
        LegendEntry e;
        e.line = l.no;
        e.col = col;
        // fields has already joined "anim = water" into "anim=water", so one comparison of the
        // first five characters covers all spellings.
        if (!fs.empty() && fs[0].text.compare(0, 5, "anim=") == 0) {
            std::string name = fs[0].text.substr(5);
            auto it = anim_index.find(name);
            /* A faulty entry still defines its key, so that the grids do
             * not repeat the complaint at every use. */
            if (it == anim_index.end()) {
                if (!skipped_section)
                    error(l.no, fs[0].vcol ? fs[0].vcol : fs[0].col + 5,
                          "no [anim " + name + "] section");
            } else if (fs.size() > 1) {
                error(l.no, fs[1].col,
                      "anim= stands alone: the animation's frames carry the fields");
            } else {
                e.anim = it->second;
            }
            legend[key] = e;
            continue;
        }
        for (const Token &t : fs)
            if (t.text.compare(0, 5, "anim=") == 0)
                error(l.no, t.col, "anim= stands alone: the animation's frames carry the fields");
        mapwriter::Block b;
        // The result is not needed: faults have been reported, and the record is added all the
        // same. That keeps the key defined, so the grids do not complain about it again, and the
        // numbers of later records do not shift.
        block_fields(fs, l.no, b);
        e.value = int(lv.blocks.size());
        lv.blocks.push_back(b);
        legend[key] = e;
    }
}

// The position in the table is the type's number, so the order of the names must not change. Types
// 7 to 9 have no name and can only be given as numbers.
static bool anim_type(const std::string &s, int &type) {
    static const char *const names[] = {"off",      "cycle",  "cycleback", "once",
                                        "oncehold", "bounce", "revbounce"};
    for (int i = 0; i < 7; i++)
        if (s == names[i]) {
            type = i;
            return true;
        }
    long v;
    if (parse_int(s, 0, 9, v)) {
        type = int(v);
        return true;
    }
    return false;
}

void Parser::do_anim(const Section &s, Anim &a) {
    std::map<std::string, int> seen;
    for (const Line &l : s.lines) {
        if (is_comment_or_blank(l.text)) continue;
        std::string key, value;
        int kc, vc;
        if (!key_value(l, key, value, kc, vc)) continue;
        // frames and frame may be repeated, since each adds to the list; the other settings may be
        // given once.
        if (key != "frames" && key != "frame") {
            if (seen.count(key)) {
                error(l.no, kc,
                      "'" + key + "' is given twice (first on line " + std::to_string(seen[key]) +
                          ")");
                continue;
            }
            seen[key] = l.no;
        }
        long v;
        if (key == "type") {
            if (!anim_type(value, a.type))
                error(l.no, vc,
                      "animation type is off, cycle, cycleback, once, oncehold, bounce, "
                      "revbounce or 0..9, not '" +
                          value + "'");
        } else if (key == "delay") {
            if (parse_int(value, 0, 255, v))
                a.delay = int(v);
            else
                error(l.no, vc, "delay is 0 to 255 ticks, not '" + value + "'");
        } else if (key == "user") {
            if (parse_int(value, 0, 255, v))
                a.user = int(v);
            else
                error(l.no, vc, "user is 0 to 255, not '" + value + "'");
        } else if (key == "frames") {
            for (const Token &t : tokens(value, 0)) {
                // Token columns count from the start of the value, so the value's own column is
                // added: with vc 10 the first word, column 1 there, is reported at column 10.
                int col = vc + t.col - 1;
                if (int(t.text.size()) != lv.cellchars) {
                    error(l.no, col,
                          lv.cellchars == 1
                              ? "frames lists legend characters separated by blanks, not '" +
                                    t.text + "'"
                              : "frames lists legend keys of " + std::to_string(lv.cellchars) +
                                    " characters separated by blanks, not '" + t.text + "'");
                    continue;
                }
                auto it = legend.find(t.text);
                if (it == legend.end()) {
                    if (!skipped_section)
                        error(l.no, col,
                              (lv.cellchars == 1 ? "unknown legend character '"
                                                 : "unknown legend key '") +
                                  t.text + "'");
                } else if (it->second.anim >= 0) {
                    error(l.no, col, "'" + t.text + "' is an animation; a frame must be a block");
                } else {
                    // The frame refers to the legend entry's record by index; no copy is made, so
                    // cells and frames that use the same key share one record.
                    a.frames.push_back(it->second.value);
                }
            }
        } else if (key == "frame") {
            std::vector<Token> fs = fields(value, 0);
            // The columns are relative to the value and are moved to the whole line: in "frame =
            // bg=3" the value starts at column 9, so col 1 becomes 9. A vcol of 0 is left alone
            // because it means that no column was kept.
            for (Token &t : fs) {
                t.col += vc - 1;
                if (t.vcol) t.vcol += vc - 1;
            }
            mapwriter::Block b;
            // A faulty frame is dropped whole, unlike a legend entry: no key refers to it, so
            // nothing later depends on its record. Accepted ones go after the legend's records,
            // since run reads all legends first.
            if (block_fields(fs, l.no, b)) {
                a.frames.push_back(int(lv.blocks.size()));
                lv.blocks.push_back(b);
            }
        } else {
            error(l.no, kc, "unknown [anim] setting '" + key + "'");
        }
    }
    if (a.frames.empty()) error(s.line, 1, "animation '" + a.name + "' has no frames");
}

// Turns the rows into one int16_t per cell, row after row. first_layer is -1 until some layer has
// fixed the map's size; later layers are measured against that one, whatever its number.
void Parser::do_layer(const Section &s, int layer, int &first_layer) {
    const size_t n = size_t(lv.cellchars);
    std::vector<int16_t> cells;
    std::set<std::string> reported; /* unknown keys already named once in this layer */
    int width = -1, height = 0, first_row_line = 0;
    bool too_large = false;
    for (const Line &l : s.lines) {
        if (is_comment_or_blank(l.text)) continue;
        // Only the end of the row is trimmed, and comments are not stripped. Blanks at the front
        // or in the middle count as cells and are reported as unknown legend characters.
        std::string row = rtrim(l.text);
        int cols = int(row.size() / n);
        if (row.size() % n != 0) {
            // The column is that of the first leftover character: 7 characters with 2 to a cell
            // leave one over, at 7 - 1 + 1 = 7.
            error(l.no, int(row.size() - row.size() % n) + 1,
                  "row of " + std::to_string(row.size()) + " characters is not a whole number " +
                      "of cells of " + std::to_string(n) +
                      " characters (cellchars = " + std::to_string(n) + ")");
            // Refused rows still count in the height, so a bad row does not also make the layer
            // look too short when it is compared with the others.
            height++;
            continue;
        }
        if (width < 0) {
            width = cols;
            first_row_line = l.no;
        } else if (cols != width) {
            // Points at the first surplus cell, or just past the end of a short row. With 2
            // characters a cell and a width of 10, a row of 8 cells is reported at column 17 and
            // one of 12 cells at column 21.
            error(l.no, (std::min(cols, width)) * int(n) + 1,
                  "row is " + std::to_string(cols) + " cells wide; the row on line " +
                      std::to_string(first_row_line) + " is " + std::to_string(width));
            height++;
            continue;
        }
        height++;
        /* A layer too large to hold is refused below; its cells are not
         * looked at, so that the refusal is the one complaint. */
        if (width > 32767 || height > 32767) too_large = true;
        if (too_large) continue;
        for (size_t i = 0; i < row.size(); i += n) {
            std::string key = row.substr(i, n);
            auto it = legend.find(key);
            if (it == legend.end()) {
                if (!skipped_section && reported.insert(key).second) {
                    std::string shown = n > 1            ? "key '" + key + "'"
                                        : row[i] == ' '  ? "character ' ' (a blank)"
                                        : row[i] == '\t' ? "character a tab"
                                                         : "character '" + key + "'";
                    error(l.no, int(i) + 1, "unknown legend " + shown);
                }
                // Stands in for the unknown cell so that the number of cells still matches the
                // size; the complaint already makes parse fail.
                cells.push_back(0);
            } else if (it->second.anim >= 0) {
                // Gives -A to -1 for A animations, so these values never meet a block's index,
                // which starts at 0: with A = 3, animation 0 is stored as -3 and animation 2 as
                // -1. The count must be final by now, which the header pass in run sees to.
                cells.push_back(int16_t(it->second.anim - int(lv.anims.size())));
            } else {
                cells.push_back(int16_t(it->second.value));
            }
        }
    }
    if (width <= 0) {
        error(s.line, 1, "layer " + std::to_string(layer) + " has no rows");
        return;
    }
    if (too_large) {
        layer_refused = true;
        error(s.line, 1,
              "layer " + std::to_string(layer) + " is larger than 32767 cells on a side (" +
                  std::to_string(width) + "x" + std::to_string(height) + ")");
        return;
    }
    if (first_layer < 0) {
        first_layer = layer;
        lv.width = width;
        lv.height = height;
    } else if (width != lv.width || height != lv.height) {
        error(s.line, 1,
              "layer " + std::to_string(layer) + " is " + std::to_string(width) + "x" +
                  std::to_string(height) + " cells; layer " + std::to_string(first_layer) + " is " +
                  std::to_string(lv.width) + "x" + std::to_string(lv.height));
        return;
    }
    // Rows refused above left their cells out: a 10x5 layer with one bad row has 40 cells, not 50,
    // and is not stored. The product is taken in size_t because 32767 x 32767 is near the limit of
    // a 32-bit int.
    if (cells.size() == size_t(width) * size_t(height)) lv.layers[layer] = cells;
}

// The order is fixed by what depends on what, not by the text: headers give the animation names,
// [map] the key length, [tiles] the names that the legend uses, the legend the keys that
// animations and grids use. Several [tiles] or [legend] sections add up; of several [map] sections
// only the first is read.
void Parser::run(const std::string &text) {
    split(text);

    /* Check the headers and note the animations' names first: the legend
     * refers to animations and animations to the legend. */
    const Section *map = nullptr;
    // The header line that claimed each layer number; 0 means not seen yet, which works because
    // lines count from 1.
    int layer_line[8] = {0};
    for (const Section &s : sections) {
        if (s.name == "map" || s.name == "tiles" || s.name == "legend") {
            if (!s.arg.empty()) error(s.line, s.arg_col, "[" + s.name + "] takes no argument");
            if (s.name == "map") {
                if (map)
                    error(s.line, 1,
                          "a second [map] section (the first is on line " +
                              std::to_string(map->line) + ")");
                else
                    map = &s;
            }
        } else if (s.name == "anim") {
            if (s.arg.empty()) {
                error(s.line, 1, "an animation section is [anim NAME]");
            } else if (anim_index.count(s.arg)) {
                error(s.line, s.arg_col, "a second [anim " + s.arg + "] section");
            } else {
                // The index is taken before the entry is added, so it is that of the new
                // animation. Indexes follow the order of the headers in the text.
                anim_index[s.arg] = int(lv.anims.size());
                anim_line[s.arg] = s.line;
                Anim a;
                a.name = s.arg;
                lv.anims.push_back(a);
            }
        } else if (s.name == "layer") {
            long n;
            if (!parse_int(s.arg, 0, 7, n)) {
                error(s.line, s.arg_col ? s.arg_col : 1,
                      "a layer section is [layer N] with N from 0 to 7");
            } else if (layer_line[n]) {
                error(s.line, s.arg_col,
                      "a second [layer " + s.arg + "] section (the first is on line " +
                          std::to_string(layer_line[n]) + ")");
            } else {
                layer_line[n] = s.line;
            }
        } else {
            error(s.line, 2, "unknown section [" + s.name + "]; its lines are skipped");
            // From here on, missing keys, tile names and animations go unreported.
            skipped_section = true;
        }
    }
    if (!map) {
        error(0, 0, "no [map] section");
    } else {
        do_map(*map);
        if (lv.tileset.empty()) error(map->line, 1, "[map] gives no tileset");
    }
    for (const Section &s : sections)
        if (s.name == "tiles") do_tiles(s);
    for (const Section &s : sections)
        if (s.name == "legend") do_legend(s);
    // Refused headers are still in sections. An unnamed one has no entry in anim_line, and a
    // repeated name has a different line from the one noted, so each animation is filled from its
    // first section only.
    for (const Section &s : sections)
        if (s.name == "anim" && anim_line.count(s.arg) && anim_line[s.arg] == s.line)
            do_anim(s, lv.anims[anim_index[s.arg]]);
    int first_layer = -1;
    for (const Section &s : sections) {
        long n;
        // n is set only when parse_int succeeds, so that test must come before layer_line[n].
        // Comparing the line leaves out a second section for the same layer.
        if (s.name == "layer" && parse_int(s.arg, 0, 7, n) && layer_line[n] == s.line)
            do_layer(s, int(n), first_layer);
    }
    if (first_layer < 0 && !too_many && !layer_refused)
        error(0, 0, "no [layer N] section: the map has no cells");
    // Cells hold a record's index as int16_t, whose largest value is 32767. The grids have been
    // converted by now; this complaint makes parse return false, so cut-off values do not pass as
    // a good level.
    if (lv.blocks.size() > 32767) error(0, 0, "more than 32767 block records");
}

/* UTF-16 text: a byte-order mark of either order, or, without one, a zero
 * byte beside each of the first characters (ASCII text in UTF-16). */
static bool looks_utf16(const std::string &t) {
    // The casts are needed where char is signed: 0xFF would otherwise be compared as -1 and never
    // match.
    if (t.size() >= 2 && ((uint8_t(t[0]) == 0xFF && uint8_t(t[1]) == 0xFE) ||
                          (uint8_t(t[0]) == 0xFE && uint8_t(t[1]) == 0xFF)))
        return true;
    // The start of "[map]" is '[', 0, 'm', 0 in little-endian UTF-16 and 0, '[', 0, 'm' in
    // big-endian. Text shorter than four bytes is not judged without a byte-order mark.
    return t.size() >= 4 &&
           ((t[0] == 0 && t[2] == 0 && t[1] && t[3]) || (t[1] == 0 && t[3] == 0 && t[0] && t[2]));
}

// True when this call added no complaint; those already in diags do not count against it. The
// parser adds to the lists in level without clearing them, so it expects a fresh Level. After
// false, level may be partly filled.
bool parse(const std::string &text, Level &level, std::vector<Diagnostic> &diags) {
    size_t before = diags.size();
    if (looks_utf16(text)) {
        diags.push_back(Diagnostic{0, 0,
                                   "the text is UTF-16; a level description is UTF-8 or "
                                   "ASCII (save it as UTF-8)"});
        return false;
    }
    /* A UTF-8 byte-order mark is no part of the text. */
    bool bom = text.size() >= 3 && uint8_t(text[0]) == 0xEF && uint8_t(text[1]) == 0xBB &&
               uint8_t(text[2]) == 0xBF;
    Parser(level, diags).run(bom ? text.substr(3) : text);
    return diags.size() == before;
}

std::string format(const std::string &name, const Diagnostic &d) {
    if (d.line <= 0) return name + ": " + d.message;
    return name + ":" + std::to_string(d.line) + ":" + std::to_string(d.col) + ": " + d.message;
}

} // namespace levelfile
