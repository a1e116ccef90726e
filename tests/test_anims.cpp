/* The animation chunk (end marker, map type 0 and 1-3 positions, refusals)
 * and the tick of every animation type, with the frame lists of each type as
 * oracle. The header values are set by hand. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "mapengine.h"
#include "mapwriter.h"
#include "support.h"

using namespace mapwriter;

static void header(int type, bool lsb, int strsize = 32) {
    maptype = type;
    mapislsb = lsb ? 1 : 0;
    mapblockstrsize = short(strsize);
}

static int decode_andt(const Bytes &data) {
    Bytes c = chunk("ANDT", data);
    return MapDecodeANDT(c.data());
}

/* Decodes the writer's chunk for one record over a sequence of len frames
 * (frame i shows block 10 + i). */
static MapAnimRecord *decode_one(int type, int delay, int start, int end, int len = 8) {
    Map m;
    m.maptype = 1;
    for (int i = 0; i < len; i++)
        m.animseq.push_back(10 + i);
    Anim a;
    a.type = int8_t(type);
    a.delay = uint8_t(delay);
    a.start = start;
    a.end = end;
    m.anims.push_back(a);
    header(1, false);
    if (decode_andt(andt_data(m)) != 0) return nullptr;
    return mapanimstrendpt - 1;
}

class Anims : public ::testing::Test {
  protected:
    void SetUp() override {
        MapFreeMem();
        maperror = MAPERR_NONE;
    }
    void TearDown() override { MapFreeMem(); }
};

/* Frames shown from initialisation on, one per period, over a range of four
 * frames; the range is placed at 0 and at 3 of the sequence. */
TEST_F(Anims, EveryTypeFollowsItsFrameList) {
    struct Row {
        int type;
        std::vector<int> frames;
        int finaltype;
    } rows[] = {
        {ANIMTYPE_CYCLE, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2}, ANIMTYPE_CYCLE},
        {ANIMTYPE_CYCLE_BACK, {3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1}, ANIMTYPE_CYCLE_BACK},
        {ANIMTYPE_ONCE, {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0}, ANIMTYPE_ONCE_DONE},
        {ANIMTYPE_ONCE_HOLD, {0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3}, ANIMTYPE_ONCE_HOLD},
        {ANIMTYPE_BOUNCE, {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2}, ANIMTYPE_BOUNCE_RETURN},
        {ANIMTYPE_REVBOUNCE, {3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1}, ANIMTYPE_REVBOUNCE_RETURN},
        /* Stored leg and done types start as the type they belong to. */
        {ANIMTYPE_REVBOUNCE_RETURN, {3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1}, ANIMTYPE_REVBOUNCE_RETURN},
        {ANIMTYPE_BOUNCE_RETURN, {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2}, ANIMTYPE_BOUNCE_RETURN},
        {ANIMTYPE_ONCE_DONE, {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0}, ANIMTYPE_ONCE_DONE},
    };
    for (const Row &r : rows)
        for (int base : {0, 3})
            for (int delay : {0, 3}) {
                SCOPED_TRACE("type " + std::to_string(r.type) + " start " + std::to_string(base) +
                             " delay " + std::to_string(delay));
                MapFreeMem();
                MapAnimRecord *a = decode_one(r.type, delay, base, base + 4);
                ASSERT_NE(a, nullptr) << maperrortext;
                const int period = delay + 1;
                const int ticks = int(r.frames.size()) * period;
                for (int t = 0; t < ticks; t++) {
                    ASSERT_EQ(a->animcurrent, base + r.frames[size_t(t / period)]) << "tick " << t;
                    MapUpdateAnims();
                }
                EXPECT_EQ(a->animtype, r.finaltype);
            }
}

/* The tick on which the first two moves come, by delay: the signed 8-bit
 * counter makes 128 a period of 129 and 129..255 a move on every tick. */
TEST_F(Anims, DelayGivesThePeriod) {
    struct Row {
        int delay, period;
    } rows[] = {{0, 1}, {1, 2}, {3, 4}, {127, 128}, {128, 129}, {129, 1}, {200, 1}, {255, 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE("delay " + std::to_string(r.delay));
        MapFreeMem();
        MapAnimRecord *a = decode_one(ANIMTYPE_CYCLE, r.delay, 0, 8);
        ASSERT_NE(a, nullptr);
        std::vector<int> moves;
        int last = a->animcurrent;
        for (int t = 1; t <= 2 * r.period && moves.size() < 2; t++) {
            MapUpdateAnims();
            if (a->animcurrent != last) moves.push_back(t);
            last = a->animcurrent;
        }
        EXPECT_EQ(moves, (std::vector<int>{r.period, 2 * r.period}));
    }
}

TEST_F(Anims, TypeZeroIsNeverTouched) {
    MapAnimRecord *a = decode_one(ANIMTYPE_OFF, 5, 2, 6);
    ASSERT_NE(a, nullptr);
    a->animcount = 17; /* whatever it holds stays */
    for (int t = 0; t < 300; t++)
        MapUpdateAnims();
    EXPECT_EQ(a->animcount, 17);
    EXPECT_EQ(a->animcurrent, 2);
    EXPECT_EQ(a->animtype, ANIMTYPE_OFF);
}

/* An empty range never moves or changes type, but its counter runs; a
 * one-frame bounce stays on its frame, changing only between its legs. */
TEST_F(Anims, EmptyAndOneFrameRanges) {
    for (int type = 1; type <= 9; type++) {
        SCOPED_TRACE("empty, type " + std::to_string(type));
        MapFreeMem();
        MapAnimRecord *a = decode_one(type, 2, 4, 4);
        ASSERT_NE(a, nullptr);
        const int init = type == ANIMTYPE_ONCE_DONE ? ANIMTYPE_ONCE
                         : type == 8                ? 5
                         : type == 7                ? 6
                                                    : type;
        std::vector<int> counts;
        for (int t = 0; t < 7; t++) {
            MapUpdateAnims();
            counts.push_back(a->animcount);
            EXPECT_EQ(a->animcurrent, 4);
            EXPECT_EQ(a->animtype, init);
        }
        EXPECT_EQ(counts, (std::vector<int>{1, 0, 2, 1, 0, 2, 1}));
    }
    /* A finished once and a type the table does not know only reload. */
    for (int type : {ANIMTYPE_ONCE_DONE, 12, -7}) {
        SCOPED_TRACE("no move, type " + std::to_string(type));
        MapFreeMem();
        MapAnimRecord *a = decode_one(ANIMTYPE_CYCLE, 1, 0, 4);
        ASSERT_NE(a, nullptr);
        a->animtype = (signed char)type;
        std::vector<int> counts;
        for (int t = 0; t < 4; t++) {
            MapUpdateAnims();
            counts.push_back(a->animcount);
        }
        EXPECT_EQ(counts, (std::vector<int>{0, 1, 0, 1}));
        EXPECT_EQ(a->animcurrent, 0);
        EXPECT_EQ(a->animtype, type);
    }
    struct Row {
        int type;
        std::vector<int> types;
    } rows[] = {
        {ANIMTYPE_BOUNCE, {8, 5, 8, 5}}, {ANIMTYPE_REVBOUNCE, {7, 6, 7, 6}},
        {ANIMTYPE_CYCLE, {1, 1, 1, 1}},  {ANIMTYPE_CYCLE_BACK, {2, 2, 2, 2}},
        {ANIMTYPE_ONCE, {9, 9, 9, 9}},   {ANIMTYPE_ONCE_HOLD, {4, 4, 4, 4}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("one frame, type " + std::to_string(r.type));
        MapFreeMem();
        MapAnimRecord *a = decode_one(r.type, 0, 5, 6);
        ASSERT_NE(a, nullptr);
        for (int t : r.types) {
            MapUpdateAnims();
            EXPECT_EQ(a->animcurrent, 5);
            EXPECT_EQ(a->animtype, t);
        }
    }
}

/* Reset after ticks: leg and done types back to their start types, frames
 * back to the first (the last for types 2 and 6), counters full. */
TEST_F(Anims, InitAnimsRestartsEveryRecord) {
    Map m;
    for (int i = 0; i < 4; i++)
        m.animseq.push_back(i);
    const int types[] = {1, 2, 3, 4, 5, 6};
    for (int t : types) {
        Anim a;
        a.type = int8_t(t);
        a.delay = 1;
        a.end = 4;
        m.anims.push_back(a);
    }
    header(1, true);
    m.orderflag = 1;
    ASSERT_EQ(decode_andt(andt_data(m)), 0);
    ASSERT_EQ(mapanimstrendpt - mapanimstrpt, 7);
    for (int t = 0; t < 11; t++)
        MapUpdateAnims(); /* 5 moves, then half a period */
    MapAnimRecord *r = mapanimstrpt + 1;
    EXPECT_EQ(r[2].animtype, ANIMTYPE_ONCE_DONE);
    EXPECT_EQ(r[4].animtype, ANIMTYPE_BOUNCE_RETURN);
    EXPECT_EQ(r[5].animtype, ANIMTYPE_REVBOUNCE_RETURN);
    MapInitAnims();
    const int wanttype[] = {1, 2, 3, 4, 5, 6}, wantframe[] = {0, 3, 0, 0, 0, 3};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].animtype, wanttype[i]);
        EXPECT_EQ(r[i].animcurrent, wantframe[i]);
        EXPECT_EQ(r[i].animcount, 1);
    }
    EXPECT_EQ(mapanimstrpt[0].animtype, ANIMTYPE_END);
}

/* The decoder's view of the chunk: sequence, records and their positions. */
TEST_F(Anims, ChunkLayoutByMapType) {
    /* n = 44: three sequence values, the marker, one record. Type 0 stores
     * block record offsets and positions back from the end of the data. */
    struct Row {
        int type, strsize;
        int32_t seq[3], cur, start, end;
    } rows[] = {
        {0, 32, {0, 64, 32}, -44, -44, -32},
        {0, 40, {0, 80, 79}, -40, -44, -32}, /* 79 / 40 truncates to 1; current -40 is frame 1 */
        {1, 32, {0, 2, 1}, 0, 0, 3},
        {2, 32, {0, 2, 1}, 0, 0, 3},
        {3, 32, {0, 2, 1}, 0, 0, 3},
    };
    for (const Row &r : rows)
        for (bool lsb : {false, true}) {
            SCOPED_TRACE("type " + std::to_string(r.type) + " size " + std::to_string(r.strsize) +
                         (lsb ? " lsb" : " msb"));
            MapFreeMem();
            header(r.type, lsb, r.strsize);
            Bytes d;
            for (int32_t v : r.seq)
                put32(d, lsb, v);
            Bytes marker(16, 0);
            marker[0] = 255;
            d.insert(d.end(), marker.begin(), marker.end());
            d.insert(d.end(), {ANIMTYPE_CYCLE, 7, 99, 42});
            put32(d, lsb, r.cur);
            put32(d, lsb, r.start);
            put32(d, lsb, r.end);
            ASSERT_EQ(d.size(), 44u);
            ASSERT_EQ(decode_andt(d), 0) << maperrortext;
            ASSERT_NE(mapanimseqpt, nullptr);
            EXPECT_EQ(mapanimseqpt[0], 0);
            EXPECT_EQ(mapanimseqpt[1], 2);
            EXPECT_EQ(mapanimseqpt[2], 1);
            ASSERT_EQ(mapanimstrendpt - mapanimstrpt, 2);
            EXPECT_EQ(mapanimstrpt[0].animtype, ANIMTYPE_END);
            const MapAnimRecord &a = mapanimstrpt[1];
            EXPECT_EQ(a.animstart, 0);
            EXPECT_EQ(a.animend, 3);
            EXPECT_EQ(a.animcurrent, 0); /* initialised: the stored current is replaced */
            EXPECT_EQ(a.animcount, 7);
            EXPECT_EQ(a.animdelay, 7);
            EXPECT_EQ(a.animuser, 42);
        }
}

/* The writer's chunk in every type and order decodes to its records. */
TEST_F(Anims, WriterChunksDecodeInEveryTypeAndOrder) {
    for (int type = 0; type <= 3; type++)
        for (bool lsb : {false, true}) {
            SCOPED_TRACE("type " + std::to_string(type) + (lsb ? " lsb" : " msb"));
            MapFreeMem();
            Map m;
            m.maptype = uint8_t(type);
            m.orderflag = lsb ? 1 : 0;
            m.animseq = {4, 0, 7, 3, 3, 1000};
            Anim a, b;
            a.type = ANIMTYPE_CYCLE_BACK;
            a.delay = 200;
            a.user = 9;
            a.start = 1;
            a.end = 5;
            b.type = ANIMTYPE_ONCE;
            b.start = b.end = 6;
            m.anims = {a, b};
            header(type, lsb);
            ASSERT_EQ(decode_andt(andt_data(m)), 0) << maperrortext;
            for (size_t i = 0; i < m.animseq.size(); i++)
                EXPECT_EQ(mapanimseqpt[i], m.animseq[i]);
            ASSERT_EQ(mapanimstrendpt - mapanimstrpt, 3);
            const MapAnimRecord &ra = mapanimstrpt[1], &rb = mapanimstrpt[2];
            EXPECT_EQ(ra.animtype, ANIMTYPE_CYCLE_BACK);
            EXPECT_EQ(ra.animstart, 1);
            EXPECT_EQ(ra.animend, 5);
            EXPECT_EQ(ra.animcurrent, 4);
            EXPECT_EQ(ra.animcount, (signed char)200);
            EXPECT_EQ(ra.animuser, 9);
            EXPECT_EQ(rb.animstart, 6);
            EXPECT_EQ(rb.animend, 6);
        }
}

/* Only the marker: no frames, one record, a tick that does nothing. A
 * repeated chunk replaces the earlier one. */
TEST_F(Anims, MarkerOnly) {
    header(1, false);
    MapAnimRecord *first = decode_one(ANIMTYPE_CYCLE, 0, 0, 2);
    ASSERT_EQ(first, mapanimstrpt + 1);
    Bytes d(16, 0);
    d[0] = 255;
    ASSERT_EQ(decode_andt(d), 0);
    ASSERT_NE(mapanimstrpt, nullptr);
    EXPECT_EQ(mapanimstrendpt, mapanimstrpt + 1);
    MapAnimRecord before = mapanimstrpt[0];
    MapUpdateAnims();
    MapInitAnims();
    EXPECT_EQ(memcmp(&before, mapanimstrpt, sizeof before), 0);
}

/* The marker is the first type byte 255 from the back: sequence values full
 * of 255 bytes before it do not count. */
TEST_F(Anims, EndMarkerIsSearchedFromTheBack) {
    header(1, false);
    Bytes d;
    for (int i = 0; i < 8; i++)
        put32(d, false, -1);
    Bytes marker(16, 0);
    marker[0] = 255;
    d.insert(d.end(), marker.begin(), marker.end());
    Bytes rec(16, 0);
    rec[0] = ANIMTYPE_CYCLE;
    d.insert(d.end(), rec.begin(), rec.end());
    d.insert(d.end(), rec.begin(), rec.end());
    ASSERT_EQ(decode_andt(d), 0);
    EXPECT_EQ(mapanimstrendpt - mapanimstrpt, 3);
    EXPECT_EQ(mapanimseqpt[7], -1);
}

TEST_F(Anims, BadChunksAreRefused) {
    auto marker_at = [](size_t n, size_t m) {
        Bytes d(n, 0);
        if (m < n) d[m] = 255;
        return d;
    };
    struct Row {
        const char *shows;
        int type, strsize;
        Bytes data;
    } rows[] = {
        {"no end marker", 1, 32, marker_at(48, 99)},
        {"255 only where no record starts", 1, 32, marker_at(48, 4)},
        {"length not a multiple of 4", 1, 32, marker_at(18, 2)},
        {"length 30", 1, 32, marker_at(30, 14)},
        {"shorter than one record", 1, 32, marker_at(12, 0)},
        {"empty", 1, 32, Bytes()},
        {"type 0 record size 0", 0, 0, marker_at(16, 0)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        MapFreeMem();
        maperror = MAPERR_NONE;
        header(r.type, false, r.strsize);
        EXPECT_EQ(decode_andt(r.data), -1);
        EXPECT_EQ(maperror, MAPERR_BADFILE);
        EXPECT_EQ(maperroroffset, 8);
        EXPECT_NE(strstr(maperrortext, "ANDT"), nullptr) << maperrortext;
        EXPECT_EQ(mapanimstrpt, nullptr);
    }
}

/* Cells -1 and -2 resolve through the current frames of the last and the
 * one-before-last records, before and after ticks. */
TEST_F(Anims, ReferenceCellsResolveToTheCurrentFrame) {
    Map m;
    m.animseq = {3, 1, 4, 2};
    Anim fast, slow;
    fast.type = ANIMTYPE_CYCLE;
    fast.end = 4;
    slow.type = ANIMTYPE_CYCLE_BACK;
    slow.delay = 3;
    slow.start = 1;
    slow.end = 3;
    m.anims = {slow, fast};
    header(1, false);
    ASSERT_EQ(decode_andt(andt_data(m)), 0);
    mapblockstrpt = (MapBlockRecord *)calloc(8, sizeof(MapBlockRecord));
    mapwidth = 3;
    mapheight = 1;
    Bytes body;
    for (int v : {-1, -2, 2})
        put16(body, false, v);
    Bytes c = chunk("BODY", body);
    ASSERT_EQ(MapDecodeLayer(c.data(), 0), 0);

    /* fast: frames 0 1 2 3 0 (blocks 3 1 4 2 3); slow: frames 2 1 2 on
     * ticks 0, 4, 8 (blocks 4 1 4). */
    const int wantfast[] = {3, 1, 4, 2, 3, 1, 4, 2, 3};
    const int wantslow[] = {4, 4, 4, 4, 1, 1, 1, 1, 4};
    for (int t = 0; t < 9; t++) {
        SCOPED_TRACE("tick " + std::to_string(t));
        EXPECT_EQ(MapGetBlock(0, 0), mapblockstrpt + wantfast[t]);
        EXPECT_EQ(MapGetBlock(1, 0), mapblockstrpt + wantslow[t]);
        EXPECT_EQ(MapGetBlock(2, 0), mapblockstrpt + 2);
        MapUpdateAnims();
    }
}
