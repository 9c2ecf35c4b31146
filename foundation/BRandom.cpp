/*
 * Draws uniform numbers by subtracting two elements of a 97-entry table, storing the difference
 * back and combining it with a running carry. Seed fills the table and must run before a draw,
 * which both constructors see to. The Gaussian and bounded draws are built on RandomUniform, so
 * they advance the same state and a pair of seeds fixes the whole sequence. The free functions
 * work on one shared instance, made on first use.
 */
#include "BRandom.h"

#include <cmath>
#include <ctime>
#include <new>

#include "BFailure.h"

namespace {
CRandom* sRandom = nullptr;

CRandom& Shared()
{
    if (!sRandom) {
        sRandom = new (std::nothrow) CRandom;
        FAILED_NIL(sRandom);
    }
    return *sRandom;
}
} // namespace

CRandom::CRandom()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    Seed(local.tm_year + local.tm_sec, local.tm_year * local.tm_hour);
}

CRandom::CRandom(int32_t ij, int32_t kl)
{
    Seed(ij, kl);
}

void CRandom::Seed(int32_t ij, int32_t kl)
{
    if (ij < 0 || ij > 31328 || kl < 0 || kl > 30081) {
        ij = 1802;
        kl = 9373;
    }
    // The fallback seeds 1802 and 9373 give i = 12, j = 34, k = 56 and l = 78.
    int32_t i = (ij / 177) % 177 + 2;
    int32_t j = ij % 177 + 2;
    int32_t k = (kl / 169) % 178 + 1;
    int32_t l = kl % 169;
    for (double& element : u) {
        double s = 0.0, t = 0.5;
        for (int n = 0; n < 24; n++) {
            int32_t m = ((i * j) % 179 * k) % 179;
            i = j;
            j = k;
            k = m;
            l = (53 * l + 1) % 169;
            // Each round decides one binary digit, from 1/2 down to 2^-24, so an element stays
            // below 1.
            if ((l * m) % 64 >= 32) s += t;
            t *= 0.5;
        }
        element = s;
    }
    c = 362436.0 / 16777216.0;
    cd = 7654321.0 / 16777216.0;
    cm = 16777213.0 / 16777216.0;
    i97 = 97;
    j97 = 33;
}

double CRandom::RandomUniform()
{
    double uni = u[i97 - 1] - u[j97 - 1];
    if (uni <= 0.0) uni += 1.0;
    u[i97 - 1] = uni;
    if (--i97 == 0) i97 = 97;
    if (--j97 == 0) j97 = 97;
    c -= cd;
    if (c < 0.0) c += cm;
    uni -= c;
    if (uni < 0.0) uni += 1.0;
    // Only equal state elements with a zero carry reach 1; keep the interval half-open.
    if (uni >= 1.0) uni -= 1.0;
    return uni;
}

double CRandom::RandomGaussian(double mean, double sigma)
{
    double uu, v;
    for (;;) {
        uu = RandomUniform();
        v = RandomUniform();
        if (uu <= 0.0 || v <= 0.0) {
            // Substitutes a pair that is sure to be rejected, which keeps 0 out of the logarithm
            // and the division: with 1 and 1, q is about 0.43, above 0.27846.
            uu = 1.0;
            v = 1.0;
        }
        v = 1.7156 * (v - 0.5);
        double x = uu - 0.449871;
        double y = std::fabs(v) + 0.386595;
        double q = x * x + y * (0.196 * y - 0.25472 * x);
        // Ratio-of-uniforms test: a q between the two bounds is the one case that needs the
        // logarithm.
        if (q < 0.27597) break;
        if (q > 0.27846) continue;
        if (v * v <= -4.0 * std::log(uu) * uu * uu) break;
    }
    return mean + sigma * v / uu;
}

double CRandom::RandomDouble(double lo, double hi)
{
    return lo + (hi - lo) * RandomUniform();
}

int32_t CRandom::RandomLong(int32_t lo, int32_t hi)
{
    // The span is taken in 64 bits: lo..hi may cover more than 2^31 values.
    int64_t span = (int64_t)hi - (int64_t)lo + 1;
    // The uniform stays below 1, so hi can be reached but not passed: for 1 to 6, a draw of 0.99
    // gives 1 + 5 = 6.
    return (int32_t)((int64_t)lo + (int64_t)((double)span * RandomUniform()));
}

double RanDouble(double lo, double hi)
{
    return Shared().RandomDouble(lo, hi);
}

int32_t RanLong(int32_t lo, int32_t hi)
{
    return Shared().RandomLong(lo, hi);
}

void RanSeed(int32_t ij, int32_t kl)
{
    Shared().Seed(ij, kl);
}
