/* Cell access, layer switching, row tables and release on a state set up by hand. */
#include <gtest/gtest.h>

#include "mapengine.h"
#include "support.h"

TEST(State, StartsEmptyAndFreeMemIsSafeTwice) {
    EXPECT_EQ(mappt, nullptr);
    EXPECT_EQ(abmTiles, nullptr);
    maperror = MAPERR_BADFILE;
    MapFreeMem();
    MapFreeMem();
    EXPECT_EQ(maperror, MAPERR_BADFILE);
    maperror = 0;
    EXPECT_EQ(MapGenerateYLookup(), 0);
    EXPECT_EQ(maparraypt, nullptr);
}
