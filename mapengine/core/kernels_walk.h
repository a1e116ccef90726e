/* kernels_walk.h - the walk of tile pieces of me_draw_pieces, written once over
 * the row kernels of a set. Each kernel source includes it after defining
 * ME_KERN_TARGET (its target attribute, empty for the plain set) and
 * instantiates me_walk_pieces with its own row kernels K, a type local to
 * that source:
 *
 *   K(key)                              the mask colour of dest
 *   template <int N> copy(o, s)         N bytes (N = 32, 64, 128)
 *   copy_any(o, s, n)                   n bytes, n > 0
 *   template <int C> mask_fixed(d, s)   16 * C masked 16-bit pixels
 *   mask(d, s, w)                       w masked 16-bit pixels, w > 0
 *   mask32(d, s, w)                     w masked 32-bit pixels, w > 0
 *
 * (masked rows of 8- and 24-bit pixels are drawn by the plain loops here,
 * the same for every set)
 *
 * and the sets that compose overlapping passes (me_walk_pairs) also
 *
 *   template <int C> pair_fixed(d, a, b)  16 * C pixels of b over a over d
 *   pair(d, a, b, w)                      w such pixels, w > 0
 *
 * Private to the kernel sources. */
#ifndef MAPENGINE_KERNELS_WALK_H
#define MAPENGINE_KERNELS_WALK_H

#include "kernels.h"

#ifndef ME_KERN_TARGET
#error "define ME_KERN_TARGET (the kernel set's target attribute) first"
#endif

/* A run of consecutive pieces drawn alike: one kind, row length and stride. */
struct me_run {
    int a, b; /* pieces a .. b - 1 */
    int kind, bytes;
    long stride;
    bool adjacent; /* each piece starts in dest where the one before ends */
};

/* A run of fixed copies of N bytes, dest row by dest row, along each row
 * its pieces in order; side by side in dest, one pointer walks along. line
 * is dest's line table from the pieces' top edge. */
template <int N, class K>
ME_KERN_TARGET inline void me_walk_copies(const K &k, const me_run &u,
                                          const unsigned char *const *src, const int *off,
                                          unsigned char *const *line, int v0, int v1) {
    for (int v = v0; v < v1; v++) {
        const long vo = v * u.stride;
        if (u.adjacent) {
            unsigned char *o = line[v] + off[u.a];
            for (int j = u.a; j < u.b; j++, o += N)
                k.template copy<N>(o, src[j] + vo);
        } else {
            for (int j = u.a; j < u.b; j++)
                k.template copy<N>(line[v] + off[j], src[j] + vo);
        }
    }
}

/* A run drawn piece by piece: for each piece every row from v0 to v1 - 1,
 * row(k, d, s) drawing the piece's row s at d; line is dest's line table
 * from the pieces' top edge. */
template <class K, class Row>
ME_KERN_TARGET inline void
me_walk_by_piece(const K &k, const me_run &u, const unsigned char *const *src, const int *off,
                 unsigned char *const *line, int v0, int v1, const Row &row) {
    for (int j = u.a; j < u.b; j++) {
        const unsigned char *s = src[j] + v0 * u.stride;
        const int o = off[j];
        for (int v = v0; v < v1; v++, s += u.stride)
            row(k, line[v] + o, s);
    }
}

/* The rows me_walk_by_piece draws: masked of 16 * C pixels, masked of w
 * pixels, copies of n bytes. */
template <int C> struct me_row_masked_fixed {
    template <class K>
    ME_KERN_TARGET void operator()(const K &k, unsigned char *d, const unsigned char *s) const {
        k.template mask_fixed<C>((uint16_t *)d, (const uint16_t *)s);
    }
};
struct me_row_masked {
    int w;
    template <class K>
    ME_KERN_TARGET void operator()(const K &k, unsigned char *d, const unsigned char *s) const {
        k.mask((uint16_t *)d, (const uint16_t *)s, w);
    }
};
struct me_row_copy {
    int n;
    template <class K>
    ME_KERN_TARGET void operator()(const K &k, unsigned char *d, const unsigned char *s) const {
        k.copy_any(d, s, n);
    }
};

struct me_row_masked32 {
    int w;
    template <class K>
    ME_KERN_TARGET void operator()(const K &k, unsigned char *d, const unsigned char *s) const {
        k.mask32((uint32_t *)d, (const uint32_t *)s, w);
    }
};
/* Masked rows of 8-bit (index 0 transparent) and 24-bit pixels, a pixel at
 * a time: every set draws them alike. */
struct me_row_masked8 {
    int w;
    template <class K>
    ME_KERN_TARGET void operator()(const K &, unsigned char *d, const unsigned char *s) const {
        for (int x = 0; x < w; x++)
            if (s[x]) d[x] = s[x];
    }
};
struct me_row_masked24 {
    int w;
    uint32_t key;
    template <class K>
    ME_KERN_TARGET void operator()(const K &, unsigned char *d, const unsigned char *s) const {
        for (int x = 0; x < w; x++, d += 3, s += 3)
            if ((uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16) != key) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
    }
};

/* A run of masked 16-bit pieces, piece by piece. */
template <class K>
ME_KERN_TARGET inline void me_walk_masked(const K &k, const me_run &u,
                                          const unsigned char *const *src, const int *off,
                                          unsigned char *const *line, int v0, int v1) {
    switch (u.bytes) {
    case 32:
        me_walk_by_piece(k, u, src, off, line, v0, v1, me_row_masked_fixed<1>());
        return;
    case 64:
        me_walk_by_piece(k, u, src, off, line, v0, v1, me_row_masked_fixed<2>());
        return;
    case 128:
        me_walk_by_piece(k, u, src, off, line, v0, v1, me_row_masked_fixed<4>());
        return;
    default:
        me_walk_by_piece(k, u, src, off, line, v0, v1, me_row_masked{u.bytes / 2});
    }
}

/* me_draw_pieces over the kernels K: the runs of like pieces one after the
 * other; a run of fixed-width copies dest row by dest row, along each row
 * its pieces in order; a run of masked pieces or of copies of any width
 * piece by piece, all rows of one before the next. Either way each dest
 * pixel, which lies in one row, sees the writes of the pieces in their
 * order, as one blit per piece would. */
template <class K>
ME_KERN_TARGET inline void me_walk_pieces(const me_surface &dst, int ypos, int h, const me_piece *p,
                                          int n) {
    if (n <= 0) return;
    /* The rows of dst's clip that the pieces reach. */
    const int v0 = dst.ct > ypos ? dst.ct - ypos : 0;
    const int v1 = dst.cb - ypos < h ? dst.cb - ypos : h;
    if (v0 >= v1) return;
    const K kern(dst.key);
    enum { MAXN = 64 };
    const unsigned char *src[MAXN];
    int off[MAXN];
    me_run runs[MAXN];
    for (int base = 0; base < n; base += MAXN) {
        const int m = n - base < MAXN ? n - base : MAXN;
        int nr = 0;
        for (int j = 0; j < m; j++) {
            const me_piece &q = p[base + j];
            src[j] = q.src;
            off[j] = q.dstoff;
            me_run *u = nr > 0 ? &runs[nr - 1] : NULL;
            if (u && u->kind == q.kind && u->bytes == q.bytes && u->stride == q.stride) {
                u->b = j + 1;
                u->adjacent = u->adjacent && q.dstoff == off[j - 1] + q.bytes;
            } else {
                runs[nr++] = me_run{j, j + 1, q.kind, q.bytes, q.stride, true};
            }
        }
        unsigned char *const *line = dst.line + ypos;
        for (int i = 0; i < nr; i++) {
            const me_run &u = runs[i];
            switch (u.kind) {
            case ME_ROW32:
                me_walk_copies<32>(kern, u, src, off, line, v0, v1);
                break;
            case ME_ROW64:
                me_walk_copies<64>(kern, u, src, off, line, v0, v1);
                break;
            case ME_ROW128:
                me_walk_copies<128>(kern, u, src, off, line, v0, v1);
                break;
            case ME_ROWANY: /* mostly the cells cut by the left and right edges */
                me_walk_by_piece(kern, u, src, off, line, v0, v1, me_row_copy{u.bytes});
                break;
            case ME_ROWMASK16:
                me_walk_masked(kern, u, src, off, line, v0, v1);
                break;
            case ME_ROWMASK32:
                me_walk_by_piece(kern, u, src, off, line, v0, v1, me_row_masked32{u.bytes / 4});
                break;
            case ME_ROWMASK8:
                me_walk_by_piece(kern, u, src, off, line, v0, v1, me_row_masked8{u.bytes});
                break;
            default: /* ME_ROWMASK24 */
                me_walk_by_piece(kern, u, src, off, line, v0, v1,
                                 me_row_masked24{u.bytes / 3, dst.key});
            }
        }
    }
}

/* me_draw_pairs over the kernels K: dest row by dest row, along each row
 * the pairs in order. The pairs' columns are disjoint, so the order between
 * them changes no pixel. */
template <class K>
ME_KERN_TARGET inline void me_walk_pairs(const me_surface &dst, int ypos, int h, const me_pair *p,
                                         int n) {
    if (n <= 0) return;
    const int v0 = dst.ct > ypos ? dst.ct - ypos : 0;
    const int v1 = dst.cb - ypos < h ? dst.cb - ypos : h;
    if (v0 >= v1) return;
    const K k(dst.key);
    unsigned char *const *line = dst.line + ypos;
    for (int v = v0; v < v1; v++) {
        unsigned char *const d = line[v];
        for (int j = 0; j < n; j++) {
            const me_pair &q = p[j];
            uint16_t *o = (uint16_t *)(d + q.dstoff);
            const uint16_t *a = (const uint16_t *)(q.a + v * q.sa);
            const uint16_t *b = (const uint16_t *)(q.b + v * q.sb);
            switch (q.bytes) {
            case 32:
                k.template pair_fixed<1>(o, a, b);
                break;
            case 64:
                k.template pair_fixed<2>(o, a, b);
                break;
            case 128:
                k.template pair_fixed<4>(o, a, b);
                break;
            default:
                k.pair(o, a, b, q.bytes / 2);
            }
        }
    }
}

#endif /* MAPENGINE_KERNELS_WALK_H */
