// Bit-timing search of the Kelo CAN channels.
#include "kykelobittiming.h"

#include "kykelolog.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace KyKelo {

namespace {
struct Profile
{
    uint32_t clock;
    int tseg1Min, tseg1Max, tseg2Max, prescalerMax;
    float allowedDeviation;
};

Profile profileOf(int mode)
{
    switch (mode) {
    case TimingNominal:
        return {40000000u, 2, 256, 256, 256, 0.001f};
    case TimingData:
        return {40000000u, 1, 32, 16, 256, 0.03f};
    case TimingEcan35:
        return {35000000u, 2, 16, 8, 64, 0.001f};
    default:
        return {17500000u, 2, 16, 8, 64, 0.001f};
    }
}
} // namespace

bool computeBitTiming(uint32_t bitRate, int samplePoint, int mode, BitTiming& result)
{
    const Profile p = profileOf(mode);
    std::vector<BitTiming> exact, near;
    for (int T = p.tseg1Min + 2; T <= p.tseg1Max + p.tseg2Max + 1; ++T) {
        const uint32_t t = bitRate * uint32_t(T);
        if (t > p.clock)
            break;
        for (int P = 1; P <= p.prescalerMax; ++P) {
            const uint32_t u = t * uint32_t(P);
            bool isExact = false;
            float deviation = 0;
            if (u == p.clock) {
                isExact = true;
            } else if (!exact.empty()) {
                if (u > p.clock)
                    break;
                continue;
            } else {
                deviation = std::fabs(1.0f - float(p.clock) / float(u));
                if (!(deviation < p.allowedDeviation)) {
                    if (u > p.clock)
                        break;
                    continue;
                }
            }
            std::vector<BitTiming>& list = isExact ? exact : near;
            for (int tseg1 = p.tseg1Min; tseg1 <= std::min(T, p.tseg1Max); ++tseg1) {
                const int tseg2 = T - tseg1 - 1;
                if (tseg2 >= 1 && tseg2 <= std::min(T, p.tseg2Max)) {
                    BitTiming b;
                    b.tseg1 = tseg1;
                    b.tseg2 = tseg2;
                    b.prescaler = P;
                    b.samplePoint = int(float(tseg1 + 1) / float(T) * 100.0f);
                    b.deviation = deviation;
                    list.push_back(b);
                }
            }
        }
    }
    const std::vector<BitTiming>& list = exact.empty() ? near : exact;
    if (list.empty())
        return false;
    BitTiming best = list.front();
    int bestDistance = 100;
    for (const BitTiming& b : list) {
        const int distance = std::abs(b.samplePoint - samplePoint);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = b;
        }
    }
    qCDebug(kyKelo) << "btr_conf_list.count:" << exact.size() << "btr_conf_list_deviation.count:" << near.size();
    qCDebug(kyKelo) << "selected BTR conf - tseg1" << best.tseg1 << "tseg2" << best.tseg2 << "prescaler" << best.prescaler
             << "sample-point" << best.samplePoint << best.deviation;
    result = best;
    return true;
}

bool computeBitTiming(uint32_t bitRate, int samplePoint, int mode, int& prescalerMinus1, int& tseg1Minus1,
                      int& tseg2Minus1)
{
    BitTiming b;
    if (!computeBitTiming(bitRate, samplePoint, mode, b))
        return false;
    prescalerMinus1 = b.prescaler - 1;
    tseg1Minus1 = b.tseg1 - 1;
    tseg2Minus1 = b.tseg2 - 1;
    return true;
}

} // namespace KyKelo
