#include "kyvideoycapturelog.h"

#include "kydummyrawcapture.h"
#include "kyvideologhost.h"
#include "kyvideoio.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>

const int KYX_ENTRY_SIZE = 38;

namespace {
const char* const KyxText = "[YX], Pelkora video stream log 2.0";
const char* const KyxRawText = "[YRAW], Pelkora video stream log 2.0";
const char* const RawDataText = "[YRAWDATA], Pelkora video RAW data 1.0";
constexpr int StreamVersion = 17;
// Raw entry head: total length, length of block 2, 8 bytes 0.
constexpr int RawEntryHead = 16;

// One 38-byte index record.
struct KyxRecord
{
    qint64 time = 0;
    qint64 stamp = 0;
    qint32 flags = 0;
    qint32 xrunLow = 0;
    qint8 xrunHigh = 0;
    qint32 errorLow = 0;
    qint8 errorHigh = 0;
    qint64 payload = 0;
};

// The record at the stream's position; false (the status reset) when it
// cannot be read whole.
bool readRecord(QDataStream& s, KyxRecord& r)
{
    s >> r.time >> r.stamp >> r.flags >> r.xrunLow >> r.xrunHigh >> r.errorLow >> r.errorHigh >> r.payload;
    if (s.status() != QDataStream::Ok) {
        s.resetStatus();
        return false;
    }
    return true;
}

// A header text (QDataStream's QString: a 32-bit byte count, then UTF-16);
// false for one longer than maxBytes (a damaged count that would have the
// stream allocate before reading) or cut short. The stream's byte order.
bool readHeaderText(QDataStream& s, QString& text, quint32 maxBytes = 64 * 1024)
{
    quint32 bytes = 0;
    s >> bytes;
    if (s.status() != QDataStream::Ok)
        return false;
    text.clear();
    if (bytes == 0xFFFFFFFFu)
        return true;
    if (bytes > maxBytes || (bytes & 1))
        return false;
    QByteArray data(int(bytes), Qt::Uninitialized);
    if (s.readRawData(data.data(), int(bytes)) != int(bytes))
        return false;
    text.resize(int(bytes / 2));
    for (int i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromBigEndian<quint16>(data.constData() + 2 * i));
    return true;
}

bool isFixedRate(double rate)
{
    static const int rates[] = {5, 10, 15, 24, 25, 30, 38, 50, 60, 72, 120, 300};
    for (int r : rates)
        if (rate == double(r))
            return true;
    return false;
}
} // namespace

QString KyVideoYCaptureLog::indexFileName(const QString& fileName)
{
    const QFileInfo fi(fileName);
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".kyx");
}

QString KyVideoYCaptureLog::rawDataFileName(const QString& fileName)
{
    const QFileInfo fi(fileName);
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".yrdata");
}

void KyVideoYCaptureLog::log(const QString& text)
{
    if (m_source)
        m_source->logVideoMessage(text);
    else
        qCWarning(kyVidCapture).noquote() << text;
}

KyVideoYCaptureLog::KyVideoYCaptureLog(KyVideoLogHost* source, const QString& fileName, int fourcc, int fps,
                                       cv::Size frameSize, const QString& optionArgs, qint64 startOffsetInUs,
                                       int mode)
    : m_source(source), m_fourcc(fourcc), m_fps(fps), m_frameSize(frameSize), m_optionArgs(optionArgs),
      m_startOffset(startOffsetInUs), m_raw(mode & RawVideo), m_metadataOnly(mode & MetadataOnly),
      m_fileName(fileName)
{
    m_syncOffset = qint64(source ? source->getVideoSyncDelayInMs() : 0) * 1000;
    const QString kyx = indexFileName(fileName);
    try {
        if (!createKYXFile(kyx, startOffsetInUs))
            return;
        m_syncOffset -= startOffsetInUs;
        if (!m_metadataOnly && !m_raw) {
            m_writer = std::make_shared<kyvio::VideoWriter>();
            const QByteArray options = optionArgs.toUtf8();
            if (!m_writer->open(fileName.toStdString(), kyvio::CAP_FFMPEG, fourcc, double(fps), frameSize, true,
                                options.constData())) {
                log(QStringLiteral("Failed to create VideoWriter for: ") + fileName);
                close();
                QFile::remove(kyx);
                return;
            }
        } else if (m_raw && !m_metadataOnly) {
            if (!createDrevantRAWDataFile(rawDataFileName(fileName))) {
                close();
                return;
            }
        }
    } catch (const cv::Exception& e) {
        log(QStringLiteral("CV Exception: %1 from %2").arg(QString::fromStdString(e.err), QString::fromStdString(e.func)));
        close();
        QFile::remove(kyx);
    }
}

bool KyVideoYCaptureLog::createKYXFile(const QString& path, qint64 startOffset)
{
    m_kyx.setFileName(path);
    if (!m_kyx.open(QIODevice::WriteOnly)) {
        log(QStringLiteral("ERROR: Failed to open file for writing: %1 (%2) ").arg(path, m_kyx.errorString()));
        return false;
    }
    m_kyxMode = QIODevice::WriteOnly;
    m_stream.setDevice(&m_kyx);
    m_stream.setVersion(StreamVersion);
    m_stream.setByteOrder(QDataStream::BigEndian);
    m_stream << MagicV2 << QString::fromLatin1(m_raw ? KyxRawText : KyxText) << m_optionArgs;
    m_closedFlagPos = m_kyx.pos();
    m_stream << qint32(-1) << qint32(m_fourcc) << qint32(m_fps) << qint16(m_frameSize.width)
             << qint16(m_frameSize.height) << qint64(startOffset) << qint64(0) << qint64(0) << qint64(0);
    m_firstRecordPos = m_kyx.pos();
    // On disk at once: a writer that dies leaves a readable header.
    m_kyx.flush();
    return true;
}

bool KyVideoYCaptureLog::createDrevantRAWDataFile(const QString& path)
{
    m_rawFile.setFileName(path);
    if (!m_rawFile.open(QIODevice::WriteOnly)) {
        log(QStringLiteral("ERROR: Failed to open file for writing: %1 (%2) ").arg(path, m_rawFile.errorString()));
        return false;
    }
    QDataStream s(&m_rawFile);
    s.setVersion(StreamVersion);
    s.setByteOrder(QDataStream::BigEndian);
    s << RawMagic << QString::fromLatin1(RawDataText) << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    m_rawClosedFlagPos = m_rawFile.pos();
    s << qint32(-1);
    m_rawFile.flush();
    return true;
}

KyVideoYCaptureLog::KyVideoYCaptureLog(KyVideoLogHost* source, const QString& logDataFileName,
                                       QIODevice::OpenMode mode)
    : m_source(source), m_fourcc(-1), m_fps(-1), m_frameSize(0, 0), m_fileName(logDataFileName)
{
    m_startPhase = source ? source->getVideoStartPhaseInUs() : 0;
    m_syncOffset = qint64(source ? source->getVideoSyncDelayInMs() : 0) * 1000;
    const QString kyx = indexFileName(logDataFileName);
    if (QFile::exists(kyx))
        openKYXFile(kyx, mode, mode != QIODevice::ReadWrite);
    if (m_raw) {
        if (!openDrevantRAWDataFile(rawDataFileName(logDataFileName), mode != QIODevice::ReadWrite)) {
            close();
            return;
        }
        m_capture = std::make_shared<KyDummyRAWCapture>(this);
        // Raw frame times count from the first record's: from the start,
        // not only after a seek (the first frames read, and the search for
        // the first frame of a log with a negative sync offset, need it).
        setRawTimeBase();
    } else {
        try {
            auto capture = std::make_shared<kyvio::VideoCapture>();
            if (!capture->open(logDataFileName.toStdString(), kyvio::CAP_FFMPEG) || !capture->isOpened()) {
                qCDebug(kyVidCapture) << "cannot open video" << logDataFileName;
                close();
                return;
            }
            m_capture = capture;
            const double rate = capture->get(kyvio::CAP_PROP_FPS);
            const QString suffix = QFileInfo(logDataFileName).suffix().toLower();
            const bool fixed = (suffix == QLatin1String("avi") || suffix == QLatin1String("mkv")) && isFixedRate(rate);
            if (fixed) {
                if (m_fps <= 0 && !m_kyx.isOpen()) {
                    m_fps = int(rate);
                    m_startPhase -= m_syncOffset;
                } else if (m_fps != int(rate)) {
                    log(QStringLiteral("WARNING: FPS missmatch, video AVI file says: ") + QString::number(rate, 'g', 6)
                        + QStringLiteral(" but excepted ") + QString::number(m_fps));
                }
                if (!m_kyx.isOpen())
                    m_frameCount = qint64(capture->get(kyvio::CAP_PROP_FRAME_COUNT));
                m_frameSize = cv::Size(int(capture->get(kyvio::CAP_PROP_FRAME_WIDTH)),
                                       int(capture->get(kyvio::CAP_PROP_FRAME_HEIGHT)));
                m_fourcc = int(capture->get(kyvio::CAP_PROP_FOURCC));
            } else if (!m_kyx.isOpen()) {
                m_fps = 0;
            }
        } catch (const cv::Exception& e) {
            qCDebug(kyVidCapture) << "CV exception" << e.what();
            close();
            return;
        }
    }
    adjustSyncToFirstFrame();
}

KyVideoYCaptureLog::KyVideoYCaptureLog(KyVideoLogHost* source)
    : m_source(source), m_fourcc(-1), m_fps(-1), m_frameSize(0, 0)
{
    m_syncOffset = qint64(source ? source->getVideoSyncDelayInMs() : 0) * 1000;
}

bool KyVideoYCaptureLog::openKYXFile(const QString& path, QIODevice::OpenMode mode, bool warnNotClosed)
{
    m_kyx.setFileName(path);
    if (!m_kyx.open(mode)) {
        log(QStringLiteral("ERROR: Failed to open file for reading: %1 (%2) ").arg(path, m_kyx.errorString()));
        return false;
    }
    m_stream.setDevice(&m_kyx);
    m_stream.setVersion(StreamVersion);
    m_stream.setByteOrder(QDataStream::BigEndian);
    qint64 magic = 0;
    m_stream >> magic;
    if (magic != MagicV1 && magic != MagicV2) {
        refuseKYXFile(path);
        return false;
    }
    QString text;
    if (!readHeaderText(m_stream, text) || !readHeaderText(m_stream, m_optionArgs)) {
        refuseKYXFile(path);
        return false;
    }
    m_raw = text.startsWith(QLatin1String("[YRAW]"));
    m_closedFlagPos = m_kyx.pos();
    qint32 closed = 0, fourcc = 0, fps = 0;
    qint16 w = 0, h = 0;
    m_stream >> closed >> fourcc >> fps >> w >> h;
    m_fourcc = fourcc;
    m_fps = fps;
    m_frameSize = cv::Size(int(quint16(w)), int(quint16(h)));
    if (magic == MagicV2) {
        qint64 reserved = 0;
        m_stream >> m_startOffset >> reserved >> reserved >> reserved;
    }
    // A header cut short or garbled, a negative rate or a start offset no
    // session can have: the index is refused as a whole.
    if (m_stream.status() != QDataStream::Ok || fps < 0 || !isLogTime(m_startOffset)) {
        refuseKYXFile(path);
        return false;
    }
    if (closed != 1 && warnNotClosed)
        log(QStringLiteral("WARNING: video stream  %1 not closed properly").arg(path));
    m_syncOffset -= m_startOffset;
    m_kyxMode = mode;
    m_firstRecordPos = m_kyx.pos();
    m_frameCount = (m_kyx.size() - m_firstRecordPos) / KYX_ENTRY_SIZE;
    return true;
}

// Reports the refused index and undoes what its header set, so that the log
// goes on as a video without index (its rate, size and fourcc then come
// from the video).
void KyVideoYCaptureLog::refuseKYXFile(const QString& path)
{
    log(QStringLiteral("ERROR: Failed to open %1 - invalid header, probably corrupted ").arg(path));
    m_stream.setDevice(nullptr);
    m_kyx.close();
    m_closedFlagPos = m_firstRecordPos = -1;
    m_kyxMode = QIODevice::NotOpen;
    m_fourcc = -1;
    m_fps = -1;
    m_frameSize = cv::Size(0, 0);
    m_optionArgs.clear();
    m_raw = false;
    m_startOffset = 0;
    m_syncOffset = qint64(m_source ? m_source->getVideoSyncDelayInMs() : 0) * 1000;
    m_frameCount = 0;
}

bool KyVideoYCaptureLog::openDrevantRAWDataFile(const QString& path, bool warnNotClosed)
{
    m_rawFile.setFileName(path);
    if (!m_rawFile.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("ERROR: Failed to open RAW video data file %1 (%2) ").arg(path, m_rawFile.errorString()));
        return false;
    }
    QDataStream s(&m_rawFile);
    s.setVersion(StreamVersion);
    s.setByteOrder(QDataStream::BigEndian);
    qint64 magic = 0, r = 0;
    QString text;
    qint32 closed = 0;
    s >> magic;
    if (magic != RawMagic) {
        log(QStringLiteral("ERROR: Failed to open RAW video %1 - invalid header, probably corrupted ").arg(path));
        m_rawFile.close();
        return false;
    }
    if (!readHeaderText(s, text)) {
        log(QStringLiteral("ERROR: Failed to open RAW video %1 - invalid header, probably corrupted ").arg(path));
        m_rawFile.close();
        return false;
    }
    s >> r >> r >> r >> r >> closed;
    if (s.status() == QDataStream::Ok)
        m_rawReadClosedFlagPos = m_rawFile.pos() - 4;
    if (closed != 1 && warnNotClosed)
        log(QStringLiteral("WARNING: RAW video data file  %1 not closed properly").arg(path));
    return true;
}

KyVideoYCaptureLog::~KyVideoYCaptureLog()
{
    close();
}

bool KyVideoYCaptureLog::isOpen() const
{
    // A metadata-only log (a clone of an encoded source) has neither writer
    // nor capture: its index open for writing is what it writes to.
    return m_writer || m_capture || (m_raw && m_rawFile.isOpen())
        || (m_kyx.isOpen() && (m_kyxMode & QIODevice::WriteOnly) && m_closedFlagPos >= 0 && m_metadataOnly);
}

void KyVideoYCaptureLog::close()
{
    if (m_kyx.isOpen()) {
        if ((m_kyxMode & QIODevice::WriteOnly) && m_closedFlagPos >= 0 && m_kyx.seek(m_closedFlagPos))
            m_stream << qint32(1);
        m_stream.setDevice(nullptr);
        m_kyx.close();
    }
    if (m_rawFile.isOpen()) {
        if (m_rawClosedFlagPos >= 0 && m_rawFile.seek(m_rawClosedFlagPos)) {
            QDataStream s(&m_rawFile);
            s.setByteOrder(QDataStream::BigEndian);
            s << qint32(1);
        }
        m_rawFile.close();
    }
    m_rawRepositionPending = false;
    m_writer.reset();
    m_capture.reset();
    m_closedFlagPos = m_firstRecordPos = m_rawClosedFlagPos = -1;
    m_kyxMode = QIODevice::NotOpen;
}

bool KyVideoYCaptureLog::writeKYXFrameMetaData(KyIplImageData* frame, qint64 startTimeInUs)
{
    const qint64 t = frame->getTimeStampInUs() - startTimeInUs;
    if (t < 0 || !m_kyx.isOpen())
        return false;
    const quint64 xrun = quint64(frame->getXRunCount());
    const quint64 err = quint64(frame->getErrorCount());
    m_stream << qint64(t) << qint64(frame->getDeviceTimeStampInUs()) << qint32(frame->getFrameFlags())
             << qint32(quint32(xrun & 0xFFFFFFFFu)) << qint8(quint8((xrun >> 32) & 0xFF))
             << qint32(quint32(err & 0xFFFFFFFFu)) << qint8(quint8((err >> 32) & 0xFF));
    return true;
}

bool KyVideoYCaptureLog::writeOnlyMetadataFrame(KyIplImageData* frame, qint64 startTimeInUs)
{
    if (!writeKYXFrameMetaData(frame, startTimeInUs))
        return false;
    m_stream << qint32(frame->getFourcc()) << qint32(0);
    ++m_frameCount;
    m_kyx.flush();
    return true;
}

bool KyVideoYCaptureLog::writeFrame(KyIplImageData* frame, qint64 startTimeInUs)
{
    if (frame->getTimeStampInUs() - startTimeInUs < 0)
        return false;
    if (m_raw && !m_metadataOnly) {
        // Device raw blocks are kept as they came; a decoded frame is stored
        // as a 16-byte header and its rows.
        if (frame->hasRAWData()) {
            kyvio::VideoRAWData raw;
            raw.data1 = reinterpret_cast<const unsigned char*>(frame->getRAWBlock1().constData());
            raw.length1 = quint32(frame->getRAWBlock1().size());
            raw.data2 = reinterpret_cast<const unsigned char*>(frame->getRAWBlock2().constData());
            raw.length2 = quint32(frame->getRAWBlock2().size());
            return writeRAWFrame(frame, &raw, startTimeInUs);
        }
        const cv::Mat& m = frame->getMatImage();
        const quint32 rowBytes = quint32(m.cols * m.elemSize());
        uchar head[16];
        qToLittleEndian<quint32>(quint32(m.cols), head);
        qToLittleEndian<quint32>(quint32(m.rows), head + 4);
        qToLittleEndian<quint32>(quint32(m.type()), head + 8);
        qToLittleEndian<quint32>(rowBytes, head + 12);
        QByteArray rows;
        if (m.isContinuous()) {
            rows = QByteArray::fromRawData(reinterpret_cast<const char*>(m.data), int(rowBytes * quint32(m.rows)));
        } else {
            rows.reserve(int(rowBytes * quint32(m.rows)));
            for (int r = 0; r < m.rows; ++r)
                rows.append(reinterpret_cast<const char*>(m.ptr(r)), int(rowBytes));
        }
        kyvio::VideoRAWData raw;
        raw.data1 = head;
        raw.length1 = 16;
        raw.data2 = reinterpret_cast<const unsigned char*>(rows.constData());
        raw.length2 = quint32(rows.size());
        return writeRAWFrame(frame, &raw, startTimeInUs);
    }
    if (!m_writer)
        return writeOnlyMetadataFrame(frame, startTimeInUs);
    if (!writeKYXFrameMetaData(frame, startTimeInUs))
        return false;
    m_stream << qint32(frame->getFourcc()) << qint32(0);
    ++m_frameCount;
    // Each record reaches the file with its frame: after a crash the index
    // holds every frame handed to the encoder (recovery cuts the rest).
    m_kyx.flush();
    m_writer->write(frame->getMatImage());
    return true;
}

bool KyVideoYCaptureLog::appendRAWEntry(const char* d1, quint32 l1, const char* d2, quint32 l2)
{
    uchar head[RawEntryHead] = {};
    qToLittleEndian<quint32>(l1 + l2, head);
    qToLittleEndian<quint32>(l2, head + 4);
    if (m_rawFile.write(reinterpret_cast<const char*>(head), RawEntryHead) != RawEntryHead)
        return false;
    if (l1 && m_rawFile.write(d1, l1) != qint64(l1))
        return false;
    if (l2 && m_rawFile.write(d2, l2) != qint64(l2))
        return false;
    return true;
}

bool KyVideoYCaptureLog::writeRAWFrame(KyIplImageData* frame, kyvio::VideoRAWData* raw, qint64 startTimeInUs)
{
    if (!m_rawFile.isOpen())
        return false;
    if (!writeKYXFrameMetaData(frame, startTimeInUs))
        return false;
    const qint64 pos = m_rawFile.size();
    m_rawFile.seek(pos);
    m_stream << qint64(pos);
    ++m_frameCount;
    const bool ok = appendRAWEntry(reinterpret_cast<const char*>(raw->data1), raw->length1,
                                   reinterpret_cast<const char*>(raw->data2), raw->length2);
    m_kyx.flush();
    m_rawFile.flush();
    return ok;
}

bool KyVideoYCaptureLog::parseDefaultRAWImage(const QByteArray& block1, const QByteArray& block2,
                                              cv::OutputArray image, QString&, int)
{
    if (block1.size() != 16)
        return false;
    const auto* h = reinterpret_cast<const uchar*>(block1.constData());
    const int w = int(qFromLittleEndian<quint32>(h));
    const int rows = int(qFromLittleEndian<quint32>(h + 4));
    const int type = int(qFromLittleEndian<quint32>(h + 8));
    const qint64 rowBytes = qFromLittleEndian<quint32>(h + 12);
    if (w <= 0 || rows <= 0 || type < 0 || type >= CV_DEPTH_MAX * CV_CN_MAX)
        return false;
    const qint64 need = qint64(w) * CV_ELEM_SIZE(type);
    if (rowBytes < need || rowBytes * rows != block2.size())
        return false;
    const cv::Mat view(rows, w, type, const_cast<char*>(block2.constData()), size_t(rowBytes));
    view.copyTo(image);
    return true;
}

qint64 KyVideoYCaptureLog::maxRawEntryBytes() const
{
    // 16-bit sides: the product and the factor stay far inside 64 bits.
    const qint64 pixels = qint64(m_frameSize.width) * qint64(m_frameSize.height);
    if (m_frameSize.width <= 0 || m_frameSize.height <= 0)
        return UnknownSizeRawEntryBytes;
    return qMin(pixels * MaxRawBytesPerPixel + RawEntryMargin, MaxRawEntryBytes);
}

void KyVideoYCaptureLog::reportRawEntry(qint64 index, const QString& text)
{
    // Each damaged entry is said once, however often it is read again (a
    // seek back, a replay); a file full of them says no more than this.
    constexpr int MaxReported = 64;
    if (m_reportedRawEntries.contains(index) || m_reportedRawEntries.size() >= MaxReported)
        return;
    m_reportedRawEntries.insert(index);
    log(text);
}

void KyVideoYCaptureLog::reportRawEntry(qint64 index, qint64 position, const QString& why, const QString& consequence)
{
    reportRawEntry(index, QStringLiteral("ERROR: failed to read RAW frame %1 of %2: the entry at %3 %4, %5")
                              .arg(index)
                              .arg(QFileInfo(m_rawFile.fileName()).fileName())
                              .arg(position)
                              .arg(why, consequence));
}

KyVideoYCaptureLog::RawRead KyVideoYCaptureLog::readRAWFrame(KyIplImageData* frame, qint64 position, bool parse,
                                                             qint64 index)
{
    auto skippedText = [&] {
        return QStringLiteral(": frame %1 of %2 is skipped").arg(index).arg(QFileInfo(m_rawFile.fileName()).fileName());
    };
    if (m_rawFile.pos() != position) {
        if (m_rawRepositionPending) {
            m_rawRepositionPending = false;
            if (!m_rawFile.seek(position)) {
                log(QStringLiteral("ERROR: failed to set position in RAW data video file"));
                return RawRead::Failed;
            }
        } else {
            // Entries follow one another: a record that names another place
            // than where the entry before it ended is damaged. Its frame is
            // skipped; the next record is found from its own position.
            m_rawRepositionPending = true;
            reportRawEntry(index, QStringLiteral("ERROR: RAW data file, file position missmatch ")
                                      + QString::number(m_rawFile.pos()) + QStringLiteral("!=")
                                      + QString::number(position) + skippedText());
            return RawRead::Skipped;
        }
    }
    m_rawRepositionPending = false;
    // Whatever happens below, the file is no longer where the next entry
    // begins unless this one is read whole.
    auto skip = [&](const QString& why) {
        m_rawRepositionPending = true;
        reportRawEntry(index, position, why, QStringLiteral("the frame is skipped"));
        return RawRead::Skipped;
    };
    uchar head[RawEntryHead];
    if (m_rawFile.read(reinterpret_cast<char*>(head), RawEntryHead) != RawEntryHead)
        return skip(QStringLiteral("is cut short"));
    const quint32 total = qFromLittleEndian<quint32>(head);
    const quint32 l2 = qFromLittleEndian<quint32>(head + 4);
    // Checked before anything is sized by them: a damaged length word is
    // refused here, not allocated.
    const qint64 limit = maxRawEntryBytes();
    if (qint64(total) > limit)
        return skip(QStringLiteral("holds %1 bytes, more than a frame of %2 x %3 pixels can (%4)")
                        .arg(total)
                        .arg(m_frameSize.width)
                        .arg(m_frameSize.height)
                        .arg(limit));
    if (l2 > total)
        return skip(QStringLiteral("has a second block of %1 bytes in %2").arg(l2).arg(total));
    if (qint64(total) > m_rawFile.size() - m_rawFile.pos())
        return skip(QStringLiteral("holds %1 bytes, beyond the end of the file").arg(total));
    const quint32 l1 = total - l2;
    QByteArray& b1 = frame->rawBlock1();
    QByteArray& b2 = frame->rawBlock2();
    if (b1.size() != int(l1))
        b1.resize(int(l1));
    if (b2.size() != int(l2))
        b2.resize(int(l2));
    if ((l1 && m_rawFile.read(b1.data(), l1) != qint64(l1)) || (l2 && m_rawFile.read(b2.data(), l2) != qint64(l2))) {
        b1.clear();
        b2.clear();
        return skip(QStringLiteral("cannot be read whole"));
    }
    frame->setHasRAWData(true);
    if (!parse)
        return RawRead::Read;
    ParseRAWImageFunc fn = m_parse ? m_parse : ParseRAWImageFunc(&KyVideoYCaptureLog::parseDefaultRAWImage);
    QString text;
    if (!fn(b1, b2, frame->image(), text, 0)) {
        // A damaged frame header (its width, its row length): the entry was
        // read whole, so the next one follows where it ends.
        reportRawEntry(index, QStringLiteral("ERROR: failed to parse RAW data") + skippedText());
        return RawRead::Skipped;
    }
    frame->setExtraData(text);
    return RawRead::Read;
}

bool KyVideoYCaptureLog::grab()
{
    if (m_raw)
        return true;
    if (!m_capture)
        return false;
    // The picture grabbed last belongs to a record still to come (the
    // frames before it could not be decoded): it is kept for that record.
    if (m_kyx.isOpen() && capturePicture() >= m_currentFrameIndex)
        return true;
    return kyvio::grabSkippingDamage(*m_capture, &m_skippedGrabs);
}

qint64 KyVideoYCaptureLog::capturePicture() const
{
    // The capture's position is the number of the frame after the picture
    // it grabbed last.
    return m_capture ? qint64(m_capture->get(kyvio::CAP_PROP_POS_FRAMES)) - 1 : -1;
}

// Encoded log with index: the picture of record m_currentFrameIndex into
// `f`. Pictures of earlier records (a positioning that landed on the last
// frame before a damaged one) are passed over, the last of them kept as the
// last picture; false when no picture can be had (the stream ended). On
// return *own tells whether the capture's picture is this record's: when it
// belongs to a later record, it stays grabbed for that one.
bool KyVideoYCaptureLog::retrieveRecordPicture(KyIplImageData* f, bool* own)
{
    *own = false;
    if (!m_capture || m_capturePositionLost)
        return false;
    qint64 picture = capturePicture();
    for (qint64 passed = 0; picture < m_currentFrameIndex; ++passed) {
        if (passed >= kyvio::MaxFailedGrabsInARow * 64)
            return false;
        KyReference<KyIplImageData> earlier(new KyIplImageData());
        if (m_capture->retrieve(earlier->image()))
            m_lastPicture = earlier;
        if (!kyvio::grabSkippingDamage(*m_capture, &m_skippedGrabs))
            return false;
        picture = capturePicture();
    }
    if (picture > m_currentFrameIndex)
        return true;
    if (!m_capture->retrieve(f->image())) {
        qCDebug(kyVidCapture) << "Got no image from stream";
        return false;
    }
    *own = true;
    return true;
}

bool KyVideoYCaptureLog::readFrame(KyReference<KyIplImageData> frame, bool metadataOnly)
{
    KyIplImageData* f = frame.data();
    if (!f)
        return false;
    qint64 time = 0, stamp = 0, xrun = 0, err = 0;
    uint flags = 0;
    if (!m_kyx.isOpen()) {
        if (!m_raw && !metadataOnly) {
            if (!m_capture || m_capturePositionLost || !m_capture->retrieve(f->image())) {
                qCDebug(kyVidCapture) << "Got no image from stream";
                return false;
            }
        }
        if (!m_capture)
            return false;
        stamp = qint64(m_capture->get(kyvio::CAP_PROP_POS_MSEC) * 1000.0);
        flags = uint(m_fps) & 0xFF;
        time = (m_syncOffset < 0 || m_currentFrameIndex > 0) ? stamp - m_startPhase : stamp;
        f->assignValues(m_currentFrameIndex, time, stamp, flags, xrun, err, 0);
        m_currentFrameTime = time;
        ++m_currentFrameIndex;
        return true;
    }
    // A record whose own picture cannot be had (a damaged packet, a damaged
    // raw entry) still takes its place: it shows the last picture read, and
    // the pictures after it stay with their own records. Before any picture
    // was read such a record is passed over.
    for (;;) {
        if (m_currentFrameIndex >= m_frameCount)
            return false;
        bool own = true;
        if (!metadataOnly && !m_raw && !retrieveRecordPicture(f, &own))
            return false;
        KyxRecord r;
        if (!readRecord(m_stream, r))
            return false;
        if (!isLogTime(r.time) || !isLogTime(r.stamp)) {
            warnTimeOutOfRange(m_currentFrameIndex);
            return false;
        }
        time = r.time;
        stamp = r.stamp;
        if (m_raw) {
            if (!metadataOnly) {
                const RawRead read = readRAWFrame(f, r.payload, true, m_currentFrameIndex);
                if (read == RawRead::Failed)
                    return false;
                own = read == RawRead::Read;
                if (!own) {
                    f->rawBlock1().clear();
                    f->rawBlock2().clear();
                    f->setHasRAWData(false);
                }
            }
            if (!rawTime(stamp, &time)) {
                warnTimeOutOfRange(m_currentFrameIndex);
                return false;
            }
        }
        if (!metadataOnly) {
            if (own) {
                m_lastPicture = frame;
            } else if (m_lastPicture) {
                // A copy of its own: the record's buffer is refilled when
                // the cache hands it out again.
                f->image() = m_lastPicture->getMatImage().clone();
            } else {
                ++m_currentFrameIndex;
                continue;
            }
        }
        if (addSyncTo(m_currentFrameIndex))
            time += m_syncOffset;
        flags = uint(r.flags);
        xrun = qint64(quint64(quint32(r.xrunLow)) | (quint64(quint8(r.xrunHigh)) << 32));
        err = qint64(quint64(quint32(r.errorLow)) | (quint64(quint8(r.errorHigh)) << 32));
        break;
    }
    f->assignValues(m_currentFrameIndex, time, stamp, flags, xrun, err, 0);
    m_currentFrameTime = time;
    ++m_currentFrameIndex;
    return true;
}

void KyVideoYCaptureLog::adjustSyncToFirstFrame()
{
    if (m_syncOffset >= 0 || !isOpen())
        return;
    KyReference<KyIplImageData> f(new KyIplImageData());
    qint64 previous = -1;
    for (;;) {
        qint64 index = m_currentFrameIndex;
        if (!m_raw && m_capture && !m_capture->grab())
            break;
        if (!readFrame(f, true))
            break;
        if (f->getTimeStampInUs() >= 0) {
            // At time 0 the frame before is still showing, unless this one
            // lies on 0 itself (a clone starts a little before its first
            // frame at or after its start).
            if (f->getTimeStampInUs() > 0 && previous >= 0)
                index = previous;
            m_startFrameIndex = m_currentFrameIndex = index;
            if (m_kyx.isOpen())
                m_kyx.seek(recordPos(index));
            if (!m_raw && m_capture)
                m_capture->set(kyvio::CAP_PROP_POS_FRAMES, double(index));
            return;
        }
        previous = index;
    }
}

void KyVideoYCaptureLog::setRawTimeBase()
{
    if (!m_raw || !m_kyx.isOpen() || m_frameCount <= 0)
        return;
    qint64 t = 0, s = 0;
    if (readRecordTimes(0, &t, &s))
        m_rawTimeBase = s - t; // both within the log time range
    m_kyx.seek(recordPos(m_currentFrameIndex));
}

// Field 1 and 2 of record `index`; false when unreadable or out of range.
bool KyVideoYCaptureLog::readRecordTimes(qint64 index, qint64* time, qint64* timeStamp)
{
    if (!m_kyx.seek(recordPos(index)))
        return false;
    m_stream >> *time >> *timeStamp;
    if (m_stream.status() != QDataStream::Ok) {
        m_stream.resetStatus();
        return false;
    }
    if (!isLogTime(*time) || !isLogTime(*timeStamp)) {
        warnTimeOutOfRange(index);
        return false;
    }
    return true;
}

bool KyVideoYCaptureLog::recordTimeForSeek(qint64 index, qint64* time)
{
    qint64 t = 0, s = 0;
    if (!readRecordTimes(index, &t, &s))
        return false;
    if (!m_raw) {
        *time = t;
        return true;
    }
    return rawTime(s, time);
}

// A raw frame's time: its time stamp against the first record's.
bool KyVideoYCaptureLog::rawTime(qint64 stamp, qint64* time) const
{
    // Both lie within the log time range, so the difference cannot
    // overflow; the result must lie within it too.
    const qint64 t = stamp - m_rawTimeBase;
    if (!isLogTime(t))
        return false;
    *time = t;
    return true;
}

void KyVideoYCaptureLog::warnTimeOutOfRange(qint64 index)
{
    if (m_timeRangeWarned)
        return;
    m_timeRangeWarned = true;
    log(QStringLiteral("ERROR: video index %1: record %2 has a time out of range, the video ends there")
            .arg(m_kyx.fileName())
            .arg(index));
}

bool KyVideoYCaptureLog::recordTime(qint64 index, qint64* timeInUs)
{
    qint64 t = 0;
    if (!m_kyx.isOpen() || index < 0 || index >= m_frameCount || !recordTimeForSeek(index, &t))
        return false;
    *timeInUs = t + (addSyncTo(index) ? m_syncOffset : 0);
    m_kyx.seek(recordPos(m_currentFrameIndex));
    return true;
}

bool KyVideoYCaptureLog::seek(qint64 timeInUs)
{
    if (!isOpen())
        return false;
    m_lastPicture = nullptr;
    setRawTimeBase();
    if (!m_kyx.isOpen()) {
        if (m_fps <= 0) {
            log(QStringLiteral("ERROR: Video file has unknown FPS, can't perfrom seek operation"));
            return false;
        }
        const qint64 t = qMax<qint64>(0, timeInUs + m_startPhase);
        m_currentFrameIndex = t * m_fps / 1000000 + m_startFrameIndex;
        m_currentFrameTime = m_currentFrameIndex * 1000000 / m_fps;
        return true;
    }
    // The last record at or before the target, with its own time; with no
    // record after the start index the start index.
    const qint64 target = qMax<qint64>(0, timeInUs - m_syncOffset);
    qint64 low = m_startFrameIndex;
    qint64 high = m_frameCount;
    qint64 result = low;
    qint64 resultTime = 0;
    if (low < high && recordTimeForSeek(low, &resultTime)) {
        if (resultTime <= target) {
            // Invariant: time(low) <= target, time(high) > target (high may
            // be the end). A record that cannot be read counts as later.
            while (high - low > 1) {
                const qint64 mid = low + (high - low) / 2;
                qint64 t = 0;
                if (recordTimeForSeek(mid, &t) && t <= target) {
                    low = mid;
                    resultTime = t;
                    if (t == target)
                        break;
                } else {
                    high = mid;
                }
            }
            result = low;
        }
    }
    m_currentFrameIndex = result;
    m_currentFrameTime = resultTime + (addSyncTo(result) ? m_syncOffset : 0);
    m_kyx.seek(recordPos(result));
    if (m_raw)
        m_rawRepositionPending = true;
    return true;
}

void KyVideoYCaptureLog::setFrameIndex(qint64 index)
{
    if (index >= m_frameCount || index == m_currentFrameIndex || index < 0)
        return;
    m_lastPicture = nullptr;
    m_currentFrameIndex = index;
    if (m_kyx.isOpen())
        m_kyx.seek(recordPos(index));
    // The raw data file follows to the record's entry.
    if (m_raw)
        m_rawRepositionPending = true;
}

void KyVideoYCaptureLog::sync()
{
    m_syncOffset = qint64(m_source ? m_source->getVideoSyncDelayInMs() : 0) * 1000 - m_startOffset;
    m_startPhase = m_source ? m_source->getVideoStartPhaseInUs() : 0;
    if (!m_kyx.isOpen())
        m_startPhase -= m_syncOffset;
    setVideoFrameIndex();
}

void KyVideoYCaptureLog::setVideoFrameIndex()
{
    m_lastPicture = nullptr;
    if (m_raw) {
        m_rawRepositionPending = true;
        return;
    }
    if (!m_capture)
        return;
    m_capturePositionLost = false;
    if (qint64(m_capture->get(kyvio::CAP_PROP_POS_FRAMES)) != m_currentFrameIndex) {
        const bool landed = m_capture->set(kyvio::CAP_PROP_POS_FRAMES, double(m_currentFrameIndex));
        const qint64 pos = qint64(m_capture->get(kyvio::CAP_PROP_POS_FRAMES));
        // A frame that cannot be decoded: the capture stands on the last
        // one before it, whose picture the record then shows. (A capture
        // back at frame 0 found no such frame: the frame is not there.)
        const bool before = !landed && pos > 0 && pos < m_currentFrameIndex && m_kyx.isOpen();
        if (!before && (!landed || pos != m_currentFrameIndex)) {
            // The picture the capture delivers next is not this frame's:
            // none is read until the next positioning.
            m_capturePositionLost = true;
            qCDebug(kyVidCapture).noquote() << QStringLiteral("ERROR: Unexpected position in video stream: ")
                                                   + QString::number(pos) + QStringLiteral(" != ")
                                                   + QString::number(m_currentFrameIndex);
        }
    }
}

bool KyVideoYCaptureLog::writeMetadataTo(KyVideoYCaptureLog* target, qint64 fromInUs, qint64 toInUs)
{
    if (!target || !target->m_kyx.isOpen())
        return true;
    QDataStream& out = target->m_stream;
    if (m_kyx.isOpen()) {
        KyReference<KyIplImageData> f(new KyIplImageData());
        bool standIn = m_raw && target->m_rawFile.isOpen() && loadStandInForFirstEntry(f.data());
        while (m_currentFrameIndex < m_frameCount) {
            KyxRecord r;
            if (!readRecord(m_stream, r))
                break;
            if (!isLogTime(r.time) || !isLogTime(r.stamp)) {
                warnTimeOutOfRange(m_currentFrameIndex);
                break;
            }
            const qint64 t = r.time + (addSyncTo(m_currentFrameIndex) ? m_syncOffset : 0);
            if (t > toInUs)
                break;
            const qint64 index = m_currentFrameIndex++;
            if (m_raw && target->m_rawFile.isOpen()) {
                if (standIn) {
                    standIn = false; // f holds the entry shown in its place
                } else {
                    f->rawBlock1().clear();
                    f->rawBlock2().clear();
                    m_rawRepositionPending = true;
                    // A damaged entry is not copied (said once): the copy
                    // holds the frames that can be read.
                    if (readRAWFrame(f.data(), r.payload, false, index) != RawRead::Read)
                        continue;
                }
            }
            out << qint64(qMax<qint64>(0, r.time + m_syncOffset - fromInUs)) << r.stamp << r.flags << r.xrunLow
                << r.xrunHigh << r.errorLow << r.errorHigh;
            if (m_raw && target->m_rawFile.isOpen()) {
                const qint64 pos = target->m_rawFile.size();
                target->m_rawFile.seek(pos);
                out << qint64(pos);
                target->appendRAWEntry(f->rawBlock1().constData(), quint32(f->rawBlock1().size()),
                                       f->rawBlock2().constData(), quint32(f->rawBlock2().size()));
            } else {
                out << r.payload;
            }
            ++target->m_frameCount;
        }
        return true;
    }
    if (!m_capture)
        return true;
    // A frame that cannot be decoded (a damaged packet) is skipped; the copy
    // goes on while the video delivers frames.
    const qint64 skippedBefore = m_skippedGrabs;
    while (kyvio::grabSkippingDamage(*m_capture, &m_skippedGrabs)) {
        const qint64 p = qint64(m_capture->get(kyvio::CAP_PROP_POS_MSEC) * 1000.0);
        const qint64 phase = (m_syncOffset < 0 || m_currentFrameIndex > 0) ? m_startPhase : 0;
        if (p - phase > toInUs)
            break;
        out << qint64(qMax<qint64>(0, p + m_startPhase + m_syncOffset - fromInUs)) << qint64(p)
            << qint32(m_fps & 0xFF) << qint32(0) << qint8(0) << qint32(0) << qint8(0) << qint64(0);
        ++target->m_frameCount;
        ++m_currentFrameIndex;
    }
    if (m_skippedGrabs > skippedBefore)
        log(kyvio::damagedFramesText(m_skippedGrabs - skippedBefore, QFileInfo(m_fileName).fileName()));
    return true;
}

bool KyVideoYCaptureLog::loadStandInForFirstEntry(KyIplImageData* f)
{
    // As far back as damaged entries are said one by one.
    constexpr qint64 MaxLookBack = 64;
    auto shown = [&](qint64 index) {
        KyxRecord r;
        if (!m_kyx.seek(recordPos(index)) || !readRecord(m_stream, r))
            return false;
        m_rawRepositionPending = true;
        return readRAWFrame(f, r.payload, true, index) == RawRead::Read;
    };
    const qint64 first = m_currentFrameIndex;
    bool found = false;
    if (first < m_frameCount && !shown(first)) {
        for (qint64 k = first - 1; k >= 0 && first - k <= MaxLookBack && !found; --k)
            found = shown(k);
    }
    m_kyx.seek(recordPos(first));
    m_rawRepositionPending = true;
    return found;
}

// The leading records of the first `records` that can be trusted: times
// within the log time range that increase from record to record (a raw
// log's time stamps too, and its entries whole within the raw data file).
// *lastTime: field 1 of the last of them.
qint64 KyVideoYCaptureLog::orderedRecordCount(qint64 records, qint64* lastTime, bool* rawDataShort)
{
    *rawDataShort = false;
    const qint64 rawSize = m_raw && m_rawFile.isOpen() ? m_rawFile.size() : -1;
    qint64 rawEnd = m_rawReadClosedFlagPos >= 0 ? m_rawReadClosedFlagPos + 4 : 0;
    qint64 previousTime = 0, previousStamp = 0;
    if (!m_kyx.seek(recordPos(0)))
        return 0;
    for (qint64 i = 0; i < records; ++i) {
        KyxRecord r;
        if (!readRecord(m_stream, r))
            return i;
        if (!isLogTime(r.time) || !isLogTime(r.stamp) || (i > 0 && r.time <= previousTime)
            || (m_raw && i > 0 && r.stamp <= previousStamp))
            return i;
        if (rawSize >= 0) {
            uchar head[RawEntryHead];
            if (r.payload < rawEnd || r.payload > rawSize - RawEntryHead || !m_rawFile.seek(r.payload)
                || m_rawFile.read(reinterpret_cast<char*>(head), RawEntryHead) != RawEntryHead) {
                *rawDataShort = true;
                return i;
            }
            const qint64 length = qint64(qFromLittleEndian<quint32>(head));
            if (length > maxRawEntryBytes() || qint64(qFromLittleEndian<quint32>(head + 4)) > length) {
                // A damaged length word: the entry is no frame, and the
                // index ends before it.
                reportRawEntry(i, r.payload, QStringLiteral("holds %1 bytes, more than a frame of %2 x %3 pixels can")
                                                 .arg(length)
                                                 .arg(m_frameSize.width)
                                                 .arg(m_frameSize.height),
                               QStringLiteral("the index ends before it"));
                *rawDataShort = true;
                return i;
            }
            if (r.payload + RawEntryHead + length > rawSize) {
                *rawDataShort = true;
                return i;
            }
            rawEnd = r.payload + RawEntryHead + qint64(qFromLittleEndian<quint32>(head));
        }
        previousTime = r.time;
        previousStamp = r.stamp;
        *lastTime = r.time;
    }
    return records;
}

bool KyVideoYCaptureLog::indexEndTime(KyVideoLogHost* source, const QString& logDataFileName, qint64* timeInUs)
{
    const QString kyx = indexFileName(logDataFileName);
    if (!QFile::exists(kyx))
        return false;
    KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(source));
    if (!log->openKYXFile(kyx, QIODevice::ReadOnly, false))
        return false;
    qint64 last = 0;
    bool rawDataShort = false;
    const qint64 n = log->orderedRecordCount(log->m_frameCount, &last, &rawDataShort);
    if (n <= 0)
        return false;
    *timeInUs = last + (log->addSyncTo(n - 1) ? log->m_syncOffset : 0);
    return true;
}

bool KyVideoYCaptureLog::checkAndRecoverLogFile(KyVideoLogHost* source, const QString& logDataFileName)
{
    const QString kyx = indexFileName(logDataFileName);
    if (!QFile::exists(kyx))
        return true;
    auto fail = [source](const QString& text) {
        if (source)
            source->logVideoMessage(text);
        return false;
    };
    auto warn = [source](const QString& text) {
        if (source)
            source->logVideoMessage(text);
    };
    qint64 count = 0;
    bool raw = false;
    {
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(source, logDataFileName, QIODevice::ReadWrite));
        if (!log->m_kyx.isOpen())
            return fail(QStringLiteral("FATAL: could not open video-metadata-stream, recover failed for: ") + kyx);
        QFile& f = log->m_kyx;
        const qint64 first = log->m_firstRecordPos;
        if ((f.size() - first) % KYX_ENTRY_SIZE != 0) {
            warn(QStringLiteral("WARNING: fixing trailing packets on: ") + kyx);
            f.resize(first + (f.size() - first) / KYX_ENTRY_SIZE * KYX_ENTRY_SIZE);
        }
        for (qint64 pos = f.size() - KYX_ENTRY_SIZE; pos >= first; pos -= KYX_ENTRY_SIZE) {
            if (!f.seek(pos))
                return fail(QStringLiteral("FATAL: failed to set seek to position for: ") + kyx);
            qint64 t = 0;
            log->m_stream >> t;
            if (t >= 1)
                break;
            f.resize(pos);
        }
        // Records past the first one out of order (a damaged index), or
        // whose raw frame the data file does not hold whole, cannot be
        // read: the index ends before them.
        const qint64 whole = (f.size() - first) / KYX_ENTRY_SIZE;
        qint64 last = 0;
        bool rawDataShort = false;
        const qint64 ordered = log->orderedRecordCount(whole, &last, &rawDataShort);
        if (ordered < whole) {
            if (rawDataShort)
                warn(QStringLiteral("WARNING: RAW video data file %1 holds %2 of the %3 frames of its index, index "
                                    "cut to %2 records")
                         .arg(rawDataFileName(logDataFileName))
                         .arg(ordered)
                         .arg(whole));
            else
                warn(QStringLiteral("WARNING: times in video index %1 do not increase from record %2 of %3 on, "
                                    "index cut to %2 records")
                         .arg(kyx)
                         .arg(ordered)
                         .arg(whole));
            f.resize(log->recordPos(ordered));
        }
        raw = log->m_raw;
        count = (f.size() - first) / KYX_ENTRY_SIZE;
        log->m_closedFlagPos = -1; // not closed yet: only a finished repair marks it
        log->close();
    }
    KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(source, logDataFileName, QIODevice::ReadWrite));
    if (!log->m_kyx.isOpen())
        return fail(QStringLiteral("FATAL: could not re-open video-metadata-stream, recover failed for: ")
                    + logDataFileName);
    if (raw) {
        // The data file is repaired as far as it can be: later openings
        // need not warn that it was not closed.
        QFile data(rawDataFileName(logDataFileName));
        if (log->m_rawReadClosedFlagPos >= 0 && data.open(QIODevice::ReadWrite)
            && data.seek(log->m_rawReadClosedFlagPos)) {
            QDataStream s(&data);
            s.setByteOrder(QDataStream::BigEndian);
            s << qint32(1);
        }
    }
    if (!raw && log->m_capture) {
        auto cap = log->m_capture;
        qint64 n = qint64(cap->get(kyvio::CAP_PROP_FRAME_COUNT));
        if (n <= 0) {
            // A video whose writer died carries no length: count its frames
            // rather than cut the index to nothing, past damaged ones too.
            kyvio::VideoCapture counter;
            n = 0;
            qint64 skipped = 0;
            if (counter.open(logDataFileName.toStdString(), kyvio::CAP_FFMPEG))
                while (kyvio::grabSkippingDamage(counter, &skipped))
                    ++n;
            if (skipped > 0)
                warn(kyvio::damagedFramesText(skipped, QFileInfo(logDataFileName).fileName()));
        }
        QFile& f = log->m_kyx;
        if (count < n) {
            cap->set(kyvio::CAP_PROP_POS_FRAMES, double(count));
            const qint64 pos = qint64(cap->get(kyvio::CAP_PROP_POS_FRAMES));
            if (pos != count)
                return fail(QStringLiteral("FATAL: Unexpected position in video stream: ") + QString::number(pos)
                            + QStringLiteral(" != ") + QString::number(count));
            const qint64 sync = log->m_syncOffset;
            const bool add = !(count <= 1 && sync >= 0);
            // Without a record left, the new ones start from the video's
            // own times.
            KyxRecord last;
            last.payload = qint64(quint64(quint32(log->m_fourcc)) << 32);
            if (count > 0) {
                if (!f.seek(log->recordPos(count - 1)))
                    return fail(QStringLiteral("FATAL: failed to set seek to position for: ") + kyx);
                readRecord(log->m_stream, last);
            }
            qint64 t = count > 0 ? last.time + (add ? sync : 0) : -1;
            f.seek(f.size());
            for (qint64 i = count; i < n; ++i) {
                if (!kyvio::grabSkippingDamage(*cap))
                    qCDebug(kyVidCapture) << "recovery: no frame" << i << "in" << logDataFileName;
                qint64 w = qint64(cap->get(kyvio::CAP_PROP_POS_MSEC) * 1000.0) + (add ? sync : 0);
                if (w <= t)
                    w = t + 1;
                log->m_stream << w << w << qint32(log->m_fps & 0xFF) << qint32(0) << last.xrunHigh << qint32(0)
                              << last.errorHigh << last.payload;
                t = w;
            }
            log->m_frameCount = n;
        } else if (count > n) {
            log->m_frameCount = n;
            f.resize(log->recordPos(n));
        }
    }
    // close() writes the closed flag 1.
    log->close();
    return true;
}
