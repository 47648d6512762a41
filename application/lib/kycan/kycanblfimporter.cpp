/*
 * Turns the CAN, CAN FD, error frame and driver statistic objects of a BLF file into frame records
 * and bus statistics, sorted by channel. importSession hands a converter to runWithDialog; the
 * work itself is in run(), which wraps convert(). That opens the file, takes the log date and end
 * time from the file's statistics, then reads one object at a time, with small helpers translating
 * its time, identifier, length and flags. Usable frames go to writeFrame with a zero-based
 * channel, and unusable ones are logged and dropped. The channels are closed before importFinished
 * is emitted, also after a failed open or a stop.
 */
#include "kycanblfimporter.h"

#include "kyblf.h"
#include "kycanfdframedata.h"
#include "kycanfdsource.h"
#include "kycanframedata.h"
#include "kycansource.h"

#include <QtCore/QDate>
#include <QtCore/QFile>
#include <QtCore/QTime>

#include <algorithm>
#include <memory>

namespace {

// The object's time in microseconds, -1 when it has none.
qint64 timeInUs(const Vector::BLF::ObjectHeaderBase* object)
{
    // The stamp means nothing without its unit, so both are taken from the same header. An object
    // whose header is neither of the two classes has no time.
    quint32 unit = 0;
    quint64 stamp = 0;
    if (auto* h = dynamic_cast<const Vector::BLF::ObjectHeader*>(object)) {
        unit = h->objectFlags;
        stamp = h->objectTimeStamp;
    } else if (auto* h2 = dynamic_cast<const Vector::BLF::ObjectHeader2*>(object)) {
        unit = h2->objectFlags;
        stamp = h2->objectTimeStamp;
    } else {
        return -1;
    }
    // Nanoseconds go to the nearest microsecond, a half down: writers that
    // work in floating-point seconds (python-can) store 2599954 ns for a
    // frame at 2.6 ms, which must not land a microsecond early.
    if (unit == Vector::BLF::ObjectHeader::TimeOneNans)
        return qint64((stamp + 499) / 1000);
    // A stamp in steps of ten microseconds needs no rounding: 260000 becomes 2600000 µs.
    if (unit == Vector::BLF::ObjectHeader::TimeTenMics)
        return qint64(stamp * 10);
    // With any other flag value the unit is unknown, so the stamp counts as missing. The callers
    // test for a negative time before they build a frame.
    return -1;
}

// CAN identifiers have 29 bits; bit 31 of a BLF identifier marks an extended
// one and bits 29 and 30 carry nothing.
quint32 identifier(quint32 blfId)
{
    // 0x98FEF100, for example, becomes 0x18FEF100. The extended mark is lost here, so messageFlags
    // must be given the unmasked identifier.
    return blfId & 0x1fffffffu;
}

// Bytes of a CAN FD DLC code; codes above 15 count as 15.
int fdLength(int dlc)
{
    static const int lengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    // Up to code 8 the code is the length; above that the steps widen, so 9 gives 12 bytes and 15
    // gives 64. The clamp keeps the index inside the table: 20 also gives 64, and a negative code
    // gives 0.
    return lengths[std::min(std::max(dlc, 0), 15)];
}

// Fields that form no real date, such as month 0, give an invalid QDateTime, which convert()
// checks for before it calculates the end time. The result is in local time, the default of this
// constructor.
QDateTime toDateTime(const Vector::BLF::SYSTEMTIME& t)
{
    return QDateTime(QDate(t.wYear, t.wMonth, t.wDay), QTime(t.wHour, t.wMinute, t.wSecond, t.wMilliseconds));
}

// Flags of a CAN or CAN FD message's BLF flag byte.
quint32 messageFlags(quint32 id, quint8 blfFlags)
{
    // The frame format comes from the identifier and the rest from the flag byte: identifier
    // 0x80000123 with flag byte 0x81 gives extended, transmit and remote together.
    quint32 flags = (id & 0x80000000u) ? KyCANSourceBase::FlagExtended : KyCANSourceBase::FlagStandard;
    if (blfFlags & 0x01)
        flags |= KyCANSourceBase::FlagTransmitAck;
    if (blfFlags & 0x80)
        flags |= KyCANSourceBase::FlagRemote;
    if (blfFlags & 0x40)
        flags |= 0x08; // wake-up
    if (blfFlags & 0x20)
        flags |= 0x10; // transceiver error
    return flags;
}

} // namespace

KyCANBLFImporter::KyCANBLFImporter()
    : KyGlobalImporter(QStringLiteral("CAN"), &KyCANSource::staticMetaObject,
                       QStringLiteral("SessionImportBLFDirectory"), QStringLiteral("blf"))
{
}

KyCANBLFImporter::~KyCANBLFImporter() = default;

const QString KyCANBLFImporter::getObjectText()
{
    return QStringLiteral("Vector BLF");
}

void KyCANBLFImporter::importSession(KyProject* project, const QString& path, KySession* session,
                                     KySource* source) const
{
    // The converter lives on this stack frame, so runWithDialog must not return while run() is
    // still working.
    KyCANBLFImportConverterThread thread(project, path, session, source);
    thread.runWithDialog(QStringLiteral("Importing CAN data from %1...").arg(path));
}

KyCANBLFImportConverterThread::KyCANBLFImportConverterThread(KyProject* project, const QString& path,
                                                             KySession* session, KySource* source)
    : KyCANImportConverterThread(project, path, session, source, QStringLiteral("Vector BLF log"))
{
    // A BLF logger records the bus statistics itself (CAN driver statistic
    // objects); every set has a bus-load record.
    useDriverStatistics();
    // The channel clock only moves forward; every frame keeps its own time.
    keepFramesOutOfOrder();
}

void KyCANBLFImportConverterThread::run()
{
    // An exception leaving convert() would otherwise skip closing the channels and the finished
    // signal below.
    try {
        convert();
    } catch (const std::exception& e) {
        // Frames read before the fault stay imported.
        logMessage(QStringLiteral("ERROR: failed to parse BLF file: ") + QString::fromStdString(e.what()));
    }
    // Reached after success, a failed open, a stop and a caught exception alike. The channels are
    // closed first, so that receivers of importFinished find them closed.
    closeChannels();
    emit importFinished();
}

void KyCANBLFImportConverterThread::convert()
{
    Vector::BLF::File file;
    // The standard string needs the path in the file system's encoding, which encodeName provides;
    // the file is opened for reading only.
    file.open(QFile::encodeName(m_path).toStdString(), std::ios_base::in);
    if (!file.is_open()) {
        logMessage(QStringLiteral("ERROR: failed to open: ") + m_path);
        return;
    }
    const QDateTime start = toDateTime(file.fileStatistics.measurementStartTime);
    const QDateTime last = toDateTime(file.fileStatistics.lastObjectTime);
    // The date is passed on even when invalid, but the end time needs both dates. It is a length
    // in microseconds from the start: 10:00:00.000 to 10:00:01.500 gives 1500 ms, so 1500000.
    setLogDate(start);
    if (start.isValid() && last.isValid())
        setEndTime(start.msecsTo(last) * 1000);
    const quint32 objectCount = file.fileStatistics.objectCount;
    quint64 read = 0;
    // Starts outside 0 to 100 so that the first calculated value is emitted even when it is 0.
    int percent = -1;
    while (!file.eof()) {
        // Tested once per object, so a stop takes effect between two objects and the frames
        // already written are kept.
        if (!m_running.load())
            break;
        // The object is owned here for one pass of the loop. The data pointers taken below point
        // into it and must not be used after that pass.
        std::unique_ptr<Vector::BLF::ObjectHeaderBase> object(file.read());
        if (!object)
            break;
        const qint64 t = timeInUs(object.get());
        // The type number decides which class the object is cast to. The static casts check
        // nothing, so each case label must match its class.
        switch (object->objectType) {
        case Vector::BLF::ObjectType::CAN_MESSAGE:
        case Vector::BLF::ObjectType::CAN_MESSAGE2: {
            quint16 channel;
            quint8 blfFlags;
            quint8 dlc;
            quint32 id;
            const quint8* data;
            int size;
            if (object->objectType == Vector::BLF::ObjectType::CAN_MESSAGE) {
                auto* m = static_cast<Vector::BLF::CanMessage*>(object.get());
                channel = m->channel, blfFlags = m->flags, dlc = m->dlc, id = m->id;
                data = m->data.data();
                // The DLC is not checked until further down, so the size is limited here already.
                size = std::min<int>(dlc, 8);
            } else {
                auto* m = static_cast<Vector::BLF::CanMessage2*>(object.get());
                channel = m->channel, blfFlags = m->flags, dlc = m->dlc, id = m->id;
                data = m->data.data();
                // A message holding fewer bytes than its DLC gives those present.
                size = std::min<int>(dlc, int(m->data.size()));
            }
            // The checks run in order and only the first failure is logged, so a message without a
            // time does not also report its DLC or channel.
            if (t < 0) {
                logMessage(QStringLiteral("ERROR: invalid timestamp on CAN message %1").arg(t));
            } else if (dlc > 8) {
                logMessage(QStringLiteral("ERROR: invalid DLC on CAN message %1").arg(dlc));
            } else if (channel == 0) {
                logMessage(QStringLiteral("ERROR: invalid CAN channel %1").arg(0));
            } else {
                const quint32 flags = messageFlags(id, blfFlags);
                // A remote frame carries its DLC and no data.
                KyReference<KyCANFrameData> frame(new KyCANFrameData(
                    identifier(id), (flags & KyCANSourceBase::FlagRemote) ? nullptr : data,
                    uint((flags & KyCANSourceBase::FlagRemote) ? dlc : size), flags, t, t));
                // BLF counts channels from 1 and writeFrame from 0, so channel 1 becomes index 0.
                // This is why channel 0 has to be rejected first: it would give -1.
                writeFrame(channel - 1, false, frame.data());
            }
            break;
        }
        case Vector::BLF::ObjectType::CAN_ERROR:
        case Vector::BLF::ObjectType::CAN_ERROR_EXT: {
            quint16 channel;
            quint16 length;
            if (object->objectType == Vector::BLF::ObjectType::CAN_ERROR) {
                auto* e = static_cast<Vector::BLF::CanErrorFrame*>(object.get());
                channel = e->channel, length = e->length;
            } else {
                auto* e = static_cast<Vector::BLF::CanErrorFrameExt*>(object.get());
                channel = e->channel, length = e->length;
            }
            if (t < 0) {
                logMessage(QStringLiteral("ERROR: invalid timestamp on CAN Error message %1").arg(t));
            } else if (length > 4) {
                logMessage(QStringLiteral("ERROR: invalid length on CAN Error message %1").arg(length));
            } else if (channel == 0) {
                logMessage(QStringLiteral("ERROR: invalid CAN channel %1").arg(0));
            } else {
                // An error frame has a length but no content of its own, so zeros stand in for the
                // data. The limit of 4 above keeps the length within this array.
                static const quint8 zeros[8] = {};
                KyReference<KyCANFrameData> frame(new KyCANFrameData(
                    0, zeros, length, KyCANSourceBase::FlagErrorFrame | KyCANSourceBase::FlagStandard, t, t));
                writeFrame(channel - 1, false, frame.data());
            }
            break;
        }
        case Vector::BLF::ObjectType::CAN_STATISTIC: {
            auto* s = static_cast<Vector::BLF::CanDriverStatistic*>(object.get());
            // The time is not looked at here, so statistics are taken even from an object without
            // a usable one.
            if (s->channel == 0)
                logMessage(QStringLiteral("ERROR: invalid CAN channel %1").arg(0));
            else
                setDriverStatistics(s->channel - 1, s->busLoad, s->errorFrames, s->overloadFrames);
            break;
        }
        case Vector::BLF::ObjectType::CAN_FD_MESSAGE:
        case Vector::BLF::ObjectType::CAN_FD_MESSAGE_64: {
            int channel;
            quint32 id;
            quint32 flags;
            int dlc;
            const quint8* data;
            int size;
            // The two CAN FD objects store their flags differently, so each branch fills the same
            // set of flags by its own rules and the code after them is shared.
            if (object->objectType == Vector::BLF::ObjectType::CAN_FD_MESSAGE) {
                auto* m = static_cast<Vector::BLF::CanFdMessage*>(object.get());
                channel = m->channel, id = m->id, dlc = m->dlc;
                flags = messageFlags(id, m->flags);
                if (m->canFdFlags & Vector::BLF::CanFdMessage::EDL)
                    flags |= KyCANFDSource::FlagCanFd;
                if (m->canFdFlags & Vector::BLF::CanFdMessage::BRS)
                    flags |= KyCANFDSource::FlagBitRateSwitch;
                if (m->canFdFlags & Vector::BLF::CanFdMessage::ESI)
                    flags |= KyCANFDSource::FlagErrorStateIndicator;
                data = m->data.data();
                // The number of bytes comes from the object's own count, not from its DLC, which
                // matters only for a remote frame below.
                size = std::min<int>(m->validDataBytes, 64);
            } else {
                auto* m = static_cast<Vector::BLF::CanFdMessage64*>(object.get());
                channel = m->channel, id = m->id, dlc = m->dlc;
                // messageFlags does not fit this object: the direction is a separate field, and
                // remote is a bit of the object's own flag word.
                flags = (id & 0x80000000u) ? KyCANSourceBase::FlagExtended : KyCANSourceBase::FlagStandard;
                if (m->dir != 0)
                    flags |= KyCANSourceBase::FlagTransmitAck;
                if (m->flags & Vector::BLF::CanFdMessage64::Remote)
                    flags |= KyCANSourceBase::FlagRemote;
                if (m->flags & Vector::BLF::CanFdMessage64::EDL)
                    flags |= KyCANFDSource::FlagCanFd;
                if (m->flags & Vector::BLF::CanFdMessage64::BRS)
                    flags |= KyCANFDSource::FlagBitRateSwitch;
                if (m->flags & Vector::BLF::CanFdMessage64::ESI)
                    flags |= KyCANFDSource::FlagErrorStateIndicator;
                data = m->data.data();
                // A count larger than the bytes present is cut to those present, so the frame does
                // not read past the end of the data.
                size = std::min<int>(m->validDataBytes, int(m->data.size()));
            }
            if (t < 0) {
                logMessage(QStringLiteral("ERROR: invalid timestamp on CAN message %1").arg(t));
            } else if (channel == 0) {
                logMessage(QStringLiteral("ERROR: invalid CAN channel %1").arg(0));
            } else {
                // There is no DLC check as for classic messages, because fdLength accepts any
                // code. A remote frame with DLC 9 gets length 12 and a null data pointer.
                const bool remote = flags & KyCANSourceBase::FlagRemote;
                // A remote frame carries the length of its DLC and no data.
                KyReference<KyCANFDFrameData> frame(new KyCANFDFrameData(
                    identifier(id), remote ? nullptr : data, uint(remote ? fdLength(dlc) : size), flags, t, t));
                // The CAN FD marker follows the object type, not the EDL bit. A classic frame
                // stored in a CAN FD object is still written as a CAN FD record, just without
                // FlagCanFd.
                writeFrame(channel - 1, true, frame.data());
            }
            break;
        }
        default:
            break;
        }
        // Ignored and rejected objects count too, because the total from the file's statistics is
        // compared with the number of objects read.
        ++read;
        if (objectCount > 0) {
            // With 1000 objects, the 25th gives 2 percent. The 64-bit counter keeps the
            // multiplication from overflowing, and the limit holds when the file has more objects
            // than its statistics say. With a total of 0 no progress is emitted.
            const int p = int(std::min<quint64>(100, read * 100 / objectCount));
            if (p != percent) {
                percent = p;
                emit progress(p);
            }
        }
    }
}
