// KyMccDAQHAL: listing, opening and closing under one process-wide mutex
// (GUI thread or a source's worker); the reads on the capturing worker only,
// without a lock.
#include "kymccdaqhal.h"

#include "kycomponent.h"
#include "kymccdaqvendorlibrary.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QSet>

#include <cstdio>
#include <cstring>

using namespace KyMccdaqVendor;

// Calls the DAQ vendor's C functions to list boards, open one per object for capture and read or
// write its channels. A board's number is its index in the inventory just taken, so listing and
// opening each take a new inventory under halMutex. initDevice fills this state and enters the
// board in heldBoards; the reads then take the board number, line count and port width from here,
// without a lock. heldBoards is shared by all objects, which lets getDeviceList query a board that
// another object is capturing from without creating or releasing it.
struct KyMccDAQHALDeviceState
{
    KyComponent* component = nullptr; // not owned; receives user-visible errors
    int boardNumber = -1;              // -1: no board open
    // 0 until initDevice has read it; inputDigitalValues places the second port's bits above this
    // many bits of the first.
    int bitsPerFirstPort = 0;
    int direction = MccDaqHalDirectionInput;
    int analogChannelCount = 0;
    // Compared with bitsPerFirstPort on each read to decide whether the second port is needed.
    int digitalChannelCount = 0;
    KyMccdaqDeviceDescriptor descriptor; // zeroed while no board is open
};

namespace {

// Sizes the array and is also passed to the vendor as its capacity, so the two cannot differ.
constexpr int InventoryCapacity = 100;

// Serialises inventory, board creation and release across every layer
// object of the process, and guards heldBoards.
QMutex halMutex;
// Board numbers opened by initDevice of any layer object and not yet closed.
QSet<int> heldBoards;

const char* const LoadFailedText = "ERROR: Failed to load the MccDAQ library ";

// The vendor's inventory of every interface; count is the number of boards
// found (0 to InventoryCapacity), the status code is returned.
int takeInventory(const KyMccdaqVendorApi* api, QVector<KyMccdaqDeviceDescriptor>& inventory, int& count)
{
    inventory.resize(InventoryCapacity);
    // resize() leaves the elements of a reused vector as they were, so the whole array is zeroed
    // before the vendor fills it.
    std::memset(inventory.data(), 0, sizeof(KyMccdaqDeviceDescriptor) * InventoryCapacity);
    count = InventoryCapacity;
    const int code = api->cbGetDaqDeviceInventory(AnyInterface, inventory.data(), &count);
    // Callers index the inventory up to count, so it is kept within the array whatever the call
    // wrote: -1 becomes 0, 250 becomes 100.
    count = qBound(0, count, InventoryCapacity);
    return code;
}

int vendorDirection(int direction)
{
    return direction == MccDaqHalDirectionOutput ? DigitalOut : DigitalIn;
}

} // namespace

KyMccDAQHAL::KyMccDAQHAL()
{
    initHAL();
}

// Frees the state without calling the vendor; a board still open would keep its number in
// heldBoards.
KyMccDAQHAL::~KyMccDAQHAL()
{
    delete m_state;
}

// Allocates the state without freeing an earlier one, so it may run only once per object, from the
// constructor.
void KyMccDAQHAL::initHAL()
{
    m_state = new KyMccDAQHALDeviceState;
    std::memset(m_state->descriptor.bytes, 0, sizeof(m_state->descriptor.bytes));
}

// Does not take halMutex, so it has to finish before any thread lists or opens boards.
void KyMccDAQHAL::globalInit()
{
    QString loadError;
    const KyMccdaqVendorApi* api = KyMccdaqVendorLibrary::api(&loadError);
    if (!api) {
        qCWarning(kyMccdaq).noquote() << LoadFailedText + loadError;
        return;
    }
    // A failure here is logged and does not stop the two calls below.
    const int code = api->cbIgnoreInstaCal();
    if (code != NoErrors)
        qCWarning(kyMccdaq).noquote().nospace() << "MCCDAQ cbIgnoreInstaCal failed stat: " << code;
    float revision = 6.5f;
    api->cbDeclareRevision(&revision);
    // Errors come back as return codes only: no message boxes, no stops.
    api->cbErrHandling(0, 0);
}

// The codes do not follow the enumeration: Differential20V (0) gives 15 and Differential5V (2)
// gives 0. As 0 is a valid code, callers must test for a negative result. Differential10V and
// SingleEnded10V share code 1; what separates them is the input mode set by initDevice.
int KyMccDAQHAL::vendorRangeCode(int range)
{
    switch (range) {
    case Differential20V: return 15;
    case Differential10V: return 1;
    case Differential5V: return 0;
    case Differential4V: return 16;
    case Differential2_5V: return 2;
    case Differential2V: return 14;
    case Differential1_25V: return 3;
    case Differential1V: return 4;
    case SingleEnded10V: return 1;
    default: return -1;
    }
}

// Holds halMutex throughout, so no board can be opened or closed between the heldBoards test and
// the release. If the query of the second of three boards fails, list and m_deviceList both hold
// one entry and the result is false.
bool KyMccDAQHAL::getDeviceList(QVector<KyMccDAQHALDeviceInfo>& list)
{
    QMutexLocker locker(&halMutex);
    m_lastListError.clear();
    QString loadError;
    const KyMccdaqVendorApi* api = KyMccdaqVendorLibrary::api(&loadError);
    if (!api) {
        m_lastListError = LoadFailedText + loadError;
        qCWarning(kyMccdaq).noquote() << m_lastListError;
        return false;
    }
    QVector<KyMccdaqDeviceDescriptor> inventory;
    int count = 0;
    int code = takeInventory(api, inventory, count);
    if (code != NoErrors) {
        qCWarning(kyMccdaq).noquote().nospace() << "ERROR:" << code << " calling cbGetDaqDeviceInventory()";
        m_lastListError = QStringLiteral("ERROR: %1 calling cbGetDaqDeviceInventory()").arg(code);
        return false;
    }

    // Emptied only once the inventory has succeeded; after an earlier failure getDeviceInfo goes
    // on serving the previous entries.
    list.clear();
    m_deviceList.clear();
    qCDebug(kyMccdaq) << "Discovered DAQ devices:" << count;

    // The loop index is both board number and list position, so entry 1 is the board initDevice
    // opens for deviceIndex 1 while the inventory stays the same.
    for (int board = 0; board < count; ++board) {
        const KyMccdaqDeviceDescriptor& descriptor = inventory.at(board);
        const QString name = descriptor.productName();
        const QString id = descriptor.uniqueId();
        qCDebug(kyMccdaq).noquote() << "Product name:" << name << "ID" << id;

        // A board a capture of this process holds is already created: it is
        // queried as it is and left open (creating it again would fail, and
        // releasing it would pull it from under the capture).
        const bool held = heldBoards.contains(board);
        if (!held && (code = api->cbCreateDaqDevice(board, descriptor)) != NoErrors) {
            qCDebug(kyMccdaq).noquote().nospace() << "ERROR: " << code
                                                  << " calling cbCreateDaqDevice() in getDeviceList()";
            m_lastListError = QStringLiteral("ERROR: %1 calling cbCreateDaqDevice() in getDeviceList()").arg(code);
            return false;
        }
        struct Query
        {
            int infoType;
            int item;
            const char* failure;
        };
        // Row q fills values[q], so moving or inserting a row changes what the assignments to info
        // below read.
        static const Query queries[] = {
            {BoardInfo, BoardAnalogChannels, " calling cbGetConfig for number of A/D channels"},
            {BoardInfo, BoardAnalogOutputs, " calling cbGetConfig for number of D/A channels"},
            {BoardInfo, BoardDigitalDevices, " calling cbGetConfig for number of digital devices"},
            {DigitalInfo, DigitalBitCount, " calling cbGetConfig for number of bits per port"},
            {DigitalInfo, DigitalDeviceType, " calling cbGetConfig for device type on 1st"},
        };
        // The size here and the loop limit must both equal the number of rows in queries.
        int values[5] = {};
        for (int q = 0; q < 5; ++q) {
            code = api->cbGetConfig(queries[q].infoType, board, 0, queries[q].item, &values[q]);
            if (code != NoErrors) {
                qCDebug(kyMccdaq).noquote().nospace() << "ERROR: " << code << queries[q].failure;
                m_lastListError = QStringLiteral("ERROR: %1").arg(code) + QLatin1String(queries[q].failure);
                // Not left created for the next opener.
                if (!held)
                    api->cbReleaseDaqDevice(board);
                return false;
            }
        }
        KyMccDAQHALDeviceInfo info;
        // The cast makes the doubling a 64-bit one; 8 reported channels give 16.
        info.seAnalogInputCount = 2 * qint64(values[0]);
        info.analogOutputCount = values[1];
        info.digitalPortCount = values[2];
        info.bitsPerPort = values[3];
        info.firstPortType = values[4] == FirstPortA ? FirstPortA : AuxPort;
        // Counts every port as being as wide as the first, the only one whose width is queried: 2
        // ports of 8 bits give 16.
        info.digitalInputCount = info.digitalPortCount * info.bitsPerPort;
        info.label = name + QStringLiteral(" - ") + id;
        info.present = true;
        list.append(info);
        m_deviceList.append(info);
        qCDebug(kyMccdaq).nospace() << " - Supported SE analog input channel count " << info.seAnalogInputCount;
        qCDebug(kyMccdaq).nospace() << " - Supported analog output channel count " << info.analogOutputCount;
        qCDebug(kyMccdaq).nospace() << " - Supported digital input channel count " << info.digitalInputCount;

        // The entry is already in both lists, so a failing release ends the listing with this
        // board included.
        if (!held && (code = api->cbReleaseDaqDevice(board)) != NoErrors) {
            qCDebug(kyMccdaq).noquote().nospace() << "ERROR: " << code << " calling cbReleaseDaqDevice";
            m_lastListError = QStringLiteral("ERROR: %1 calling cbReleaseDaqDevice").arg(code);
            return false;
        }
    }
    return true;
}

// Reads m_deviceList without the mutex, so it must not overlap a getDeviceList on the same object.
// info is left alone when the index is out of range.
bool KyMccDAQHAL::getDeviceInfo(unsigned index, KyMccDAQHALDeviceInfo& info) const
{
    if (index >= unsigned(m_deviceList.size()))
        return false;
    info = m_deviceList.at(int(index));
    return true;
}

// The component is the one given to the latest initDevice; before the first such call it is null
// and the message goes out as a warning of the log category.
void KyMccDAQHAL::report(const QString& message) const
{
    if (m_state->component)
        m_state->component->logMessage(message);
    else
        qCWarning(kyMccdaq).noquote() << message;
}

// Cannot lock halMutex itself: the mutex is not recursive and initDevice calls this while holding
// it. A second call does nothing, as boardNumber is then -1.
void KyMccDAQHAL::releaseOpenedBoard()
{
    // halMutex held by the caller.
    if (m_state->boardNumber < 0)
        return;
    // The status is not tested; the board number and its heldBoards entry are dropped whatever the
    // vendor answers.
    if (const KyMccdaqVendorApi* api = KyMccdaqVendorLibrary::loaded())
        api->cbReleaseDaqDevice(m_state->boardNumber);
    // Must come before boardNumber is reset, as that is the key to remove.
    heldBoards.remove(m_state->boardNumber);
    m_state->boardNumber = -1;
    std::memset(m_state->descriptor.bytes, 0, sizeof(m_state->descriptor.bytes));
}

// Until the board is created there is nothing to undo and a failure just returns; after that, each
// failure goes through releaseOpenedBoard. Failures of the digital set-up are written to the debug
// log only, so the component shows no message for them.
bool KyMccDAQHAL::initDevice(KyComponent* component, unsigned deviceIndex, MccDaqHalDirection direction,
                             int analogChannelCount, GainRange range, int digitalChannelCount)
{
    QMutexLocker locker(&halMutex);
    // A board still open from an earlier start would otherwise stay created.
    releaseOpenedBoard();
    KyMccDAQHALDeviceState& state = *m_state;
    // Set before the library is loaded, so that even a load failure is reported to the new
    // component.
    state.component = component;
    state.analogChannelCount = analogChannelCount;
    state.digitalChannelCount = digitalChannelCount;
    state.direction = direction;
    // Keeps the width of an earlier board from surviving when the digital set-up is skipped or
    // fails.
    state.bitsPerFirstPort = 0;

    QString loadError;
    const KyMccdaqVendorApi* api = KyMccdaqVendorLibrary::api(&loadError);
    if (!api) {
        report(LoadFailedText + loadError);
        return false;
    }
    QVector<KyMccdaqDeviceDescriptor> inventory;
    int count = 0;
    int code = takeInventory(api, inventory, count);
    if (code != NoErrors) {
        report(QStringLiteral("ERROR: Faied to get MccDAQ devices. Guru-code: %1").arg(code));
        return false;
    }
    qCDebug(kyMccdaq) << "Discovered MccDAQ devices:" << count;
    for (int i = 0; i < count; ++i) {
        qCDebug(kyMccdaq).noquote().nospace() << " - product name: " << inventory.at(i).productName()
                                              << " ID: " << inventory.at(i).uniqueId();
    }
    // count is never negative after takeInventory, so the cast is harmless; with no boards found
    // every index is refused.
    if (deviceIndex >= unsigned(count)) {
        report(QStringLiteral("ERROR: Invalid device index: %1").arg(deviceIndex));
        return false;
    }

    const int board = int(deviceIndex);
    code = api->cbCreateDaqDevice(board, inventory.at(board));
    if (code == BoardNumberInUse) {
        report(QStringLiteral("ERROR: Device already in use: MccDAQ %1").arg(board));
        return false;
    }
    if (code != NoErrors) {
        report(QStringLiteral("ERROR: Faied to create MccDAQ device. Guru-code: %1").arg(code));
        return false;
    }
    state.descriptor = inventory.at(board);
    // Recorded before the next call that can fail, because releaseOpenedBoard does nothing while
    // boardNumber is negative.
    state.boardNumber = board;
    heldBoards.insert(board);

    // From here on a failure releases the board again: the source does not
    // close after a failed start, and a board left created would refuse
    // every later start with "already in use".
    if (analogChannelCount != 0) {
        // SingleEnded10V is the one range that selects single-ended mode.
        const int mode = range == SingleEnded10V ? SingleEnded : Differential;
        code = api->cbAInputMode(board, mode);
        if (code != NoErrors) {
            report(QStringLiteral("ERROR: Faied to configure analog input mode. Guru-code: %1").arg(code));
            releaseOpenedBoard();
            return false;
        }
        // The status is ignored, so a channel that refuses the setting does not fail the start.
        for (int channel = 0; channel < analogChannelCount; ++channel)
            api->cbSetConfig(BoardInfo, board, channel, BoardChannelConfig, 0);
    }
    // An analogue-only capture is ready here, with bitsPerFirstPort still 0.
    if (digitalChannelCount == 0)
        return true;

    int portCount = 0;
    int bits = 0;
    int portType = 0;
    // The first failing query ends the chain below and leaves its status in code; a null
    // failedStep means all three values were read.
    const char* failedStep = nullptr;
    if ((code = api->cbGetConfig(BoardInfo, board, 0, BoardDigitalDevices, &portCount)) != NoErrors)
        failedStep = " calling cbGetConfig for number of digital devices";
    else if ((code = api->cbGetConfig(DigitalInfo, board, 0, DigitalBitCount, &bits)) != NoErrors)
        failedStep = " calling cbGetConfig for number of bits of first port";
    else if ((code = api->cbGetConfig(DigitalInfo, board, 0, DigitalDeviceType, &portType)) != NoErrors)
        failedStep = " calling cbGetConfig for port type of the first digital port";
    if (failedStep) {
        qCDebug(kyMccdaq).noquote().nospace() << "ERROR: " << code << failedStep;
        releaseOpenedBoard();
        return false;
    }
    // Stored before the early return for auxiliary ports, since reads need the width for both
    // kinds of port.
    state.bitsPerFirstPort = bits;
    // An auxiliary port has no direction to set.
    if (portType != FirstPortA)
        return true;

    code = api->cbDConfigPort(board, FirstPortA, vendorDirection(direction));
    if (code != NoErrors) {
        qCDebug(kyMccdaq).noquote().nospace() << "ERROR: " << code << " to configure direction on FIRSTPORTA";
        releaseOpenedBoard();
        return false;
    }
    // 16 lines on 8-bit ports give 16 / 8 = 2, so the second port is configured too; 8 lines give
    // 1 and it is left alone. Testing bits first prevents a division by zero.
    if (bits > 0 && digitalChannelCount / bits == 2 && portCount >= 2) {
        code = api->cbDConfigPort(board, FirstPortB, vendorDirection(direction));
        if (code != NoErrors) {
            qCDebug(kyMccdaq).noquote().nospace() << "ERROR: " << code << " to configure direction on FIRSTPORTB";
            releaseOpenedBoard();
            return false;
        }
    }
    return true;
}

// The reads take no lock, so the worker must have stopped reading before this runs; a later read
// would pass board number -1.
void KyMccDAQHAL::closeDevice()
{
    QMutexLocker locker(&halMutex);
    releaseOpenedBoard();
}

// Needs a successful initDevice, as the board number is passed on unchecked. volts is meaningful
// only when the result is true, and only a failed conversion is reported to the component.
bool KyMccDAQHAL::inputAnlogValue(int channel, GainRange range, float& volts)
{
    const int code = vendorRangeCode(range);
    if (code < 0) {
        std::fputs("Illegal gain\n", stdout);
        std::fflush(stdout);
        return false;
    }
    const KyMccdaqVendorApi* api = KyMccdaqVendorLibrary::loaded();
    if (!api)
        return false;
    const int status = api->cbVIn(m_state->boardNumber, channel, code, &volts, 0);
    if (status == NoErrors) {
        qCDebug(kyMccdaq) << "cbVIn" << channel << "range" << code << "val" << volts;
        return true;
    }
    qCDebug(kyMccdaq) << "cbVIn(...) failed, guru-code:" << status;
    report(QStringLiteral("cbVIn ch %1, range %2 failed: %3").arg(channel).arg(code).arg(status));
    return false;
}

// Joins one or two ports into a word with the first port in the low bits. word is written only on
// success.
bool KyMccDAQHAL::inputDigitalValues(quint32& word)
{
    const KyMccdaqVendorApi* api = KyMccdaqVendorLibrary::loaded();
    if (!api)
        return false;
    const int board = m_state->boardNumber;
    unsigned int first = 0;
    int secondPort = FirstPortB;
    int status = api->cbDIn32(board, FirstPortA, &first);
    // The port type seen by initDevice is not kept, so a board without FirstPortA is recognised by
    // this status on each read.
    if (status == BadPort) {
        // The board's ports are auxiliary ones.
        status = api->cbDIn32(board, AuxPort, &first);
        secondPort = SecondAuxPort;
    } else if (status != NoErrors) {
        qCDebug(kyMccdaq) << "cbDIn32(...) on FIRSTPORTA failed, guru-code:" << status;
    }
    // A failed first port fails the read: its lines are not known.
    if (status != NoErrors) {
        report(QStringLiteral("ERROR: Failed to read value of first digital port. Guru-code :%1").arg(status));
        return false;
    }
    const int bits = m_state->bitsPerFirstPort;
    // 8 lines on an 8-bit port need the first port alone; 16 lines go on to the second.
    if (m_state->digitalChannelCount <= bits) {
        word = first;
        return true;
    }
    unsigned int second = 0;
    status = api->cbDIn32(board, secondPort, &second);
    if (status != NoErrors) {
        qCDebug(kyMccdaq) << "cbDIn32(...) on second digital port failed, guru-code:" << status;
        report(QStringLiteral("ERROR: Failed to read value of second digital port. Guru-code :%1").arg(status));
        return false;
    }
    if (bits == 8) {
        // The mask clears everything above the first port's width before the second is placed
        // there: 0x0F and 0x03 give 0x030F.
        word = (first & 0xFFu) | (quint32(second) << 8);
    } else if (bits == 16) {
        word = (first & 0xFFFFu) | (quint32(second) << 16);
    } else {
        // Reached only when the lines exceed the first port; a single port of another width has
        // already returned above.
        qCDebug(kyMccdaq) << "cbDIn32(...) unsupported bits per port :" << bits;
        report(QStringLiteral("ERROR: Unsupported bits per port :%1").arg(bits));
        return false;
    }
    return true;
}

// Needs an open board. Unlike inputAnlogValue it reports nothing to the component: a refused range
// or a library not loaded returns false silently, a vendor error adds a debug line.
bool KyMccDAQHAL::outputAnalogValue(int channel, GainRange range, float value)
{
    const int code = vendorRangeCode(range);
    const KyMccdaqVendorApi* api = KyMccdaqVendorLibrary::loaded();
    if (code < 0 || !api)
        return false;
    const int status = api->cbVOut(m_state->boardNumber, channel, code, value, 0);
    if (status != NoErrors) {
        qCDebug(kyMccdaq) << "cbVOut(...) failed, guru-code:" << status;
        return false;
    }
    return true;
}

bool KyMccDAQHAL::inputDigitalScan(qint64&, quint32&)
{
    qCDebug(kyMccdaq) << " inputDigitalScan not implement.";
    return false;
}

bool KyMccDAQHAL::outputDigitalScan(qint64, quint32)
{
    qCDebug(kyMccdaq) << " outputDigitalScan not implement.";
    return false;
}

bool KyMccDAQHAL::outputDigitalValues(quint32)
{
    qCDebug(kyMccdaq) << " outputDigitalValues not implement.";
    return false;
}

bool KyMccDAQHAL::setupDigitalInputScan(quint32, quint32)
{
    qCDebug(kyMccdaq) << " setupDigitalInputScan not implement.";
    return false;
}

bool KyMccDAQHAL::setupDigitalOutputScan(quint32, quint32)
{
    qCDebug(kyMccdaq) << " setupDigitalOutputScan not implement.";
    return false;
}
