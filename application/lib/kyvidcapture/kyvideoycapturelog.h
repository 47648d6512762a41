#ifndef KYVIDEOYCAPTURELOG_H
#define KYVIDEOYCAPTURELOG_H

// The recorded video stream of one source in one session: the ".kyx" index
// (one 38-byte record per frame) beside the encoded video, or beside the
// ".yrdata" raw data file for raw video. Writes while recording, reads for
// playback, seek and search, repairs an index whose writer died and copies
// time ranges into another log. No lock: one thread uses a log at a time.

#include "kyiplimagedata.h"
#include "kyrefcountingobjbase.h"
#include "kyreference.h"
#include "kyvidcapture_global.h"
#include "videocapture.h"
#include "videorawdata.h"
#include "videowriter.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QIODevice>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <opencv2/core.hpp>

#include <functional>
#include <memory>

class KyVideoLogHost;

KYVIDCAPTURE_EXPORT extern const int KYX_ENTRY_SIZE;

class KYVIDCAPTURE_EXPORT KyVideoYCaptureLog : public KyRefCountingObjBase
{
public:
    enum ModeBits { MetadataOnly = 1, RawVideo = 2 };
    static constexpr qint64 MagicV1 = qint64(0xC2BCF202E78B40B1ULL);
    static constexpr qint64 MagicV2 = qint64(0xC2BCF202E78B40B2ULL);
    static constexpr qint64 RawMagic = qint64(0xC4BCF422E78B42B2ULL);
    // Times an index may hold (record times, time stamps, start offset), µs:
    // the range of session times. Anything beyond comes from a damaged or
    // crafted file; with it the time arithmetic cannot overflow.
    static constexpr qint64 MaxTimeInUs = qint64(100) * 366 * 24 * 3600 * 1000000;
    static bool isLogTime(qint64 t) { return t >= -MaxTimeInUs && t <= MaxTimeInUs; }
    // A raw entry (both blocks) holds at most the header's width x height
    // pixels of this many bytes, plus RawEntryMargin (device headers); a
    // header without a frame size allows UnknownSizeRawEntryBytes, and no
    // entry more than MaxRawEntryBytes. A longer entry is damage: nothing
    // is allocated for it.
    static constexpr qint64 MaxRawBytesPerPixel = 8;
    static constexpr qint64 RawEntryMargin = 64 * 1024;
    static constexpr qint64 UnknownSizeRawEntryBytes = 64ll * 1024 * 1024;
    static constexpr qint64 MaxRawEntryBytes = 512ll * 1024 * 1024;
    qint64 maxRawEntryBytes() const;

    using ParseRAWImageFunc =
        std::function<bool(const QByteArray&, const QByteArray&, cv::OutputArray, QString&, int)>;

    // For writing: `fileName` is the encoded video; mode bit 0 metadata only,
    // bit 1 raw video.
    KyVideoYCaptureLog(KyVideoLogHost* source, const QString& fileName, int fourcc, int fps, cv::Size frameSize,
                       const QString& optionArgs, qint64 startOffsetInUs, int mode);
    // For reading (ReadOnly) or recovery (ReadWrite) of the log beside the
    // log data file `logDataFileName`.
    KyVideoYCaptureLog(KyVideoLogHost* source, const QString& logDataFileName, QIODevice::OpenMode mode);

    bool isOpen() const;
    void close();

    bool writeFrame(KyIplImageData* frame, qint64 startTimeInUs);
    bool writeOnlyMetadataFrame(KyIplImageData* frame, qint64 startTimeInUs);
    bool writeRAWFrame(KyIplImageData* frame, kyvio::VideoRAWData* raw, qint64 startTimeInUs);

    // Grabs the picture for the next record from the video (an encoded log),
    // going on past frames that cannot be decoded; the picture grabbed last
    // is kept when it belongs to a record still to come. False when the
    // video has ended. Raw logs: nothing to grab, true.
    bool grab();
    // The next record into `frame`, with its picture unless metadataOnly
    // (an encoded log's picture grabbed before by grab()). A record whose
    // picture cannot be had (a damaged frame) shows the last picture read;
    // before any was read it is passed over. False at the end, or when no
    // picture can be had at all.
    bool readFrame(KyReference<KyIplImageData> frame, bool metadataOnly);
    bool seek(qint64 timeInUs);
    void setFrameIndex(qint64 index);
    void sync();
    bool writeMetadataTo(KyVideoYCaptureLog* target, qint64 fromInUs, qint64 toInUs);

    static bool checkAndRecoverLogFile(KyVideoLogHost* source, const QString& logDataFileName);
    // The time of the last frame the index beside `logDataFileName` holds,
    // read without repairing anything (the leading records whose times
    // increase); false without a readable index. For a recording whose
    // repair cannot be done now.
    static bool indexEndTime(KyVideoLogHost* source, const QString& logDataFileName, qint64* timeInUs);

    void setParseRAWImageFunc(ParseRAWImageFunc func) { m_parse = std::move(func); }
    // Rebuilds an image from the blocks writeFrame writes on a raw log:
    // 16-byte little-endian header (width, height, OpenCV type, row bytes),
    // then the rows.
    static bool parseDefaultRAWImage(const QByteArray& block1, const QByteArray& block2, cv::OutputArray image,
                                     QString& text, int);

    qint64 getCurrentFrameIndex() const { return m_currentFrameIndex; }
    qint64 getFrameIndex() const { return m_currentFrameIndex; }
    qint64 getCurrentFrameTimeInUs() const { return m_currentFrameTime; }
    int getFPS() const { return m_fps; }
    int getFourcc() const { return m_fourcc; }
    qint64 getFrameCount() const { return m_frameCount; }
    cv::Size getFrameSize() const { return m_frameSize; }
    QString getOptionArgs() const { return m_optionArgs; }
    qint64 getStartFrameIndex() const { return m_startFrameIndex; }
    std::shared_ptr<kyvio::VideoCapture> getVideoCapture() const { return m_capture; }
    bool isRAWVideo() const { return m_raw; }
    bool hasIndex() const { return m_kyx.isOpen(); }
    qint64 getSyncOffsetInUs() const { return m_syncOffset; }
    // The log time of index record `index` (with the sync offset, as
    // readFrame gives it); false when there is no such record.
    bool recordTime(qint64 index, qint64* timeInUs);
    // Failed grabs a metadata copy went past (damaged packets).
    qint64 getSkippedGrabs() const { return m_skippedGrabs; }
    qint64 getStartPhaseInUs() const { return m_startPhase; }

    static QString indexFileName(const QString& fileName);
    static QString rawDataFileName(const QString& fileName);

protected:
    ~KyVideoYCaptureLog() override;

private:
    bool createKYXFile(const QString& path, qint64 startOffset);
    bool createDrevantRAWDataFile(const QString& path);
    // Index only, for reading its header and records (indexEndTime).
    explicit KyVideoYCaptureLog(KyVideoLogHost* source);
    // warnNotClosed: the "not closed properly" warnings (not while an
    // interrupted recording is being repaired).
    bool openKYXFile(const QString& path, QIODevice::OpenMode mode, bool warnNotClosed);
    void refuseKYXFile(const QString& path);
    qint64 orderedRecordCount(qint64 records, qint64* lastTime, bool* rawDataShort);
    bool openDrevantRAWDataFile(const QString& path, bool warnNotClosed);
    enum class RawRead { Read, Skipped, Failed };
    // The raw entry at `position` (record `index`) into the frame's blocks,
    // parsed into its image with `parse`. Skipped: the entry is damaged
    // (longer than a frame, cut short, not where its record says, refused
    // by the parser), said once; Failed: the data file cannot be positioned.
    RawRead readRAWFrame(KyIplImageData* frame, qint64 position, bool parse, qint64 index);
    // Says `text` of damaged entry `index` once (at most 64 entries a log).
    void reportRawEntry(qint64 index, const QString& text);
    void reportRawEntry(qint64 index, qint64 position, const QString& why, const QString& consequence);
    // A raw copy from the current record: when that record's entry cannot
    // be shown (damaged), the blocks of the last entry before it that can,
    // whose picture the log shows in its place, into `f`; true then. The
    // copy's first record takes them: a copy starts with a picture.
    bool loadStandInForFirstEntry(KyIplImageData* f);
    bool writeKYXFrameMetaData(KyIplImageData* frame, qint64 startTimeInUs);
    qint64 capturePicture() const;
    bool retrieveRecordPicture(KyIplImageData* f, bool* own);
    bool appendRAWEntry(const char* d1, quint32 l1, const char* d2, quint32 l2);
    void adjustSyncToFirstFrame();
    void setVideoFrameIndex();
    bool readRecordTimes(qint64 index, qint64* time, qint64* timeStamp);
    bool recordTimeForSeek(qint64 index, qint64* time);
    bool rawTime(qint64 stamp, qint64* time) const;
    // The raw time base from the first record (the index stays where it was).
    void setRawTimeBase();
    void warnTimeOutOfRange(qint64 index);
    void log(const QString& text);
    qint64 recordPos(qint64 index) const { return m_firstRecordPos + index * KYX_ENTRY_SIZE; }
    bool addSyncTo(qint64 index) const { return !(index == 0 && m_syncOffset >= 0); }

    KyVideoLogHost* m_source;
    QFile m_kyx;
    QDataStream m_stream;
    QFile m_rawFile;
    std::shared_ptr<kyvio::VideoCapture> m_capture;
    std::shared_ptr<kyvio::VideoWriter> m_writer;
    qint64 m_closedFlagPos = -1;
    qint64 m_firstRecordPos = -1;
    qint64 m_rawClosedFlagPos = -1;
    QIODevice::OpenMode m_kyxMode = QIODevice::NotOpen;
    int m_fourcc = 0;
    int m_fps = -1;
    cv::Size m_frameSize;
    QString m_optionArgs;
    qint64 m_startFrameIndex = 0;
    qint64 m_currentFrameIndex = 0;
    qint64 m_currentFrameTime = 0;
    qint64 m_frameCount = 0;
    qint64 m_startPhase = 0;
    qint64 m_startOffset = 0;
    // Sync delay minus start offset; 64 bits, as a clone's start offset may
    // exceed half an hour.
    qint64 m_syncOffset = 0;
    bool m_raw = false;
    bool m_metadataOnly = false;
    bool m_rawRepositionPending = false;
    qint64 m_rawTimeBase = 0;
    // Position of the closed flag in a raw data file opened for reading.
    qint64 m_rawReadClosedFlagPos = -1;
    bool m_timeRangeWarned = false;
    // The capture could not be set to the current frame (sync).
    bool m_capturePositionLost = false;
    qint64 m_skippedGrabs = 0;
    // The record that got the last picture read (shown again by records
    // whose own picture cannot be read); null after a positioning.
    KyReference<KyIplImageData> m_lastPicture;
    // Damaged raw entries already said (by record index; bounded).
    QSet<qint64> m_reportedRawEntries;
    QString m_fileName;
    ParseRAWImageFunc m_parse;
};

#endif // KYVIDEOYCAPTURELOG_H
