/* Row tables when an allocation fails: earlier layers keep their new tables,
 * the failing layer has none, later layers are left as they were, and the
 * current layer never keeps a released table. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include "module.h"
#include "support.h"

TEST(StateHooks, RowTableFailureLeavesEachLayerConsistent) {
    MapFreeMem();
    mapwidth = 3;
    mapheight = 2;
    for (int l : {0, 2, 5})
        mapmappt[l] = (short *)calloc(6, sizeof(short));
    mappt = mapmappt[2];
    ASSERT_EQ(MapGenerateYLookup(), 0);
    short **old5 = mapmaparraypt[5];
    /* The second table of the next run is layer 2's, the current one. */
    test_alloc_count = 0;
    test_alloc_fail_at = 2;
    EXPECT_EQ(MapGenerateYLookup(), -1);
    test_alloc_fail_at = 0;
    EXPECT_NE(mapmaparraypt[0], nullptr);
    EXPECT_EQ(mapmaparraypt[0][1], mapmappt[0] + 3);
    EXPECT_EQ(mapmaparraypt[2], nullptr);
    EXPECT_EQ(maparraypt, nullptr);
    EXPECT_EQ(mapmaparraypt[5], old5);
    EXPECT_EQ(maperror, MAPERR_NONE);
    MapSetBlock(1, 1, 7); /* falls back to row arithmetic */
    EXPECT_EQ(mapmappt[2][4], 7);
    MapFreeMem();
}
