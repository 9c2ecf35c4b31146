/*
 * Checks the random generator against a known sequence, then the range and spread of the draws
 * built on it. A CRandom object carries its own state, and the same seeds always give the same
 * numbers. The free functions do not need an object; RanSeed restarts the sequence that RanLong
 * draws from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "BRandom.h"

TEST(Random, PublishedSequence)
{
    // The generator's authors' check: seeds 1802 and 9373, 20000 draws, then six more.
    const double expected[] = {6533892, 14220222, 7275067, 6172232, 8354498, 10633180};
    // 40000 and -1 are out of range as a first seed and are replaced by 1802, so all three runs
    // give the same sequence.
    for (int32_t ij : {1802, 40000, -1}) {
        CRandom r(ij, 9373);
        for (int i = 0; i < 20000; i++) r.RandomUniform();
        // The draws are multiples of 1/2^24, and 4096 * 4096 is 2^24. Scaling by a power of two is
        // exact, so whole numbers can be compared with ==.
        for (double e : expected) EXPECT_EQ(r.RandomUniform() * 4096.0 * 4096.0, e) << "ij " << ij;
    }
    // A second seed out of range becomes 9373.
    CRandom outOfRange(1802, 30082);
    CRandom reference(1802, 9373);
    for (int i = 0; i < 100; i++) EXPECT_EQ(outOfRange.RandomUniform(), reference.RandomUniform());
}

TEST(Random, BoundedDraws)
{
    CRandom r(1, 2);
    std::set<int32_t> seen;
    for (int i = 0; i < 20000; i++) {
        int32_t v = r.RandomLong(100, 300);
        ASSERT_GE(v, 100);
        ASSERT_LE(v, 300);
        seen.insert(v);
        EXPECT_EQ(r.RandomLong(5, 5), 5);
        double u = r.RandomUniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        double d = r.RandomDouble(-2.0, 3.0);
        ASSERT_GE(d, -2.0);
        ASSERT_LT(d, 3.0);
    }
    // Both ends belong to the range: 100 to 300 are 201 values, and each has to turn up.
    EXPECT_EQ(seen.size(), 201u);

    RanSeed(1802, 9373);
    int32_t first[8];
    for (int32_t& v : first) {
        v = RanLong(0x7fff, 0x7fffffff);
        EXPECT_GE(v, 0x7fff);
    }
    RanSeed(1802, 9373);
    for (int32_t v : first) EXPECT_EQ(RanLong(0x7fff, 0x7fffffff), v);
    // The full 32-bit range does not overflow either.
    for (int i = 0; i < 1000; i++) {
        double d = RanDouble(1.0, 2.0);
        EXPECT_GE(d, 1.0);
        EXPECT_LT(d, 2.0);
        (void)RanLong(INT32_MIN, INT32_MAX);
    }
}

TEST(Random, DrawsGoThroughUniform)
{
    // Replacing RandomUniform fixes the outcome of the derived draws. For 0 to 9, 0.5 * 10 gives
    // 5; for -3 to 3, 0.9999999 * 7 is cut to 6, and 6 - 3 gives the upper end 3.
    struct Fixed : CRandom {
        double value = 0.5;
        Fixed() : CRandom(0, 0) {}
        double RandomUniform() override { return value; }
    } f;
    EXPECT_EQ(f.RandomDouble(2.0, 4.0), 3.0);
    EXPECT_EQ(f.RandomLong(0, 9), 5);
    f.value = 0.9999999;
    EXPECT_EQ(f.RandomLong(-3, 3), 3);
    f.value = 0.0;
    EXPECT_EQ(f.RandomLong(INT32_MIN, INT32_MAX), INT32_MIN);
}

TEST(Random, Gaussian)
{
    CRandom r(1802, 9373);
    const int n = 50000;
    double sum = 0, sq = 0;
    for (int i = 0; i < n; i++) {
        double g = r.RandomGaussian(10.0, 2.0);
        ASSERT_TRUE(std::isfinite(g));
        sum += g;
        sq += g * g;
    }
    double mean = sum / n;
    // The variance is the mean of the squares less the square of the mean. With 50000 draws the
    // mean's standard error is about 0.009, well inside the 0.05 allowed.
    double sd = std::sqrt(sq / n - mean * mean);
    EXPECT_NEAR(mean, 10.0, 0.05);
    EXPECT_NEAR(sd, 2.0, 0.05);
}
