#ifndef KYTDMACONFIG_H
#define KYTDMACONFIG_H

#include <QtCore/QString>
#include <QtCore/QtGlobal>

// The fields of a FlexRay cluster configuration that the emulated cluster
// uses, with the cluster defaults. The virtual channel fills it from the
// configuration a source activates it with.
struct KyTDMAConfig
{
    int baudRate = 10000;          // kbit/s
    int numberOfStaticSlots = 60;
    int numberOfMiniSlots = 485;
    int macroPerCycle = 5000;
    int microPerCycle = 200000;
    int NIT = 103;                 // network idle time, taken as us off the cycle's end
    int payloadLengthStatic = 2;   // 16-bit words of a static frame

    // Later activations must agree in these fields with the first one.
    bool sameCluster(const KyTDMAConfig& other) const
    {
        return baudRate == other.baudRate && numberOfStaticSlots == other.numberOfStaticSlots
            && numberOfMiniSlots == other.numberOfMiniSlots && macroPerCycle == other.macroPerCycle;
    }
};

// The real-time schedule of one cycle, in integer arithmetic: microtick
// (ns) = 1000000 / baudRate / 4, cycle = microtick x microPerCycle / 1000
// (us), and every static slot and minislot gets the same share of the cycle
// without the network idle time.
struct KyTDMATiming
{
    qint64 cycleLengthInUs = 0;
    qint64 slotLengthInNs = 0;
    int staticPayloadSize = 0;     // bytes
    int staticSlots = 0;
    int miniSlots = 0;

    // Start of static slot k (0-based), or of minislot k when dynamic, in
    // us after the cycle start.
    qint64 staticSlotOffsetInUs(int k) const { return qint64(k) * slotLengthInNs / 1000; }
    qint64 miniSlotOffsetInUs(int k) const { return qint64(staticSlots + k) * slotLengthInNs / 1000; }

    // False with *reason when the configuration gives no usable schedule:
    // baud rate 0 or above what the microtick resolves, a cycle length of 0,
    // negative slot counts or no slots at all, a network idle time longer
    // than the cycle.
    static bool compute(const KyTDMAConfig& config, KyTDMATiming* timing, QString* reason);
};

#endif // KYTDMACONFIG_H
