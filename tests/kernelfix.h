/* kernelfix.h - drawing tests run once per kernel set: a fixture that forces
 * the set named by its parameter (skipping a set this processor cannot run)
 * and goes back to the start-up choice afterwards, so that every geometry of
 * a drawing test is checked with the plain, SSE2 and AVX2 kernels alike. */
#ifndef TESTS_KERNELFIX_H
#define TESTS_KERNELFIX_H

#include <gtest/gtest.h>

#include "kernels.h"
#include "mapengine.h"

namespace kernelfix {

/* Every kernel set of the engine, by the names me_kernels_force takes. */
inline const char *const sets[] = {"plain", "sse2", "avx2"};

class EachKernelSet : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override {
        if (me_kernels_force(GetParam()) != 0)
            GTEST_SKIP() << "this processor cannot run the " << GetParam() << " kernels";
        ASSERT_STREQ(me_kern->name, GetParam());
    }
    void TearDown() override {
        me_kernels_force(nullptr);
        MapFreeMem();
        mapgfxinbitmaps = MAPGFX_NONE;
    }
};

/* The set's name as the test's name suffix: Kernels/DrawTest.X/avx2. Each
 * file instantiates its fixture with
 *   INSTANTIATE_TEST_SUITE_P(Kernels, F, ::testing::ValuesIn(kernelfix::sets),
 *                            kernelfix::set_name); */
inline std::string set_name(const ::testing::TestParamInfo<const char *> &i) {
    return i.param;
}

} // namespace kernelfix

#endif
