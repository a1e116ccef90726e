/* tiledfix.cpp - the fixtures of the Tiled tests. */
#include "tiledfix.h"

#include "mapengine.h"
#include "support.h"

#include <allegro.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

// Lays out a sheet whose pixels follow from the spec alone, so two calls with the same spec give
// the same picture. Gaps lie only between tiles, the margin on all four sides: 4 columns 32 wide
// with margin 1 and spacing 2 make 2 + 128 + 6 = 136 pixels. Tile ids count along each row, then
// down.
Picture fix_sheet(const SheetSpec &s) {
    Picture p;
    p.width = s.margin * 2 + s.cols * s.tw + (s.cols - 1) * s.spacing;
    p.height = s.margin * 2 + s.rows * s.th + (s.rows - 1) * s.spacing;
    p.rgba.assign((size_t)p.width * p.height * 4, 0);
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        /* margin and gaps: a colour no tile uses, opaque */
        p.rgba[i] = s.trans ? 0 : 250;
        p.rgba[i + 1] = s.trans ? 128 : 250;
        p.rgba[i + 2] = s.trans ? 128 : 10;
        p.rgba[i + 3] = 255;
    }
    for (int r = 0; r < s.rows; r++)
        for (int c = 0; c < s.cols; c++) {
            int id = r * s.cols + c;
            int x0 = s.margin + c * (s.tw + s.spacing), y0 = s.margin + r * (s.th + s.spacing);
            for (int y = 0; y < s.th; y++)
                for (int x = 0; x < s.tw; x++) {
                    uint8_t *d = &p.rgba[((size_t)(y0 + y) * p.width + x0 + x) * 4];
                    // Red tells the tiles apart: with seed 0, tile 0 gets 30, tile 1 gets 67. As
                    // 37 shares no factor with 200, the value repeats only after 200 tiles.
                    d[0] = (uint8_t)(30 + (id * 37 + s.seed * 91) % 200);
                    // Green rises across the tile and blue down it, with brighter bands at the top
                    // and left edges. The sums peak at 239 and 249, so neither wraps in a byte.
                    d[1] = (uint8_t)(x * 200 / s.tw + (y < 2 ? 40 : 0));
                    d[2] = (uint8_t)(y * 200 / s.th + (x < 3 ? 50 : 0));
                    d[3] = 255;
                    /* a mark in the upper-left corner makes every flip visible */
                    if (x < s.tw / 4 && y < s.th / 8 + 1) d[0] = d[1] = d[2] = 240;
                    bool quarter = x >= s.tw / 2 && y >= s.th / 2;
                    // The lower-right quarter takes the same colour as the margin and stays
                    // opaque: here transparency is marked by colour, not by alpha.
                    if (s.trans && quarter) d[0] = 0, d[1] = 128, d[2] = 128;
                    if (s.alpha && quarter) d[3] = 0;
                    // One row just above the middle gets partial alpha, 200 on even x and 96 on
                    // odd, so the sheet holds more than fully clear and fully opaque pixels.
                    if (s.alpha && !quarter && y == s.th / 2 - 1) d[3] = x % 2 ? 96 : 200;
                }
        }
    return p;
}

// The picture is encoded in memory before the file is opened, so a failed encoding leaves an
// existing file untouched.
bool fix_write_png(const Picture &p, const std::string &path) {
    std::vector<unsigned char> png;
    if (!picture_write_png(p, png)) return false;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first in the test so that the file is closed even after a short write; an error
    // while flushing also counts as failure.
    return fclose(f) == 0 && ok;
}

// Makes only the last directory of the path, so its parent must exist and the path must contain a
// slash. The result of mkdir is ignored because the directory may already be there; if it is
// really missing, the write fails.
bool fix_mkdir_write(const std::string &path, const Picture &p) {
    size_t slash = path.rfind('/');
    mkdir(path.substr(0, slash).c_str(), 0755);
    return fix_write_png(p, path);
}

bool fix_write_text(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    return (bool)f;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string fix_read_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string fix_dir(const std::string &name) {
    std::string d = test_temp_path(name);
    mkdir(d.c_str(), 0755);
    return d;
}

// Returns the command's exit status, or -1 when it could not be started or was ended by a signal.
// The redirection is appended to the text, so in a compound command it covers only the last part.
int fix_run(const std::string &cmd, std::string *err) {
    std::string full = cmd;
    std::string errfile;
    if (err) {
        errfile = test_temp_path("stderr.txt");
        full += " 2>" + errfile;
    } else {
        full += " 2>/dev/null";
    }
    int st = system(full.c_str());
    if (err) *err = fix_read_text(errfile);
    if (st == -1 || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

std::string fix_fmpconvert() {
    return FMPCONVERT_EXE;
}

// Writes the PNG beside the map and reads it back. A negative advance_ms leaves the animation
// option out, while 0 still passes it. A missing tmxrasterizer shows as the shell's nonzero
// status, hence false.
bool fix_tiled_render(const std::string &tmx, Picture &out, int advance_ms) {
    std::string png = tmx + ".tiled.png";
    std::string cmd = "QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp tmxrasterizer";
    if (advance_ms >= 0) cmd += " --advance-animations " + std::to_string(advance_ms);
    cmd += " '" + tmx + "' '" + png + "' >/dev/null";
    if (fix_run(cmd) != 0) return false;
    std::string why;
    return picture_read_file(png, out, why);
}

bool fix_engine_render(const std::string &fmp, int w, int h, int scrollx, int scrolly, int ticks,
                       Picture &out, std::string &why) {
    // Must come before the load and the drawing calls: makecol and create_bitmap follow the
    // current colour depth. Every return path sets 16 again for the tests that follow.
    test_set_screen(32);
    if (MapLoad(fmp.c_str()) != 0) {
        why = std::string("MapLoad: ") + maperrortext;
        test_set_screen(16);
        return false;
    }
    for (int t = 0; t < ticks; t++)
        MapUpdateAnims();
    // Magenta is Allegro's mask colour at this depth, the one masked_blit skips. A map pixel of
    // exactly this colour therefore also ends up transparent.
    int mask = makecol(255, 0, 255);
    BITMAP *canvas = create_bitmap(w, h), *buf = create_bitmap(w, h);
    clear_to_color(canvas, mask);
    for (int l = 0; l < 8; l++) {
        if (!mapmappt[l] || MapChangeLayer(l) != l) continue;
        // Each layer is drawn alone on a cleared buffer, then laid over the lower ones; without
        // the clearing, pixels of the layer before would be copied again.
        clear_to_color(buf, mask);
        MapDrawBG(buf, scrollx, scrolly, 0, 0, w, h);
        for (int fg = 0; fg < 3; fg++)
            MapDrawFG(buf, scrollx, scrolly, 0, 0, w, h, fg);
        masked_blit(buf, canvas, 0, 0, 0, 0, w, h);
    }
    out.width = w;
    out.height = h;
    out.rgba.assign((size_t)w * h * 4, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int c = getpixel(canvas, x, y);
            uint8_t *d = &out.rgba[((size_t)y * w + x) * 4];
            // Pixels no layer covered keep the zeros from assign, that is, transparent black.
            if (c == mask) continue;
            d[0] = (uint8_t)getr(c);
            d[1] = (uint8_t)getg(c);
            d[2] = (uint8_t)getb(c);
            d[3] = 255;
        }
    destroy_bitmap(canvas);
    destroy_bitmap(buf);
    MapFreeMem();
    test_set_screen(16);
    return true;
}

// Unlike fix_engine_render, draws all layers straight onto one canvas over a backdrop, without
// ticking animations, and gives an opaque picture. The backdrop is 0xRRGGBB with a zero top byte:
// 0x204060 becomes 32, 64, 96.
bool fix_engine_render_game(const std::string &fmp, int w, int h, int scrollx, int scrolly,
                            uint32_t backdrop, bool bgt, Picture &out, std::string &why) {
    test_set_screen(32);
    if (MapLoad(fmp.c_str()) != 0) {
        why = std::string("MapLoad: ") + maperrortext;
        test_set_screen(16);
        return false;
    }
    BITMAP *canvas = create_bitmap(w, h);
    clear_to_color(canvas,
                   makecol((int)(backdrop >> 16), (int)(backdrop >> 8) & 255, (int)backdrop & 255));
    bool first = true;
    for (int l = 0; l < 8; l++) {
        if (!mapmappt[l] || MapChangeLayer(l) != l) continue;
        // The lowest layer present counts as first, even if it is not layer 0. It alone may use
        // MapDrawBG; with bgt set, it goes through MapDrawBGT like the rest.
        if (first && !bgt)
            MapDrawBG(canvas, scrollx, scrolly, 0, 0, w, h);
        else
            MapDrawBGT(canvas, scrollx, scrolly, 0, 0, w, h);
        first = false;
        for (int fg = 0; fg < 3; fg++)
            MapDrawFG(canvas, scrollx, scrolly, 0, 0, w, h, fg);
    }
    out.width = w;
    out.height = h;
    out.rgba.assign((size_t)w * h * 4, 255);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int c = getpixel(canvas, x, y);
            uint8_t *d = &out.rgba[((size_t)y * w + x) * 4];
            d[0] = (uint8_t)getr(c);
            d[1] = (uint8_t)getg(c);
            d[2] = (uint8_t)getb(c);
        }
    destroy_bitmap(canvas);
    MapFreeMem();
    test_set_screen(16);
    return true;
}

// Works as fix_engine_render does, but draws the foreground row by row through MapDrawRow instead
// of in three passes.
bool fix_engine_render_rows(const std::string &fmp, int w, int h, int scrollx, int scrolly,
                            int ticks, Picture &out, std::string &why) {
    test_set_screen(32);
    if (MapLoad(fmp.c_str()) != 0) {
        why = std::string("MapLoad: ") + maperrortext;
        test_set_screen(16);
        return false;
    }
    for (int t = 0; t < ticks; t++)
        MapUpdateAnims();
    int mask = makecol(255, 0, 255);
    BITMAP *canvas = create_bitmap(w, h), *buf = create_bitmap(w, h);
    clear_to_color(canvas, mask);
    /* The rows fmprender draws: the last one MapDrawRow draws, counted
     * from the top of the view; those below it reach up into the view. */
    long rows = long(mapheight) - 1 - 2 * ((long(scrolly) - mapblockstaggery) / mapblockgapy);
    for (int l = 0; l < 8; l++) {
        if (!mapmappt[l] || MapChangeLayer(l) != l) continue;
        clear_to_color(buf, mask);
        MapDrawBG(buf, scrollx, scrolly, 0, 0, w, h);
        for (long r = 0; r < rows; r++)
            MapDrawRow(buf, scrollx, scrolly, 0, 0, w, h, int(r), nullptr);
        masked_blit(buf, canvas, 0, 0, 0, 0, w, h);
    }
    out.width = w;
    out.height = h;
    out.rgba.assign((size_t)w * h * 4, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int c = getpixel(canvas, x, y);
            uint8_t *d = &out.rgba[((size_t)y * w + x) * 4];
            if (c == mask) continue;
            d[0] = (uint8_t)getr(c);
            d[1] = (uint8_t)getg(c);
            d[2] = (uint8_t)getb(c);
            d[3] = 255;
        }
    destroy_bitmap(canvas);
    destroy_bitmap(buf);
    MapFreeMem();
    test_set_screen(16);
    return true;
}

// Fills only fully transparent pixels with the 0xRRGGBB colour; partly transparent ones keep their
// colour and alpha, with no blending.
Picture fix_over(const Picture &tiled, uint32_t rgb) {
    Picture p = tiled;
    for (size_t i = 0; i < p.rgba.size(); i += 4)
        if (p.rgba[i + 3] == 0) {
            p.rgba[i] = (uint8_t)(rgb >> 16);
            p.rgba[i + 1] = (uint8_t)(rgb >> 8);
            p.rgba[i + 2] = (uint8_t)rgb;
            p.rgba[i + 3] = 255;
        }
    return p;
}

// Returns the number of differing pixels, or -1 when the sizes differ, so only 0 means equal.
// Channels must match exactly; first describes the first difference in row order and stays empty
// if there is none.
long fix_diff(const Picture &tiled, const Picture &ours, std::string &first) {
    long n = 0;
    first.clear();
    if (tiled.width != ours.width || tiled.height != ours.height) {
        first = "sizes differ: tiled " + std::to_string(tiled.width) + "x" +
                std::to_string(tiled.height) + ", ours " + std::to_string(ours.width) + "x" +
                std::to_string(ours.height);
        return -1;
    }
    for (int y = 0; y < tiled.height; y++)
        for (int x = 0; x < tiled.width; x++) {
            const uint8_t *a = &tiled.rgba[((size_t)y * tiled.width + x) * 4];
            const uint8_t *b = &ours.rgba[((size_t)y * ours.width + x) * 4];
            // Two fully transparent pixels match whatever colour lies beneath, since the renderers
            // may leave different values there.
            bool same = (a[3] == 0 && b[3] == 0) || memcmp(a, b, 4) == 0;
            if (same) continue;
            if (!n) {
                char buf[160];
                snprintf(buf, sizeof buf, "%d,%d: tiled %d,%d,%d,%d ours %d,%d,%d,%d", x, y, a[0],
                         a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
                first = buf;
            }
            n++;
        }
    return n;
}
