/* kernels_walk.h - the scanline walk of me__draw_pieces, written once over
 * the row kernels of a set. Each kernel source includes it after defining
 * ME__KERN_TARGET (its target attribute, empty for the plain set) and
 * instantiates me__walk_pieces with its own row kernels K, a type local to
 * that source:
 *
 *   K(key)                              the mask colour of dest
 *   template <int N> copy(o, s)         N bytes (N = 32, 64, 128)
 *   copy_any(o, s, n)                   n bytes, n > 0
 *   template <int C> mask_fixed(d, s)   16 * C masked 16-bit pixels
 *   mask(d, s, w)                       w masked 16-bit pixels, w > 0
 *
 * Private to the kernel sources. */
#ifndef MAPENGINE_KERNELS_WALK_H
#define MAPENGINE_KERNELS_WALK_H

#include "kernels.h"

#ifndef ME__KERN_TARGET
#error "define ME__KERN_TARGET (the kernel set's target attribute) first"
#endif

/* A run of consecutive pieces drawn alike: one kind, row length and stride. */
struct me__run {
    int a, b; /* pieces a .. b - 1 */
    int kind, bytes;
    long stride;
    bool adjacent; /* each piece starts in dest where the one before ends */
};

/* The pieces of one run along dest row d, each from its source row at byte
 * offset vo. src and off hold every piece's row 0 and dest offset. */
struct me__run_row {
    unsigned char *d;
    const unsigned char *const *src;
    const int *off;
    long vo;
};

/* Fixed copies of N bytes; side by side in dest, one pointer walks along. */
template <int N, class K>
ME__KERN_TARGET inline void me__walk_copy(const K &k, const me__run &u, const me__run_row &r) {
    if (u.adjacent) {
        unsigned char *o = r.d + r.off[u.a];
        for (int j = u.a; j < u.b; j++, o += N)
            k.template copy<N>(o, r.src[j] + r.vo);
    } else {
        for (int j = u.a; j < u.b; j++)
            k.template copy<N>(r.d + r.off[j], r.src[j] + r.vo);
    }
}

template <class K>
ME__KERN_TARGET inline void me__walk_copy_any(const K &k, const me__run &u, const me__run_row &r) {
    for (int j = u.a; j < u.b; j++)
        k.copy_any(r.d + r.off[j], r.src[j] + r.vo, u.bytes);
}

template <int C, class K>
ME__KERN_TARGET inline void me__walk_mask_fixed(const K &k, const me__run &u,
                                                const me__run_row &r) {
    for (int j = u.a; j < u.b; j++)
        k.template mask_fixed<C>((uint16_t *)(r.d + r.off[j]), (const uint16_t *)(r.src[j] + r.vo));
}

template <class K>
ME__KERN_TARGET inline void me__walk_mask(const K &k, const me__run &u, const me__run_row &r) {
    for (int j = u.a; j < u.b; j++)
        k.mask((uint16_t *)(r.d + r.off[j]), (const uint16_t *)(r.src[j] + r.vo), u.bytes / 2);
}

/* One dest row of one run, by its kind. */
template <class K>
ME__KERN_TARGET inline void me__walk_run(const K &k, const me__run &u, const me__run_row &r) {
    switch (u.kind) {
    case ME_ROW32:
        me__walk_copy<32>(k, u, r);
        return;
    case ME_ROW64:
        me__walk_copy<64>(k, u, r);
        return;
    case ME_ROW128:
        me__walk_copy<128>(k, u, r);
        return;
    case ME_ROWANY:
        me__walk_copy_any(k, u, r);
        return;
    default:
        break;
    }
    switch (u.bytes) {
    case 32:
        me__walk_mask_fixed<1>(k, u, r);
        return;
    case 64:
        me__walk_mask_fixed<2>(k, u, r);
        return;
    case 128:
        me__walk_mask_fixed<4>(k, u, r);
        return;
    default:
        me__walk_mask(k, u, r);
    }
}

/* me__draw_pieces over the kernels K: every dest row of the band in turn,
 * along it every piece in order, run by run. Each dest pixel sees the
 * writes of the pieces in their order, as one blit per piece would. */
template <class K>
ME__KERN_TARGET inline void me__walk_pieces(BITMAP *dst, int ypos, int h, const me__piece *p,
                                            int n) {
    if (n <= 0) return;
    /* The rows of dst's clip that the pieces reach. */
    const int v0 = dst->ct > ypos ? dst->ct - ypos : 0;
    const int v1 = dst->cb - ypos < h ? dst->cb - ypos : h;
    if (v0 >= v1) return;
    const K kern(uint16_t(bitmap_mask_color(dst)));
    enum { MAXN = 64 };
    const unsigned char *src[MAXN];
    int off[MAXN];
    me__run runs[MAXN];
    for (int base = 0; base < n; base += MAXN) {
        const int m = n - base < MAXN ? n - base : MAXN;
        int nr = 0;
        for (int j = 0; j < m; j++) {
            const me__piece &q = p[base + j];
            src[j] = q.src;
            off[j] = q.dstoff;
            me__run *u = nr > 0 ? &runs[nr - 1] : NULL;
            if (u && u->kind == q.kind && u->bytes == q.bytes && u->stride == q.stride) {
                u->b = j + 1;
                u->adjacent = u->adjacent && q.dstoff == off[j - 1] + q.bytes;
            } else {
                runs[nr++] = me__run{j, j + 1, q.kind, q.bytes, q.stride, true};
            }
        }
        for (int v = v0; v < v1; v++) {
            unsigned char *d = dst->line[ypos + v];
            for (int i = 0; i < nr; i++) {
                const me__run &u = runs[i];
                me__walk_run(kern, u, me__run_row{d, src, off, v * u.stride});
            }
        }
    }
}

/* ------------------------------------------------- drawing by coverage */

/* Pixels a .. b - 1 of a row of at most 256, as bits. */
struct me__row_bits {
    uint64_t w[4];
};
inline void me__bits_set(me__row_bits &r, int a, int b) {
    for (int i = a >> 6; i <= (b - 1) >> 6; i++) {
        const int lo = i * 64 > a ? 0 : a - i * 64, hi = (i + 1) * 64 < b ? 64 : b - i * 64;
        const uint64_t m = (hi - lo == 64 ? ~0ull : ((1ull << (hi - lo)) - 1)) << lo;
        r.w[i] |= m;
    }
}
/* The first pixel from x on (x < b) whose bit is want, or b. */
inline int me__bits_next(const me__row_bits &r, int x, int b, bool want) {
    while (x < b) {
        const int i = x >> 6, o = x & 63;
        const uint64_t bits = (want ? r.w[i] : ~r.w[i]) >> o;
        if (bits) {
            const int f = x + __builtin_ctzll(bits);
            return f < b ? f : b;
        }
        x = (i + 1) * 64;
    }
    return b;
}

/* Row v of cell e less what its later cells cover there: the pixels of
 * the row that the later cells' tiles hold opaque (in their own rows, at
 * their own places), found as bits across e. */
template <class K>
ME__KERN_TARGET inline void me__cover_row_culled(const K &k, const me__cover_call *c,
                                                 const me__cell &e, int v, int u0, int u1,
                                                 uint16_t *d, const uint16_t *s) {
    me__row_bits cov = {{0, 0, 0, 0}};
    bool any = false;
    const me__later *l = c->later + e.later0, *le = l + e.nlater;
    for (; l < le; l++) {
        if (v < l->lo || v >= l->hi) continue;
        const me__cell &o = c->cell[l->cell];
        const int ov = v - l->dy; /* the later cell's row here */
        if (ov < 0 || ov >= o.h) continue;
        const me__span *sp = o.cov->span + o.cov->row[ov], *se = o.cov->span + o.cov->row[ov + 1];
        for (; sp < se; sp++) {
            int a = sp->a, b = sp->b < o.w ? sp->b : o.w; /* the columns o draws */
            a += l->dx;
            b += l->dx;
            if (a < u0) a = u0;
            if (b > u1) b = u1;
            if (a < b) {
                me__bits_set(cov, a, b);
                any = true;
            }
        }
    }
    const me__span *sp = e.cov->span + e.cov->row[v], *se = e.cov->span + e.cov->row[v + 1];
    for (; sp < se; sp++) {
        const int a = sp->a > u0 ? sp->a : u0, b = sp->b < u1 ? sp->b : u1;
        if (a >= b) continue;
        if (!any) {
            k.span(d + a, s + a, b - a);
            continue;
        }
        for (int x = me__bits_next(cov, a, b, false); x < b;) {
            const int y = me__bits_next(cov, x, b, true);
            k.span(d + x, s + x, y - x);
            x = me__bits_next(cov, y, b, false);
        }
    }
}

/* A masked call by coverage: the cells in order, a row of cells at a
 * time (consecutive cells on the same dest rows), scanline by scanline
 * along the row of cells, so that dest is written along its rows and
 * every dest pixel sees the cells' writes in their order. On each
 * scanline, each cell's opaque runs clipped across to the call's
 * rectangle; on rows that a later cell may cover (and on cells at most
 * 256 pixels wide), less what the later cells cover. K provides
 * span(d, s, n): n 16-bit pixels copied exactly, n > 0. */
template <class K>
ME__KERN_TARGET inline void me__walk_cover(BITMAP *dst, const me__cover_call *c) {
    const K kern(0);
    enum { MAXN = 64 };
    /* What the scanlines need of each cell, kept at hand: no pointer
     * chains in the inner loop. */
    struct along {
        const me__cell *e;
        const unsigned char *src; /* the tile row of the scanline under way */
        long stride;
        const uint32_t *row;
        const me__span *span;
        int x;
        int u0, u1; /* columns of the tile inside the rectangle */
        int lo, hi; /* rows a later cell may cover */
        bool whole; /* u0 .. u1 is the whole tile row: no clipping */
    } a[MAXN];
    for (int i = 0; i < c->ncells;) {
        /* The cells i .. j - 1 share their rows (at most MAXN at a time). */
        const int y = c->cell[i].y, h = c->cell[i].h;
        const int v0 = c->y1 - y > 0 ? c->y1 - y : 0;
        const int v1 = c->y2 - y < h ? c->y2 - y : h;
        int j = i, m = 0;
        for (; j < c->ncells && m < MAXN && c->cell[j].y == y && c->cell[j].h == h; j++) {
            const me__cell &e = c->cell[j];
            along &t = a[m];
            t.u0 = c->x1 - e.x > 0 ? c->x1 - e.x : 0;
            t.u1 = c->x2 - e.x < e.w ? c->x2 - e.x : e.w;
            if (t.u0 >= t.u1) continue;
            t.e = &e;
            t.src = e.src + v0 * e.stride;
            t.stride = e.stride;
            t.row = e.cov->row;
            t.span = e.cov->span;
            t.x = e.x;
            t.whole = t.u0 == 0 && t.u1 == e.cov->w;
            t.lo = h;
            t.hi = 0;
            if (e.w <= 256)
                for (const me__later *l = c->later + e.later0, *le = l + e.nlater; l < le; l++) {
                    if (l->lo < t.lo) t.lo = l->lo;
                    if (l->hi > t.hi) t.hi = l->hi;
                }
            m++;
        }
        i = j;
        if (m == 0) continue;
        for (int v = v0; v < v1; v++) {
            uint16_t *line = (uint16_t *)dst->line[y + v];
            for (int k = 0; k < m; k++) {
                along &t = a[k];
                const uint16_t *s = (const uint16_t *)t.src;
                t.src += t.stride;
                const uint32_t r0 = t.row[v], r1 = t.row[v + 1];
                if (r0 == r1) continue; /* a clear row */
                uint16_t *d = line + t.x;
                if (v >= t.lo && v < t.hi) {
                    me__cover_row_culled(kern, c, *t.e, v, t.u0, t.u1, d, s);
                    continue;
                }
                const me__span *sp = t.span + r0, *se = t.span + r1;
                if (t.whole) {
                    for (; sp < se; sp++)
                        kern.span(d + sp->a, s + sp->a, sp->b - sp->a);
                    continue;
                }
                for (; sp < se; sp++) {
                    const int x0 = sp->a > t.u0 ? sp->a : t.u0, x1 = sp->b < t.u1 ? sp->b : t.u1;
                    if (x0 < x1) kern.span(d + x0, s + x0, x1 - x0);
                }
            }
        }
    }
}

#endif /* MAPENGINE_KERNELS_WALK_H */
