#ifndef KYIBEOPARSER_H
#define KYIBEOPARSER_H

// The Ibeo LUX data stream: cut into messages at the magic word 0xAFFEC0C2,
// the latest scan of every mounted sensor kept as points with colours, and
// the latest object list. Live bytes come from the GUI thread, backtrace
// bytes from the backtrace thread; the lock guards only the published tables
// (the stream state and buffers are used by one caller at a time).

#include "kyrefcountingobjbase.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtCore/QVector>

struct LuxScanPoint
{
    quint8 layerEcho = 0;
    quint8 flags = 0;
    qint16 horizontalAngle = 0; // ticks
    quint16 radialDistance = 0; // cm
    quint16 echoPulseWidth = 0;
};

struct LuxScan
{
    quint16 scanNumber = 0;
    quint16 scannerStatus = 0;
    quint16 syncPhaseOffset = 0;
    quint64 scanStartTime = 0;
    quint64 scanEndTime = 0;
    quint16 angleTicksPerRotation = 0;
    qint16 startAngle = 0;
    qint16 endAngle = 0;
    quint16 scanPoints = 0;
    qint16 mountingYaw = 0;
    qint16 mountingPitch = 0;
    qint16 mountingRoll = 0;
    qint16 mountingX = 0; // cm
    qint16 mountingY = 0;
    qint16 mountingZ = 0;
    quint16 flags = 0;
    QList<LuxScanPoint> points;
    float offset[3] = {0, 0, 0}; // x, z, y × factor (view order)
    // When the entry was last replaced: the parser's count of scans
    // decoded at that moment.
    quint64 updated = 0;
    QVector<float> positions;
    QVector<float> colours;
};

struct LuxObject
{
    quint16 id = 0;
    quint16 age = 0;
    quint16 predictionAge = 0;
    quint16 relativeTimestamp = 0;
    QPointF referencePoint;      // cm
    QPointF referencePointSigma;
    QPointF closestPoint;        // cm
    QPointF boundingBoxCenter;   // × factor
    quint16 boundingBoxWidth = 0;
    quint16 boundingBoxLength = 0;
    QPointF objectBoxCenter;     // × factor
    QSizeF objectBoxSize;        // × factor
    qint16 objectBoxOrientation = 0;
    QPointF absoluteVelocity;    // cm/s
    QSizeF absoluteVelocitySigma;
    QPointF relativeVelocity;    // cm/s
    quint16 classification = 0;
    quint16 classificationAge = 0;
    quint16 classificationCertainty = 0;
    quint16 contourPointsCount = 0;
    QList<QPointF> contourPoints; // × factor
};

class KyIBEOParser : public KyRefCountingObjBase
{
public:
    static constexpr quint32 LUX_MAGIC = 0xAFFEC0C2;
    static constexpr int LUX_HEADER_SIZE = 24;
    // A data size above this is a broken header (a LUX message is a few
    // kilobytes): the stream resyncs at the next magic word.
    static constexpr quint32 LUX_MAX_DATA_SIZE = 1024 * 1024;
    // The reverse collection ends once it holds this many bytes, whatever
    // it decoded: room for two messages of the largest size. A log without
    // object data (or without scans) would otherwise be taken back to its
    // start, and all of it re-read at every step.
    static constexpr int LUX_MAX_BACKTRACE_BYTES = 2 * (int(LUX_MAX_DATA_SIZE) + LUX_HEADER_SIZE);
    // Scanners kept, one latest scan each: the mounting position is read
    // from the stream unchecked, so a damaged one would add an entry per
    // message. A further position replaces the scan updated longest ago.
    static constexpr int LUX_MAX_SCANNERS = 16;

    KyIBEOParser();

    void processStreamData(const QByteArray& bytes);
    // 0 while more older data is wanted, 2 once a scan and an object list
    // were decoded in one call, or once LUX_MAX_BACKTRACE_BYTES are held.
    int processBacktraceData(const QByteArray& bytes);
    void reset();
    void getPlotData(QVector<float>& positions, QVector<float>& colours, QList<LuxObject>& objects);

    double scaleFactor() const { return m_factor; }
    int streamState() const { return m_state; }
    int bufferedBytes() const { return m_stream.size(); }
    int scanCount();
    int objectCount();

protected:
    ~KyIBEOParser() override;

private:
    enum StepResult { Wait, Continue };
    // One stream step; decoded is set to the type of a message decoded by it.
    StepResult step(bool backtrace, bool& decodedScan, bool& decodedObjects);
    bool decodeMessage(const QByteArray& message);
    bool decodeScan(const QByteArray& message);
    bool decodeObjects(const QByteArray& message);
    void computePoints(LuxScan& scan) const;

    QMutex m_lock;
    int m_state = 0;
    quint32 m_dataSize = 0;
    QByteArray m_stream;
    QByteArray m_backtrace;
    QMap<quint64, LuxScan> m_scans;
    quint64 m_scansDecoded = 0;
    quint64 m_objectTimestamp = 0;
    quint16 m_objectCount = 0;
    QMap<quint16, LuxObject> m_objects;
    double m_factor = 0.005;
};

#endif // KYIBEOPARSER_H
