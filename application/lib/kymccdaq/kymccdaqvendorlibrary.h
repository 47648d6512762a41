// KyMccdaqVendorLibrary: the DAQ vendor's C library, opened with dlopen and
// its thirteen entry points taken with dlsym into one table. Any thread; the
// table, once complete, never changes for the life of the process.
#ifndef KYMCCDAQVENDORLIBRARY_H
#define KYMCCDAQVENDORLIBRARY_H

#include "kymccdaq_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The vendor's device descriptor: 720 bytes, passed by value to
// cbCreateDaqDevice. The product name starts at byte 0 and the unique id at
// byte 136, both NUL-terminated Latin-1 text of at most 64 bytes; the rest
// is the vendor's.
struct alignas(8) KyMccdaqDeviceDescriptor
{
    static constexpr int Size = 720;
    static constexpr int ProductNameOffset = 0;
    static constexpr int UniqueIdOffset = 136;
    static constexpr int TextCapacity = 64;

    unsigned char bytes[Size];

    QString productName() const { return text(ProductNameOffset); }
    QString uniqueId() const { return text(UniqueIdOffset); }

private:
    QString text(int offset) const
    {
        const char* start = reinterpret_cast<const char*>(bytes + offset);
        return QString::fromLatin1(start, static_cast<int>(qstrnlen(start, TextCapacity)));
    }
};
static_assert(sizeof(KyMccdaqDeviceDescriptor) == KyMccdaqDeviceDescriptor::Size,
              "the vendor's descriptor is 720 bytes");

// Vendor constants this program passes (the library's own names in comments).
namespace KyMccdaqVendor {
constexpr int NoErrors = 0;
constexpr int BoardNumberInUse = 1026;     // cbCreateDaqDevice on a created board
constexpr int BadPort = 11;                // the port does not exist
constexpr int AnyInterface = 7;            // ANY_IFC
constexpr int BoardInfo = 2;               // BOARDINFO
constexpr int DigitalInfo = 3;             // DIGITALINFO
constexpr int BoardAnalogChannels = 7;     // BINUMADCHANS
constexpr int BoardDigitalDevices = 9;     // BIDINUMDEVS
constexpr int BoardAnalogOutputs = 13;     // BINUMDACHANS
constexpr int BoardChannelConfig = 355;    // BIADCHANTYPE of one channel
constexpr int DigitalDeviceType = 2;       // DIDEVTYPE
constexpr int DigitalBitCount = 6;         // DINUMBITS
constexpr int AuxPort = 1;                 // AUXPORT
constexpr int SecondAuxPort = 2;           // AUXPORT1
constexpr int FirstPortA = 10;             // FIRSTPORTA
constexpr int FirstPortB = 11;             // FIRSTPORTB
constexpr int DigitalOut = 1;              // DIGITALOUT
constexpr int DigitalIn = 2;               // DIGITALIN
constexpr int Differential = 0;            // DIFFERENTIAL
constexpr int SingleEnded = 1;             // SINGLE_ENDED
} // namespace KyMccdaqVendor

extern "C" {
typedef int (*KyMccdaqIgnoreInstaCalFn)(void);
typedef int (*KyMccdaqDeclareRevisionFn)(float* revision);
typedef int (*KyMccdaqErrHandlingFn)(int reporting, int handling);
typedef int (*KyMccdaqGetDaqDeviceInventoryFn)(int interfaceMask, KyMccdaqDeviceDescriptor* inventory,
                                               int* count);
typedef int (*KyMccdaqCreateDaqDeviceFn)(int board, KyMccdaqDeviceDescriptor descriptor);
typedef int (*KyMccdaqReleaseDaqDeviceFn)(int board);
typedef int (*KyMccdaqGetConfigFn)(int infoType, int board, int device, int item, int* value);
typedef int (*KyMccdaqSetConfigFn)(int infoType, int board, int device, int item, int value);
typedef int (*KyMccdaqAInputModeFn)(int board, int mode);
typedef int (*KyMccdaqDConfigPortFn)(int board, int port, int direction);
typedef int (*KyMccdaqVInFn)(int board, int channel, int range, float* volts, int options);
typedef int (*KyMccdaqDIn32Fn)(int board, int port, unsigned int* value);
typedef int (*KyMccdaqVOutFn)(int board, int channel, int range, float volts, int options);
}

// Every vendor call returns its status code, 0 meaning success.
struct KyMccdaqVendorApi
{
    KyMccdaqIgnoreInstaCalFn cbIgnoreInstaCal = nullptr;
    KyMccdaqDeclareRevisionFn cbDeclareRevision = nullptr;
    KyMccdaqErrHandlingFn cbErrHandling = nullptr;
    KyMccdaqGetDaqDeviceInventoryFn cbGetDaqDeviceInventory = nullptr;
    KyMccdaqCreateDaqDeviceFn cbCreateDaqDevice = nullptr;
    KyMccdaqReleaseDaqDeviceFn cbReleaseDaqDevice = nullptr;
    KyMccdaqGetConfigFn cbGetConfig = nullptr;
    KyMccdaqSetConfigFn cbSetConfig = nullptr;
    KyMccdaqAInputModeFn cbAInputMode = nullptr;
    KyMccdaqDConfigPortFn cbDConfigPort = nullptr;
    KyMccdaqVInFn cbVIn = nullptr;
    KyMccdaqDIn32Fn cbDIn32 = nullptr;
    KyMccdaqVOutFn cbVOut = nullptr;
};

class KYMCCDAQ_EXPORT KyMccdaqVendorLibrary
{
public:
    // The file to load: KY_MCCDAQ_LIBRARY, else "libcbw64.so".
    static QByteArray path();
    // The complete table, loading the library on the first call. Null when
    // the file or one of the entry points is missing; error then holds
    // "<path>: <the loader's reason>" and the next call tries again.
    static const KyMccdaqVendorApi* api(QString* error = nullptr);
    // The table if the library is already loaded, else null. Never loads.
    static const KyMccdaqVendorApi* loaded();
};

#endif // KYMCCDAQVENDORLIBRARY_H
