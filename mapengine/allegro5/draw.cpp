/* draw.cpp - the Allegro 5 module's drawing: the core's walks over the
 * atlas (each tile piece one al_draw_bitmap_region, drawing held, the
 * blender copying exactly), the same walks through the core's renderer into
 * the target's locked pixels, and the backdrops of both. */
#include "module.h"

#include "draw.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

/* Layer of the handle's map as the walks see it; false when it has none. */
static bool layer_of(const MapA5 *m, int layer, me_layerview *v) {
    const MapData &d = m->data;
    if (unsigned(layer) >= MAPLAYERS || !d.layers[layer] || !d.blocks) return false;
    *v = me_layerview{d.layers[layer], d.width,     d.height,      d.blockwidth,
                      d.blockheight,   d.blockgapx, d.blockgapy,   d.blockstaggerx,
                      d.blockstaggery, d.blocks,    d.numblockstr, d.anims + d.numanims,
                      d.animseq};
    return true;
}

/* ------------------------------------------------- drawing with bitmaps */

/* One drawing call onto the target: its clip, the blender in force, and
 * the caller's state to give back. */
struct a5_draw {
    MapA5 *m;
    int cl, ct, cr, cb; /* the clip; cr, cb exclusive */
    int mode;           /* -1 the caller's state, 0 copying, 1 masked */
    bool held;          /* the caller held drawing before the call */
    ALLEGRO_STATE user; /* the caller's blender and transform */
    int ux, uy, uw, uh; /* the caller's clipping rectangle */
    ALLEGRO_BITMAP *backdrop;
    int pw, ph; /* the backdrop's size */
    void (*cellfunc)(void *, int, int, int, int);
    void *cellctx;
};

/* Drawing from here on copies (mode 0) or draws masked (1). Held drawing is
 * flushed before the blender changes, so that every region is drawn with
 * the blender it was meant for and in the walk's order. Copying is ONE,
 * ZERO: Allegro's exact copy. Masked is ALPHA, INVERSE_ALPHA over alpha 0
 * or 1, which gives the source or keeps dest exactly where the target's
 * channels have 8 bits; narrower targets copy the tiles' runs instead. */
static void set_mode(a5_draw &c, int mode) {
    if (c.mode == mode) return;
    if (c.mode >= 0) al_hold_bitmap_drawing(false);
    if (mode == 0)
        al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_ZERO);
    else
        al_set_blender(ALLEGRO_ADD, ALLEGRO_ALPHA, ALLEGRO_INVERSE_ALPHA);
    al_hold_bitmap_drawing(true);
    c.mode = mode;
}

/* Back to the caller's state: drawing flushed, blender and transform. */
static void to_caller(a5_draw &c) {
    if (c.mode < 0) return;
    al_hold_bitmap_drawing(false);
    al_restore_state(&c.user);
    c.mode = -1;
}

/* The walks draw in target pixels. */
static void use_identity(void) {
    ALLEGRO_TRANSFORM id;
    al_identity_transform(&id);
    al_use_transform(&id);
}

static void begin(a5_draw &c, MapA5 *m, const me_rect &vis) {
    c.m = m;
    c.cl = int(vis.x1);
    c.ct = int(vis.y1);
    c.cr = int(vis.x2);
    c.cb = int(vis.y2);
    c.mode = -1;
    c.held = al_is_bitmap_drawing_held();
    c.backdrop = NULL;
    c.pw = c.ph = 0;
    c.cellfunc = NULL;
    c.cellctx = NULL;
    if (c.held) al_hold_bitmap_drawing(false);
    al_store_state(&c.user, ALLEGRO_STATE_BLENDER | ALLEGRO_STATE_TRANSFORM);
    al_get_clipping_rectangle(&c.ux, &c.uy, &c.uw, &c.uh);
    al_set_clipping_rectangle(c.cl, c.ct, c.cr - c.cl, c.cb - c.ct);
    use_identity();
}

static void end(a5_draw &c) {
    if (c.mode < 0) al_restore_state(&c.user); /* the transform */
    to_caller(c);
    al_set_clipping_rectangle(c.ux, c.uy, c.uw, c.uh);
    if (c.held) al_hold_bitmap_drawing(true);
}

/* Cuts the copy of (sx, sy, w, h) of a srcw x srch source to (dx, dy) as a
 * rectangle copy clips: the source rectangle to the source, the destination
 * to the clip. False when nothing is left. */
static bool cut(const a5_draw &c, int srcw, int srch, int &sx, int &sy, int &dx, int &dy, int &w,
                int &h) {
    long long X = sx, Y = sy, DX = dx, DY = dy, W = w, H = h;
    if (X < 0) { /* source left edge */
        W += X;
        DX -= X;
        X = 0;
    }
    if (Y < 0) { /* source top edge */
        H += Y;
        DY -= Y;
        Y = 0;
    }
    if (X + W > srcw) W = srcw - X; /* source right and bottom edges */
    if (Y + H > srch) H = srch - Y;
    if (DX < c.cl) { /* clip left and top */
        W -= c.cl - DX;
        X += c.cl - DX;
        DX = c.cl;
    }
    if (DY < c.ct) {
        H -= c.ct - DY;
        Y += c.ct - DY;
        DY = c.ct;
    }
    if (DX + W > c.cr) W = c.cr - DX; /* clip right and bottom */
    if (DY + H > c.cb) H = c.cb - DY;
    if (W <= 0 || H <= 0) return false;
    sx = int(X);
    sy = int(Y);
    dx = int(DX);
    dy = int(DY);
    w = int(W);
    h = int(H);
    return true;
}

/* Every graphic block of the atlas draws through tile_copy; other numbers
 * draw nothing. */
static int tile_of(const void *ctx, intptr_t g, me_tile *) {
    const MapA5 *m = ((const a5_draw *)ctx)->m;
    return g >= 0 && g < m->data.numblockgfx && m->atlas.npages > 0 ? -1 : 0;
}

static void tile_copy(const void *ctx, intptr_t g, bool masked, int sx, int sy, int dx, int dy,
                      int w, int h) {
    a5_draw &c = *(a5_draw *)ctx;
    const MapData &d = c.m->data;
    if (!cut(c, d.blockwidth, d.blockheight, sx, sy, dx, dy, w, h)) return;
    int ax, ay;
    const a5_atlas &a = c.m->atlas;
    ALLEGRO_BITMAP *page = a5_atlas_tile(a, long(g), d.blockwidth, d.blockheight, &ax, &ay);
    if (!masked || !a.narrow) {
        set_mode(c, masked ? 1 : 0);
        al_draw_bitmap_region(page, float(ax + sx), float(ay + sy), float(w), float(h), float(dx),
                              float(dy), 0);
        return;
    }
    /* The tile's opaque rectangles inside (sx, sy, w, h), each copied. */
    set_mode(c, 0);
    for (long k = a.first[g]; k < a.first[g + 1]; k++) {
        const a5_run &r = a.runs[k];
        const int x0 = r.x > sx ? r.x : sx, x1 = r.x + r.w < sx + w ? r.x + r.w : sx + w;
        const int y0 = r.y > sy ? r.y : sy, y1 = r.y + r.h < sy + h ? r.y + r.h : sy + h;
        if (x0 < x1 && y0 < y1)
            al_draw_bitmap_region(page, float(ax + x0), float(ay + y0), float(x1 - x0),
                                  float(y1 - y0), float(dx + x0 - sx), float(dy + y0 - sy), 0);
    }
}

/* A cell function of a row runs in the caller's own state, clipped to the
 * call's rectangle; a clip it sets holds for the rest of the row. */
static void cell_call(void *user, int column, int row, int cellx, int celly) {
    a5_draw &c = *(a5_draw *)user;
    to_caller(c);
    al_restore_state(&c.user); /* the transform, also when nothing was drawn yet */
    c.cellfunc(c.cellctx, column, row, cellx, celly);
    use_identity();
}

static void clip_refresh(const void *ctx, me_surface *s) {
    a5_draw &c = *(a5_draw *)ctx;
    int x, y, w, h;
    al_get_clipping_rectangle(&x, &y, &w, &h);
    c.cl = s->cl = x;
    c.ct = s->ct = y;
    c.cr = s->cr = x + w;
    c.cb = s->cb = y + h;
}

/* The target and its atlas, and the call's visible area. False when there
 * is nothing to draw; *rc is then the call's result. */
static bool prepare(MapA5 *m, int x, int y, int w, int h, ALLEGRO_BITMAP **t, me_rect *vis,
                    int *rc) {
    *rc = -1;
    if (!m) return a5_fail(MAPERR_BADFILE, "no map given"), false;
    *t = al_get_target_bitmap();
    if (a5_atlas_for(m, *t) != 0) return false;
    *rc = 0;
    *vis = me_cut(al_get_bitmap_width(*t), al_get_bitmap_height(*t), x, y, w, h);
    return true;
}

static me_surface surface_of(ALLEGRO_BITMAP *t, const me_rect &vis) {
    /* No pixels: every tile goes through tile_copy. */
    return me_surface{NULL,
                      al_get_bitmap_width(t),
                      al_get_bitmap_height(t),
                      int(vis.x1),
                      int(vis.y1),
                      int(vis.x2),
                      int(vis.y2),
                      4,
                      32,
                      0};
}

static int draw_layer(MapA5 *m, int layer, int scrollx, int scrolly, int x, int y, int w, int h,
                      me_what what) {
    ALLEGRO_BITMAP *t;
    me_rect vis;
    int rc;
    if (!prepare(m, x, y, w, h, &t, &vis, &rc)) return rc;
    me_layerview v;
    if (!layer_of(m, layer, &v) || !me_some(vis)) return 0;
    a5_draw c;
    begin(c, m, vis);
    const me_surface s = surface_of(t, vis);
    const me_graphics g{tile_of, tile_copy, NULL, 0, &c};
    me_draw_layer(v, s, g, scrollx, scrolly, x, y, w, h, what);
    end(c);
    return 0;
}

static bool staggered(const MapA5 *m) {
    return m && (m->data.blockstaggerx != 0 || m->data.blockstaggery != 0);
}

int MapA5DrawBG(MapA5 *m, int layer, int scrollx, int scrolly, int x, int y, int w, int h) {
    return draw_layer(m, layer, scrollx, scrolly, x, y, w, h, ME_BG);
}

int MapA5DrawBGT(MapA5 *m, int layer, int scrollx, int scrolly, int x, int y, int w, int h) {
    /* Staggered maps draw their backgrounds masked anyway. */
    return draw_layer(m, layer, scrollx, scrolly, x, y, w, h, staggered(m) ? ME_BG : ME_BGT);
}

static me_what pass_of(int pass) {
    return pass == 0 ? ME_FG0 : pass == 1 ? ME_FG1 : ME_FG2;
}

int MapA5DrawFG(MapA5 *m, int layer, int scrollx, int scrolly, int x, int y, int w, int h,
                int pass) {
    return draw_layer(m, layer, scrollx, scrolly, x, y, w, h, pass_of(pass));
}

int MapA5DrawRow(MapA5 *m, int layer, int scrollx, int scrolly, int x, int y, int w, int h,
                 int rowindex, void (*cellfunc)(void *, int, int, int, int), void *user) {
    ALLEGRO_BITMAP *t;
    me_rect vis;
    int rc;
    if (!prepare(m, x, y, w, h, &t, &vis, &rc)) return rc;
    me_layerview v;
    if (!layer_of(m, layer, &v)) return 0;
    /* A rectangle that misses the target still walks its cells for
     * cellfunc, with an empty clip. */
    if (!me_some(vis)) vis = me_rect{0, 0, 0, 0};
    a5_draw c;
    begin(c, m, vis);
    c.cellfunc = cellfunc;
    c.cellctx = user;
    me_surface s = surface_of(t, vis);
    const me_graphics g{tile_of, tile_copy, cellfunc ? clip_refresh : NULL, 0, &c};
    me_draw_row(v, s, g, scrollx, scrolly, x, y, w, h, rowindex, cellfunc ? cell_call : NULL, &c);
    end(c);
    return 0;
}

/* ------------------------------------------------------------- parallax */

MapA5Parallax *MapA5MakeParallax(MapA5 *m, ALLEGRO_BITMAP *source) {
    me_clear_error();
    if (!m || !source) {
        a5_fail(MAPERR_BADFILE, "no map or no picture given");
        return NULL;
    }
    if (al_get_bitmap_width(source) < m->data.blockwidth ||
        al_get_bitmap_height(source) < m->data.blockheight || m->data.blockwidth <= 0 ||
        m->data.blockheight <= 0) {
        a5_fail(MAPERR_BADFILE, "the backdrop's picture is smaller than one block");
        return NULL;
    }
    MapA5Parallax *p = (MapA5Parallax *)calloc(1, sizeof(MapA5Parallax));
    if (!p) {
        a5_fail(MAPERR_NOMEMORY, "no memory for the backdrop");
        return NULL;
    }
    ALLEGRO_STATE state;
    al_store_state(&state, ALLEGRO_STATE_NEW_BITMAP_PARAMETERS);
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    al_set_new_bitmap_format(al_get_bitmap_format(source));
    p->picture = al_clone_bitmap(source);
    al_restore_state(&state);
    if (!p->picture) {
        free(p);
        a5_fail(MAPERR_NOBITMAP, "Allegro could not copy the backdrop's picture");
        return NULL;
    }
    p->map = m;
    p->bformat = -1;
    p->next = m->backdrops;
    m->backdrops = p;
    return p;
}

void MapA5FreeParallax(MapA5Parallax *p) {
    if (!p) return;
    for (MapA5Parallax **q = &p->map->backdrops; *q; q = &(*q)->next)
        if (*q == p) {
            *q = p->next;
            break;
        }
    if (p->backdrop) al_destroy_bitmap(p->backdrop);
    al_destroy_bitmap(p->picture);
    MapParallaxFree(p->core);
    free(p);
}

/* The picture's rows in format, read locked (Allegro converts). */
struct a5_picture_lock {
    ALLEGRO_BITMAP *b;
    ALLEGRO_LOCKED_REGION *l;
    a5_picture_lock(ALLEGRO_BITMAP *bmp, int format)
        : b(bmp), l(al_lock_bitmap(bmp, format, ALLEGRO_LOCK_READONLY)) {}
    ~a5_picture_lock() {
        if (l) al_unlock_bitmap(b);
    }
};

/* The backdrop bitmap for targets of kind k: the picture, its first bh rows
 * again below it, then its first bw columns again at its right, in the
 * target's own format so that drawing it is a plain copy. */
static int backdrop_for(MapA5Parallax *p, const a5_kind &k) {
    if (p->backdrop && p->bformat == k.format && p->bvideo == k.video && p->bdisplay == k.display)
        return 0;
    if (p->backdrop) al_destroy_bitmap(p->backdrop);
    p->backdrop = NULL;
    const int bw = p->map->data.blockwidth, bh = p->map->data.blockheight;
    const int W = al_get_bitmap_width(p->picture), H = al_get_bitmap_height(p->picture);
    ALLEGRO_STATE state;
    al_store_state(&state, ALLEGRO_STATE_NEW_BITMAP_PARAMETERS);
    al_set_new_bitmap_flags(k.video ? ALLEGRO_VIDEO_BITMAP : ALLEGRO_MEMORY_BITMAP);
    al_set_new_bitmap_format(k.format);
    ALLEGRO_BITMAP *b = al_create_bitmap(W + bw, H + bh);
    al_restore_state(&state);
    if (!b) return a5_fail(MAPERR_NOBITMAP, "Allegro could not make the backdrop");
    const int format = al_get_bitmap_format(b);
    const int bpp = al_get_pixel_size(format);
    bool ok = false;
    {
        a5_picture_lock src(p->picture, format);
        ALLEGRO_LOCKED_REGION *dst = al_lock_bitmap(b, format, ALLEGRO_LOCK_WRITEONLY);
        if (src.l && dst) {
            const size_t row = size_t(W) * size_t(bpp), margin = size_t(bw) * size_t(bpp);
            for (int y = 0; y < H + bh; y++) {
                unsigned char *d = (unsigned char *)dst->data + (long)y * dst->pitch;
                memcpy(d, (const unsigned char *)src.l->data + (long)(y % H) * src.l->pitch, row);
                memcpy(d + row, d, margin);
            }
            ok = true;
        }
        if (dst) al_unlock_bitmap(b);
    }
    if (!ok) {
        al_destroy_bitmap(b);
        return a5_fail(MAPERR_NOBITMAP, "Allegro could not lock the backdrop");
    }
    p->backdrop = b;
    p->bformat = k.format;
    p->bvideo = k.video;
    p->bdisplay = k.display;
    return 0;
}

static void backdrop_copy(const void *ctx, int sx, int sy, int dx, int dy, int w, int h) {
    a5_draw &c = *(a5_draw *)ctx;
    if (!cut(c, c.pw, c.ph, sx, sy, dx, dy, w, h)) return;
    set_mode(c, 0);
    al_draw_bitmap_region(c.backdrop, float(sx), float(sy), float(w), float(h), float(dx),
                          float(dy), 0);
}

int MapA5DrawParallax(MapA5 *m, int layer, MapA5Parallax *p, int scrollx, int scrolly, int x, int y,
                      int w, int h) {
    if (!p || p->map != m) return a5_fail(MAPERR_BADFILE, "no backdrop of this map given");
    ALLEGRO_BITMAP *t;
    me_rect vis;
    int rc;
    if (!prepare(m, x, y, w, h, &t, &vis, &rc)) return rc;
    me_layerview v;
    if (!layer_of(m, layer, &v) || !me_some(vis)) return 0;
    if (backdrop_for(p, a5_kind_of(t)) != 0) return -1;
    a5_draw c;
    begin(c, m, vis);
    c.backdrop = p->backdrop;
    c.pw = al_get_bitmap_width(p->backdrop);
    c.ph = al_get_bitmap_height(p->backdrop);
    const me_surface s = surface_of(t, vis);
    me_draw_parallax(v, s, NULL, c.pw, c.ph, backdrop_copy, &c, scrollx, scrolly, x, y, w, h);
    end(c);
    return 0;
}

/* ---------------------------------------------------- the software path */

/* The target's pixels under a call's rectangle, locked, as a buffer of the
 * renderer; (ox, oy) is the buffer's corner in the target. */
struct a5_lock {
    ALLEGRO_BITMAP *t = NULL;
    bool locked = false;
    const MapRenderer *r = NULL;
    MapBuffer buf;
    int ox = 0, oy = 0;
    uint32_t spare = 0; /* the buffer of a rectangle that misses the target */
    ~a5_lock() {
        if (locked) al_unlock_bitmap(t);
    }
};

/* Locks the rectangle (x, y, w, h) cut to the target. False when there is
 * nothing to draw (rc 0) or on failure (rc -1); with any, a rectangle that
 * misses the target gets a one-pixel buffer it misses too, so that a row's
 * cells are still walked. */
static bool lock_view(MapA5 *m, int x, int y, int w, int h, bool any, a5_lock &L, int *rc) {
    *rc = -1;
    if (!m) return a5_fail(MAPERR_BADFILE, "no map given"), false;
    L.t = al_get_target_bitmap();
    if (!L.t) return a5_fail(MAPERR_NOSCREEN, "no target bitmap to draw onto"), false;
    if (al_is_bitmap_locked(L.t)) return a5_fail(MAPERR_NOBITMAP, "the target is locked"), false;
    const int format = a5_lock_format(al_get_bitmap_format(L.t));
    if (!(L.r = a5_renderer(m, format))) return false;
    const me_rect vis = me_cut(al_get_bitmap_width(L.t), al_get_bitmap_height(L.t), x, y, w, h);
    if (!me_some(vis)) {
        *rc = 0;
        if (!any) return false;
        /* Shifted so that the rectangle starts right of (or below) the
         * one pixel; at the least ints it ends left of (above) it anyway. */
        L.ox = x > INT_MIN ? x - 1 : 0;
        L.oy = x > INT_MIN || y == INT_MIN ? 0 : y - 1;
        L.buf = MapBuffer{&L.spare, 1, 1, 4};
        return true;
    }
    ALLEGRO_LOCKED_REGION *l =
        al_lock_bitmap_region(L.t, int(vis.x1), int(vis.y1), int(vis.x2 - vis.x1),
                              int(vis.y2 - vis.y1), format, ALLEGRO_LOCK_READWRITE);
    if (!l) return a5_fail(MAPERR_NOBITMAP, "Allegro could not lock the target"), false;
    L.locked = true;
    L.ox = int(vis.x1);
    L.oy = int(vis.y1);
    L.buf = MapBuffer{l->data, int(vis.x2 - vis.x1), int(vis.y2 - vis.y1), long(l->pitch)};
    *rc = 0;
    return true;
}

int MapA5RenderBG(MapA5 *m, int layer, int scrollx, int scrolly, int x, int y, int w, int h) {
    a5_lock L;
    int rc;
    if (!lock_view(m, x, y, w, h, false, L, &rc)) return rc;
    MapRenderBG(L.r, layer, &L.buf, scrollx, scrolly, x - L.ox, y - L.oy, w, h);
    return 0;
}

int MapA5RenderBGT(MapA5 *m, int layer, int scrollx, int scrolly, int x, int y, int w, int h) {
    a5_lock L;
    int rc;
    if (!lock_view(m, x, y, w, h, false, L, &rc)) return rc;
    MapRenderBGT(L.r, layer, &L.buf, scrollx, scrolly, x - L.ox, y - L.oy, w, h);
    return 0;
}

int MapA5RenderFG(MapA5 *m, int layer, int scrollx, int scrolly, int x, int y, int w, int h,
                  int pass) {
    a5_lock L;
    int rc;
    if (!lock_view(m, x, y, w, h, false, L, &rc)) return rc;
    MapRenderFG(L.r, layer, &L.buf, scrollx, scrolly, x - L.ox, y - L.oy, w, h, pass);
    return 0;
}

/* A row's cell function told the cells' places in the target. */
struct a5_row_user {
    void (*cellfunc)(void *, int, int, int, int);
    void *user;
    int ox, oy;
};
static void shifted_cell(void *user, int column, int row, int cellx, int celly) {
    const a5_row_user &u = *(const a5_row_user *)user;
    u.cellfunc(u.user, column, row, int((long long)cellx + u.ox), int((long long)celly + u.oy));
}

int MapA5RenderRow(MapA5 *m, int layer, int scrollx, int scrolly, int x, int y, int w, int h,
                   int rowindex, void (*cellfunc)(void *, int, int, int, int), void *user) {
    a5_lock L;
    int rc;
    if (!lock_view(m, x, y, w, h, cellfunc != NULL, L, &rc)) return rc;
    a5_row_user u = {cellfunc, user, L.ox, L.oy};
    MapRenderRow(L.r, layer, &L.buf, scrollx, scrolly, int((long long)x - L.ox),
                 int((long long)y - L.oy), w, h, rowindex, cellfunc ? shifted_cell : NULL, &u);
    return 0;
}

int MapA5RenderParallax(MapA5 *m, int layer, MapA5Parallax *p, int scrollx, int scrolly, int x,
                        int y, int w, int h) {
    if (!p || p->map != m) return a5_fail(MAPERR_BADFILE, "no backdrop of this map given");
    ALLEGRO_BITMAP *t = al_get_target_bitmap();
    if (!t) return a5_fail(MAPERR_NOSCREEN, "no target bitmap to draw onto");
    /* The backdrop in the renderer's format, made before the target is locked. */
    const int format = a5_lock_format(al_get_bitmap_format(t));
    const MapRenderer *r = a5_renderer(m, format);
    if (!r) return -1;
    if (p->corefor != r) {
        MapParallaxFree(p->core);
        p->core = NULL;
        a5_picture_lock src(p->picture, format);
        if (!src.l) return a5_fail(MAPERR_NOBITMAP, "Allegro could not lock the backdrop");
        const MapBuffer b = {src.l->data, al_get_bitmap_width(p->picture),
                             al_get_bitmap_height(p->picture), long(src.l->pitch)};
        if (!(p->core = MapParallaxCreate(r, &b)))
            return a5_fail(MAPERR_NOMEMORY, "no memory for the backdrop");
        p->corefor = r;
    }
    a5_lock L;
    int rc;
    if (!lock_view(m, x, y, w, h, false, L, &rc)) return rc;
    MapRenderParallax(L.r, layer, p->core, &L.buf, scrollx, scrolly, x - L.ox, y - L.oy, w, h);
    return 0;
}
