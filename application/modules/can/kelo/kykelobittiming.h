#ifndef KYKELOBITTIMING_H
#define KYKELOBITTIMING_H

// Prescaler and segment search for the Kelo CAN controllers. No state; any
// thread.

#include <cstdint>

namespace KyKelo {

// Clock and ranges of the search.
enum BitTimingMode {
    TimingNominal = 0,   // channels 0-3, 40 MHz
    TimingData = 1,      // CAN FD data phase, 40 MHz
    TimingEcan35 = 2,    // channels 4 and above, 35 MHz (first try)
    TimingEcan17_5 = 3   // channels 4 and above, 17.5 MHz (second try)
};

struct BitTiming
{
    int prescaler = 0;
    int tseg1 = 0; // quanta before the sample point, less the sync quantum
    int tseg2 = 0; // quanta after the sample point
    int samplePoint = 0; // percent, truncated
    float deviation = 0;
};

// Searches the timing that gives bitRate exactly (or within the mode's
// deviation) with the sample point nearest samplePoint (percent); among
// equals the one with fewer quanta per bit. False when none fits.
bool computeBitTiming(uint32_t bitRate, int samplePoint, int mode, BitTiming& result);

// The same with the outputs the records carry (value - 1 each).
bool computeBitTiming(uint32_t bitRate, int samplePoint, int mode, int& prescalerMinus1, int& tseg1Minus1,
                      int& tseg2Minus1);

} // namespace KyKelo

#endif // KYKELOBITTIMING_H
