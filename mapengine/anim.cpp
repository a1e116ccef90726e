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
    long m = long(n) - MAPANIMRECORDBYTES;
    while (m >= 0 && data[m] != ME_END_MARKER_BYTE)
        m -= MAPANIMRECORDBYTES;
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
    for (size_t i = 0; i < nseq; i++) {
        const int32_t v = int32_t(me_get32(c));
        /* A record size of 1 at least: INT32_MIN / -1 cannot arise. */
        seq[i] = d->type == 0 ? v / recsize : v;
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
            pos[j] = d->type == 0 ? int32_t((int64_t(n) + v) / 4) : v;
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

/* MapDecodeANDT:
 *  The animation decoder on the module state. */
int MapDecodeANDT(const unsigned char *chunk) {
    MapData d;
    me_data_of_state(&d);
    me_chunk c = me_chunk_of(chunk);
    const me_options o = {false};
    me_account_begin();
    const int rc = me_decode_andt(&d, c, -1, o);
    me_account_end();
    me_state_of(&d);
    return rc;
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

/* MapInitAnims:
 *  me_init_anims on the loaded map's records. */
void MapInitAnims(void) {
    me_init_anims(mapanimstrpt, mapanimstrendpt);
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

/* MapUpdateAnims:
 *  One tick of every record except type 0: the signed 8-bit counter counts
 *  down; when it would go below 0 it is reloaded from animdelay and the
 *  frame moves. So a delay d of 0..127 moves every d + 1 ticks, 128 every
 *  129 ticks (the reload is -128, which wraps to 127), and 129..255 (reloads
 *  below 0) on every tick. Nothing without animation records. */
void MapUpdateAnims(void) {
    me_each_anim(mapanimstrpt, mapanimstrendpt, [](MapAnimRecord *r) {
        if (r->animtype == ANIMTYPE_OFF) return;
        const signed char c = (signed char)(uint8_t(r->animcount) - 1);
        if (c >= 0) {
            r->animcount = c;
            return;
        }
        r->animcount = (signed char)r->animdelay;
        me_move(r);
    });
}
