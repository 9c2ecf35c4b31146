// The universal random generator of Marsaglia and Zaman, with uniform, Gaussian and
// bounded draws, and a shared instance behind RanDouble and RanLong.
#pragma once
#include <cstdint>

#include "BBase.h"

class CRandom : public CBase {
public:
    // Seeded from the current local time.
    CRandom();
    // Seeded with the two RANMAR seeds; ij outside 0..31328 or kl outside 0..30081
    // fall back to 1802 and 9373. Lets tests repeat a sequence.
    CRandom(int32_t ij, int32_t kl);
    ~CRandom() override {}

    // A double in [0, 1).
    virtual double RandomUniform();
    virtual double RandomGaussian(double mean, double sigma);
    // lo + (hi - lo) x uniform.
    virtual double RandomDouble(double lo, double hi);
    // A value from lo to hi inclusive.
    virtual int32_t RandomLong(int32_t lo, int32_t hi);

    void Seed(int32_t ij, int32_t kl);

private:
    double u[97];
    double c, cd, cm;
    int16_t i97, j97;
};

double RanDouble(double lo, double hi);
int32_t RanLong(int32_t lo, int32_t hi);
// Reseeds the shared instance (created when missing), so that tests get a known sequence.
void RanSeed(int32_t ij, int32_t kl);
