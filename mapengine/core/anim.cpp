/* anim.cpp - block animation: the "ANDT" chunk (frame sequence and animation
 * records), the reset to the initial state and the tick that steps every
 * record through its range of the frame sequence. */
#include "internal.h"

#include <stdlib.h>

/* File position of data byte pos of chunk c; outside the chunk walk it
 * counts from the chunk's first byte. */
static long me_at(const me_chunk &c, size_t pos) {
    return (c.offset >= 0 ? c.offset : 0) + MAPCHUNKHEADERBYTES + long(pos);
}

long me_andt_marker(const unsigned char *data, long n) {
    long m = n - MAPANIMRECORDBYTES;
    while (m >= 0 && data[m] != ME_END_MARKER_BYTE)
        m -= MAPANIMRECORDBYTES;
    return m;
}

/* me_decode_andt:
 *  Decodes an "ANDT" chunk of n data bytes into d: F 32-bit sequence values,
 *  the end-marker record (first byte 255), A 16-byte records. The marker is
 *  the first record, from the back, whose type byte is 255; the records after
 *  it therefore hold no end marker, which is what bounds every walk over
 *  them. For map type 0 sequence values are byte offsets of block records
 *  and the frame positions byte positions counted back from the end of the
 *  data. Earlier animation data is released first. Returns 0, or -1 with
 *  MAPERR_NOMEMORY, or MAPERR_BADFILE (n not a multiple of 4 or below 16, no
 *  end marker, type 0 without a record size). The records start in their
 *  initial state. */
int me_decode_andt(MapData *d, me_chunk &ch, int, const me_options &) {
    const int32_t n = ch.declared;
    const unsigned char *data = ch.data;
    if (n < MAPANIMRECORDBYTES || n % 4 != 0)
        return me_fail(MAPERR_BADFILE, me_at(ch, 0),
                       "ANDT: length %ld is not a multiple of 4 of at least 16 bytes", long(n));
    me_where w;
    w.offset = me_at(ch, 0);
    if (me_rule_type0_recordsize(d, "ANDT", w) != 0) return -1;
    const long m = me_andt_marker(data, n);
    if (m < 0)
        return me_fail(MAPERR_BADFILE, me_at(ch, 0),
                       "ANDT: no end-marker record (type byte 255) in %ld bytes", long(n));
    const size_t nseq = size_t(m) / 4;
    const size_t nrec = size_t(long(n) - m) / MAPANIMRECORDBYTES; /* the marker and the A records */

    free(d->animseq);
    d->animseq = NULL;
    d->animseqlen = 0;
    free(d->anims);
    d->anims = NULL;
    d->numanims = 0;

    me_cursor c = me_cursor_of(data, size_t(n), d->islsb == 1);
    int32_t *seq = (int32_t *)me_malloc(nseq * sizeof(int32_t));
    if (!seq)
        return me_fail(MAPERR_NOMEMORY, me_at(ch, 0), "ANDT: no memory for %zu sequence values",
                       nseq);
    d->animseq = seq;
    d->animseqlen = long(nseq);
    const int32_t recsize = d->blockstrsize;
    const bool offsets = MapTypeOf(d->type) && MapTypeOf(d->type)->offsets;
    for (size_t i = 0; i < nseq; i++) {
        const int32_t v = int32_t(me_get32(c));
        /* A record size of 1 at least: INT32_MIN / -1 cannot arise. */
        seq[i] = offsets ? v / recsize : v;
    }

    MapAnimRecord *recs = (MapAnimRecord *)me_malloc(nrec * sizeof(MapAnimRecord));
    if (!recs)
        return me_fail(MAPERR_NOMEMORY, me_at(ch, size_t(m)),
                       "ANDT: no memory for %zu animation records", nrec);
    for (size_t k = 0; k < nrec; k++) {
        MapAnimRecord *r = recs + k;
        r->animtype = (signed char)me_get8(c);
        r->animdelay = me_get8(c);
        r->animcount = (signed char)me_get8(c);
        r->animuser = me_get8(c);
        int32_t pos[3];
        for (int j = 0; j < 3; j++) {
            const int32_t v = int32_t(me_get32(c));
            /* Type 0: (n + stored) / 4, formed wide so no stored value overflows. */
            pos[j] = offsets ? int32_t((int64_t(n) + v) / 4) : v;
        }
        r->animcurrent = pos[0];
        r->animstart = pos[1];
        r->animend = pos[2];
    }
    d->anims = recs;
    d->numanims = long(nrec);
    me_init_anims(recs, recs + nrec);
    return 0;
}

/* The records of first .. end from the last one backward, up to (not
 * including) the end marker; never below the first record. */
template <typename F> static void me_each_anim(MapAnimRecord *first, MapAnimRecord *end, F f) {
    if (!first) return;
    for (MapAnimRecord *r = end - 1; r >= first && r->animtype != ANIMTYPE_END; --r)
        f(r);
}

/* me_init_anims:
 *  Puts every record into its initial state: the start type of each leg
 *  type, the first frame (the last for the backward types 2 and 6 with a
 *  non-empty range), the full counter. Nothing without animation records. */
void me_init_anims(MapAnimRecord *first, MapAnimRecord *end) {
    me_each_anim(first, end, [](MapAnimRecord *r) {
        if (r->animtype == ANIMTYPE_BOUNCE_RETURN)
            r->animtype = ANIMTYPE_BOUNCE;
        else if (r->animtype == ANIMTYPE_REVBOUNCE_RETURN)
            r->animtype = ANIMTYPE_REVBOUNCE;
        else if (r->animtype == ANIMTYPE_ONCE_DONE)
            r->animtype = ANIMTYPE_ONCE;
        r->animcurrent = r->animstart;
        if ((r->animtype == ANIMTYPE_CYCLE_BACK || r->animtype == ANIMTYPE_REVBOUNCE) &&
            r->animstart != r->animend)
            r->animcurrent =
                int32_t(uint32_t(r->animend) - 1u); /* any stored end, even INT32_MIN */
        r->animcount = (signed char)r->animdelay;
    });
}

/* Frame positions step with wrap-around, so that a record whose range never
 * meets its end (a backward range) cannot overflow. */
static inline int32_t me_step(int32_t v, int by) {
    return int32_t(uint32_t(v) + uint32_t(by));
}

/* One frame move of a record whose counter ran out; a turn at the end of a
 * range changes the type and moves in the same tick. */
static void me_move(MapAnimRecord *r) {
    const int32_t s = r->animstart, e = r->animend, cur = r->animcurrent;
    if (s == e) return;
    const int32_t next = me_step(cur, 1), prev = me_step(cur, -1);
    switch (r->animtype) {
    case ANIMTYPE_CYCLE:
        r->animcurrent = next == e ? s : next;
        break;
    case ANIMTYPE_CYCLE_BACK:
        r->animcurrent = cur == s ? me_step(e, -1) : prev;
        break;
    case ANIMTYPE_ONCE:
        if (next == e) {
            r->animcurrent = s;
            r->animtype = ANIMTYPE_ONCE_DONE;
        } else
            r->animcurrent = next;
        break;
    case ANIMTYPE_ONCE_HOLD:
        if (cur != me_step(e, -1)) r->animcurrent = next;
        break;
    case ANIMTYPE_BOUNCE:
    case ANIMTYPE_REVBOUNCE_RETURN: /* forward legs */
        if (next == e) {
            r->animtype =
                r->animtype == ANIMTYPE_BOUNCE ? ANIMTYPE_BOUNCE_RETURN : ANIMTYPE_REVBOUNCE;
            if (int64_t(cur) - 1 >= s) r->animcurrent = prev;
        } else
            r->animcurrent = next;
        break;
    case ANIMTYPE_BOUNCE_RETURN:
    case ANIMTYPE_REVBOUNCE: /* backward legs */
        if (cur == s) {
            r->animtype =
                r->animtype == ANIMTYPE_BOUNCE_RETURN ? ANIMTYPE_BOUNCE : ANIMTYPE_REVBOUNCE_RETURN;
            if (int64_t(s) + 1 < e) r->animcurrent = me_step(s, 1);
        } else
            r->animcurrent = prev;
        break;
    default: /* ANIMTYPE_ONCE_DONE and unknown types only reload the counter */
        break;
    }
}

/* One tick of record r: the signed 8-bit counter counts down; when it would
 * go below 0 it is reloaded from animdelay and the frame moves. So a delay d
 * of 0..127 moves every d + 1 ticks, 128 every 129 ticks (the reload is
 * -128, which wraps to 127), and 129..255 (reloads below 0) on every tick.
 * Type 0 records do nothing. */
static inline void me_tick(MapAnimRecord *r) {
    if (r->animtype == ANIMTYPE_OFF) return;
    const signed char c = (signed char)(uint8_t(r->animcount) - 1);
    if (c >= 0) {
        r->animcount = c;
        return;
    }
    r->animcount = (signed char)r->animdelay;
    me_move(r);
}

/* me_update_anims:
 *  One tick of every record. Nothing without animation records. */
void me_update_anims(MapAnimRecord *first, MapAnimRecord *end) {
    me_each_anim(first, end, me_tick);
}

/* Ticks from a counter value v up to and including the tick that moves the
 * frame: v + 1 for v >= 0, 1 for -127..-1, and 129 for -128, which counts
 * on from 127. Before it, t ticks leave the counter at uint8(v) - t. */
static inline long long me_ticks_to_move(signed char v) {
    return v >= 0 ? v + 1 : v == -128 ? 129 : 1;
}

/* m frame moves of record r at once: each type's walk through its range is
 * a short closed form. A frame outside the range (a program may set one)
 * first steps toward the end of the range it runs to, one a move, as
 * me_move steps it. */
static void me_moves(MapAnimRecord *r, unsigned long long m) {
    const int32_t s = r->animstart, e = r->animend;
    if (s == e || m == 0) return;
    const uint32_t len = uint32_t(e) - uint32_t(s);
    int type = r->animtype;
    const bool forward = type == ANIMTYPE_CYCLE || type == ANIMTYPE_ONCE ||
                         type == ANIMTYPE_ONCE_HOLD || type == ANIMTYPE_BOUNCE ||
                         type == ANIMTYPE_REVBOUNCE_RETURN;
    const bool backward =
        type == ANIMTYPE_CYCLE_BACK || type == ANIMTYPE_BOUNCE_RETURN || type == ANIMTYPE_REVBOUNCE;
    if (!forward && !backward) return; /* ONCE_DONE and unknown types keep their frame */
    uint32_t p = uint32_t(r->animcurrent) - uint32_t(s); /* position in the range */
    if (p >= len) {
        /* Outside: forward legs step up to the last frame, backward ones
         * down to the first, before any turn. */
        const uint32_t d = forward ? len - 1 - p : p;
        const uint32_t k = m < d ? uint32_t(m) : d;
        p = forward ? p + k : p - k;
        m -= k;
        r->animcurrent = int32_t(uint32_t(s) + p);
        if (m == 0 || p >= len) return;
    }
    const unsigned long long L = len;
    switch (type) {
    case ANIMTYPE_CYCLE:
        p = uint32_t((p + m % L) % L);
        break;
    case ANIMTYPE_CYCLE_BACK:
        p = uint32_t((p + L - m % L) % L);
        break;
    case ANIMTYPE_ONCE:
        /* Up to the last frame, then back to the first, done. */
        if (m > L - 1 - p) {
            p = 0;
            r->animtype = ANIMTYPE_ONCE_DONE;
        } else {
            p += uint32_t(m);
        }
        break;
    case ANIMTYPE_ONCE_HOLD:
        p = m > L - 1 - p ? uint32_t(L - 1) : p + uint32_t(m);
        break;
    default: {
        /* Bounces: the forward leg turns at the last frame to the one before
         * it, the backward leg at the first frame to the one after it. On
         * a range of one frame each move only turns. */
        const bool bounce = type == ANIMTYPE_BOUNCE || type == ANIMTYPE_BOUNCE_RETURN;
        const int fwd = bounce ? ANIMTYPE_BOUNCE : ANIMTYPE_REVBOUNCE_RETURN;
        const int back = bounce ? ANIMTYPE_BOUNCE_RETURN : ANIMTYPE_REVBOUNCE;
        if (L == 1) {
            if (m % 2) r->animtype = (signed char)(type == fwd ? back : fwd);
            break;
        }
        /* Unfolded onto a circle of P = 2 (L - 1) places: forward at p is
         * place p, backward at p place P - p; every move is one place on. */
        const unsigned long long P = 2 * (L - 1);
        const unsigned long long u = ((type == fwd ? p : P - p) + m % P) % P;
        if (u >= 1 && u <= L - 1) {
            r->animtype = (signed char)fwd;
            p = uint32_t(u);
        } else {
            r->animtype = (signed char)back;
            p = uint32_t(u == 0 ? 0 : P - u);
        }
    }
    }
    r->animcurrent = int32_t(uint32_t(s) + p);
}

/* ticks ticks of record r: the ticks to its next move, then one move every
 * period the reloaded counter gives, then the ticks after the last move. */
static void me_advance(MapAnimRecord *r, long long ticks) {
    if (r->animtype == ANIMTYPE_OFF || ticks <= 0) return;
    const long long first = me_ticks_to_move(r->animcount);
    if (ticks < first) {
        r->animcount = (signed char)(uint8_t(r->animcount) - uint8_t(ticks));
        return;
    }
    ticks -= first;
    const signed char reload = (signed char)r->animdelay;
    const long long period = me_ticks_to_move(reload);
    me_moves(r, 1 + (unsigned long long)(ticks / period));
    r->animcount = (signed char)(uint8_t(reload) - uint8_t(ticks % period));
}

void me_advance_anims(MapAnimRecord *first, MapAnimRecord *end, long long ticks) {
    me_each_anim(first, end, [ticks](MapAnimRecord *r) { me_advance(r, ticks); });
}
