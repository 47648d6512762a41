// KyMccDAQHAL: the access layer over the DAQ vendor's C library (loaded at
// run time, see kymccdaqvendorlibrary.h). Listing, opening and closing may
// come from any thread and are serialised process-wide; the reads run on the
// capturing source's worker thread only, between initDevice and closeDevice.
#ifndef KYMCCDAQHAL_H
#define KYMCCDAQHAL_H

#include "kymccdaq_global.h"
#include "kymccdaqhaldeviceinfo.h"
#include "kyrefcountingobjbase.h"

#include <QtCore/QVector>

class KyComponent;
struct KyMccDAQHALDeviceState;

// Digital direction asked for by initDevice.
enum MccDaqHalDirection
{
    MccDaqHalDirectionInput = 1,
    MccDaqHalDirectionOutput = 2
};

// Every vendor call's status code is tested (except releasing a board when
// closing and clearing a channel's configuration); failures the user must
// act on go to the component's log as "ERROR: ..." with the vendor's code in
// decimal ("Guru-code"), configuration and listing failures to the debug log
// of the category "pelkora.mccdaq". A failure leaves the object usable.
//
// The vendor library (KyMccdaqVendorLibrary: KY_MCCDAQ_LIBRARY, else
// "libcbw64.so") is loaded by the first call that needs it; a missing file
// or entry point fails that call with an "ERROR: " line naming the file and
// the loader's reason, and the next call tries again.
class KYMCCDAQ_EXPORT KyMccDAQHAL : public KyRefCountingObjBase
{
public:
    // Analogue input range (values stored in projects).
    enum GainRange
    {
        Differential20V = 0,   // BIP20VOLTS
        Differential10V = 1,   // BIP10VOLTS
        Differential5V = 2,    // BIP5VOLTS
        Differential4V = 3,    // BIP4VOLTS
        Differential2_5V = 4,  // BIP2PT5VOLTS
        Differential2V = 5,    // BIP2VOLTS
        Differential1_25V = 6, // BIP1PT25VOLTS
        Differential1V = 7,    // BIP1VOLTS
        NoRange = 8,           // refused: no vendor code
        SingleEnded10V = 9     // BIP10VOLTS, board in single-ended mode
    };

    KyMccDAQHAL();

    // Once per process, before any other call: tells the vendor library to
    // ignore its configuration tool's board table, declares revision 6.5 and
    // makes every error come back as a return code.
    static void globalInit();

    // The vendor's range code for range; -1 for NoRange and values outside
    // the enumeration.
    static int vendorRangeCode(int range);

    // Takes a new inventory (up to 100 boards); each board is created,
    // queried and released in turn. Fills list (emptied first) and this
    // object's own list. False when the inventory cannot be taken (list
    // untouched) or a board cannot be queried (boards before it stay listed).
    // A board that a capture of this process holds open is queried as it is
    // and stays open.
    bool getDeviceList(QVector<KyMccDAQHALDeviceInfo>& list);
    // The "ERROR: " line of this object's last failed getDeviceList, for the
    // user to read; empty after a successful one.
    QString lastListError() const { return m_lastListError; }
    // Entry index of this object's last getDeviceList; false when there is none.
    bool getDeviceInfo(unsigned index, KyMccDAQHALDeviceInfo& info) const;

    // Opens board deviceIndex of a new inventory for capture: input mode for
    // range when analogChannelCount is not 0, the first one or two digital
    // ports configured for direction when digitalChannelCount is not 0.
    // Errors go to component's log (component not owned; it must outlive the
    // capture). On failure no board stays open.
    bool initDevice(KyComponent* component, unsigned deviceIndex, MccDaqHalDirection direction,
                    int analogChannelCount, GainRange range, int digitalChannelCount);
    // Releases the opened board (nothing when none is open).
    void closeDevice();

    // One software-timed conversion of channel, in volts. Worker thread only.
    bool inputAnlogValue(int channel, GainRange range, float& volts);
    // The digital inputs as one word, bit n being line n. Worker thread only.
    bool inputDigitalValues(quint32& word);

    bool outputAnalogValue(int channel, GainRange range, float value);

    // Not available on these boards: each writes a debug line and fails.
    bool inputDigitalScan(qint64& timeStamp, quint32& word);
    bool outputDigitalScan(qint64 timeStamp, quint32 word);
    bool outputDigitalValues(quint32 word);
    bool setupDigitalInputScan(quint32 rate, quint32 mask);
    bool setupDigitalOutputScan(quint32 rate, quint32 mask);

protected:
    // The opened board, if any, is not released here: the owner calls
    // closeDevice first.
    ~KyMccDAQHAL() override;

private:
    void initHAL();
    // Sends message to the device's component, else to the debug log.
    void report(const QString& message) const;
    void releaseOpenedBoard();

    QVector<KyMccDAQHALDeviceInfo> m_deviceList;
    QString m_lastListError;
    KyMccDAQHALDeviceState* m_state = nullptr; // owned
};

#endif // KYMCCDAQHAL_H
