#ifndef KYRSCUBEPROTOPARSER_H
#define KYRSCUBEPROTOPARSER_H

// RS-Cube perception datagrams: frames cut into fragments that carry a point
// cloud (raw float records), one perceived or attention object (protocol
// buffers) or free space. The datagram step runs on the GUI thread live and
// on the backtrace thread during a backtrace; only publishing the point
// arrays takes the parser's lock, the object tables take none.

#include "kylidarhdlparser.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QSet>

struct RSCubeObjectInfo
{
    qint32 tracker_id = 0;
    qint32 priority_id = 0;
    qint32 object_type = 0;
    float existence_confidence = 0;
    float center_x = 0, center_y = 0, center_z = 0;
    float size_x = 0, size_y = 0, size_z = 0;
    float direction_x = 0, direction_y = 0, direction_z = 0;
    double direction_angle = 0; // radians
};

class KyRSCubeProtoParser : public KyLiDARHDLParser
{
public:
    static constexpr int RSCUBE_HEADER_SIZE = 40;
    // Points kept of one cloud: 1500 columns × 120 floats.
    static constexpr int RSCUBE_POINT_FLOATS = 180000;
    // A frame announcing more payload than this is not joined: its header is
    // taken as broken (a real cloud of 60000 records is under 1 MiB).
    static constexpr quint32 RSCUBE_MAX_FRAME = 1024 * 1024;

    enum MessageType : quint16 { Object = 0, AttentionObject = 2, FreeSpace = 4, PointCloud = 16 };

    KyRSCubeProtoParser();

    void processData(const QByteArray& datagram) override;
    // Also drops a frame being joined, and empties both object tables.
    void startBacktrace() override;
    KyPresenter::BacktraceResult processBacktraceData(const QByteArray& datagram, int index) override;

    const QMap<qint32, RSCubeObjectInfo>& objects() const { return m_objects; }
    const QMap<qint32, RSCubeObjectInfo>& attentionObjects() const { return m_attentionObjects; }
    // Bytes held of the frame being joined (0 when none).
    int pendingFrameBytes() const { return m_frameBuffer.size(); }

protected:
    ~KyRSCubeProtoParser() override;

private:
    bool datagramStep(const QByteArray& datagram, bool backtrace);
    bool decode(quint16 type, const QByteArray& payload);
    bool decodeObject(const QByteArray& payload, bool attention);
    void frameComplete(quint16 type);
    void decodePointCloud(const QByteArray& payload);
    void clearFrame();

    quint32 m_frameId = 0;
    quint32 m_totalLength = 0;
    quint32 m_receivedLength = 0;
    QByteArray m_frameBuffer;
    QVector<float> m_cloudPositions;
    QVector<float> m_cloudColours;
    QSet<qint32> m_seenObjects;
    QSet<qint32> m_seenAttention;
    QMap<qint32, RSCubeObjectInfo> m_objects;
    QMap<qint32, RSCubeObjectInfo> m_attentionObjects;
    bool m_cloudCompletedInBacktrace = false;
    bool m_objectFrameCompleted = false;
};

#endif // KYRSCUBEPROTOPARSER_H
