// RS-Cube datagram reassembly and decoding.
#include "kyrscubeprotoparser.h"

#include "Proto_msg.Percept.pb.h"

#include <QtCore/QtEndian>

#include <cmath>

namespace pm = robosense::perception::Proto_msg;

// Both arrays take three floats per point, so the 180000 reserved floats are room for 60000
// points.
KyRSCubeProtoParser::KyRSCubeProtoParser() : KyLiDARHDLParser(1500)
{
    m_cloudPositions.reserve(RSCUBE_POINT_FLOATS);
    m_cloudColours.reserve(RSCUBE_POINT_FLOATS);
}

KyRSCubeProtoParser::~KyRSCubeProtoParser() = default;

void KyRSCubeProtoParser::processData(const QByteArray& datagram)
{
    datagramStep(datagram, false);
}

// Starts from empty tables and cleared completion flags, so processBacktraceData() cannot finish
// on results left from an earlier pass.
void KyRSCubeProtoParser::startBacktrace()
{
    KyLiDARHDLParser::startBacktrace();
    // A live frame half joined would take fragments of older data.
    clearFrame();
    m_seenObjects.clear();
    m_seenAttention.clear();
    m_objects.clear();
    m_attentionObjects.clear();
    m_cloudCompletedInBacktrace = false;
    m_objectFrameCompleted = false;
}

// Stops after 2000 datagrams, at the first one that datagramStep() rejects, or as soon as both a
// whole cloud and a whole object frame have been met. Attention objects are not waited for.
KyPresenter::BacktraceResult KyRSCubeProtoParser::processBacktraceData(const QByteArray& datagram, int index)
{
    if (index >= 2000)
        return KyPresenter::BacktraceFinished;
    if (!datagramStep(datagram, true))
        return KyPresenter::BacktraceFinished;
    if (m_cloudCompletedInBacktrace && m_objectFrameCompleted)
        return KyPresenter::BacktraceFinished;
    return KyPresenter::BacktraceContinue;
}

void KyRSCubeProtoParser::clearFrame()
{
    m_frameId = 0;
    m_totalLength = 0;
    m_receivedLength = 0;
    m_frameBuffer.clear();
}

// One step for both directions of travel. Live fragments arrive in order and are appended; a
// backtrace goes back in time, so its fragments are prepended. The result is false for a datagram
// shorter than the header or an object that does not parse, and this ends a backtrace.
bool KyRSCubeProtoParser::datagramStep(const QByteArray& datagram, bool backtrace)
{
    if (datagram.size() < RSCUBE_HEADER_SIZE) {
        qCWarning(kyLidar) << "Invalid RS-Cube packet size, must have a header of at least" << RSCUBE_HEADER_SIZE
                           << "bytes, but got only" << datagram.size();
        return false;
    }
    // The header fields are little-endian at fixed offsets. The last one read ends at byte 28,
    // inside the 40 bytes checked above.
    const char* h = datagram.constData();
    const quint16 type = qFromLittleEndian<quint16>(h + 10);
    const quint32 frameId = qFromLittleEndian<quint32>(h + 16);
    const quint32 total = qFromLittleEndian<quint32>(h + 20);
    const quint32 fragment = qFromLittleEndian<quint32>(h + 24);
    const QByteArray payload = datagram.mid(RSCUBE_HEADER_SIZE);
    // Reassembly counts the payload bytes that arrived, not the header's
    // fragment length, and never joins past the announced total: a header
    // that lies cannot grow the buffer.
    const quint32 got = quint32(payload.size());
    // Frame id 0 marks "no frame being joined", which is why a fragmented frame that announces id
    // 0 is never started below.
    const bool inFrame = m_frameId != 0 && m_frameId == frameId;

    if (type == PointCloud) {
        if (inFrame) {
            if (backtrace)
                m_frameBuffer.prepend(payload);
            else
                m_frameBuffer.append(payload);
            // With a total of 3000 and payloads of 1400, 1400 and 200 bytes, the count goes 1400,
            // 2800, 3000, and the third datagram completes the cloud.
            m_receivedLength += got;
            if (m_receivedLength < m_totalLength)
                return true;
            QByteArray joined = m_frameBuffer;
            // Surplus bytes sit where the last fragment was added: at the front in a backtrace, at
            // the end when live. So the cut keeps the right or the left part respectively.
            if (quint32(joined.size()) > m_totalLength)
                joined = backtrace ? joined.right(int(m_totalLength)) : joined.left(int(m_totalLength));
            // The frame is cleared only after its total has been used for the cut. joined is its
            // own QByteArray value, so clearing the buffer does not empty it.
            clearFrame();
            if (backtrace)
                m_cloudCompletedInBacktrace = true;
            decodePointCloud(joined);
            return true;
        }
        // A total that differs from the fragment length means more datagrams follow, so this one
        // opens a new frame and whatever was being joined is given up. An over-long total or id 0
        // is ignored, yet returns true so that a backtrace goes on.
        if (total != fragment) {
            clearFrame();
            if (total > RSCUBE_MAX_FRAME || frameId == 0)
                return true;
            m_frameId = frameId;
            m_totalLength = total;
            m_receivedLength = got;
            m_frameBuffer = payload;
            return true;
        }
        clearFrame();
        if (backtrace)
            m_cloudCompletedInBacktrace = true;
        decodePointCloud(payload);
        return true;
    }

    // For the other types each datagram is decoded by itself and its bytes are never joined. The
    // frame state only counts lengths, to notice when a whole frame has gone by and
    // frameComplete() may prune the table.
    if (inFrame) {
        m_receivedLength += got;
        if (m_receivedLength >= m_totalLength) {
            frameComplete(type);
            clearFrame();
        }
    } else if (total != fragment) {
        clearFrame();
        if (total <= RSCUBE_MAX_FRAME && frameId != 0) {
            m_frameId = frameId;
            m_totalLength = total;
            m_receivedLength = got;
        }
    } else {
        clearFrame();
    }
    return decode(type, payload);
}

// Only an object that fails to parse gives false. Free space is parsed just to log a failure, its
// content is dropped, and unknown types are accepted silently.
bool KyRSCubeProtoParser::decode(quint16 type, const QByteArray& payload)
{
    switch (type) {
    case Object:
        return decodeObject(payload, false);
    case AttentionObject:
        return decodeObject(payload, true);
    case FreeSpace: {
        pm::FreeSpaces fs;
        if (!fs.ParseFromArray(payload.constData(), payload.size()))
            qCDebug(kyLidar) << "FREE SPACE Fail parse";
        return true;
    }
    case PointCloud:
        decodePointCloud(payload);
        return true;
    default:
        return true;
    }
}

bool KyRSCubeProtoParser::decodeObject(const QByteArray& payload, bool attention)
{
    pm::Object obj;
    if (!obj.ParseFromArray(payload.constData(), payload.size())) {
        qCDebug(kyLidar) << (attention ? "ATT Fail parse" : "Fail parse") << payload.size();
        return false;
    }
    const pm::CoreInfos& core = obj.core_infos();
    // Id -1 is accepted but not stored, so it neither enters a table nor counts as seen.
    if (core.tracker_id() == -1)
        return true;
    RSCubeObjectInfo info;
    info.tracker_id = core.tracker_id();
    info.priority_id = core.priority_id();
    info.object_type = core.type();
    info.existence_confidence = core.existence_confidence();
    // Mirrors the x axis, in line with decodePointCloud(), which also negates x. A point without
    // exactly three components becomes all zeros, so data(0) to data(2) are never read out of
    // range.
    const auto take = [](const pm::Point3f& p, float& x, float& y, float& z) {
        if (p.data_size() == 3) {
            x = -p.data(0);
            y = p.data(1);
            z = p.data(2);
        } else {
            x = y = z = 0.0f;
        }
    };
    take(core.center(), info.center_x, info.center_y, info.center_z);
    take(core.size(), info.size_x, info.size_y, info.size_z);
    take(core.direction(), info.direction_x, info.direction_y, info.direction_z);
    // The angle of the direction as received, before the sign change.
    info.direction_angle = std::atan2(double(info.direction_y), double(-info.direction_x));
    if (attention) {
        m_seenAttention.insert(info.tracker_id);
        m_attentionObjects.insert(info.tracker_id, info);
    } else {
        m_seenObjects.insert(info.tracker_id);
        m_objects.insert(info.tracker_id, info);
    }
    return true;
}

// Drops table entries whose id has not been decoded since the previous completion, then empties
// the seen set for the next round. If ids 1 and 2 are in the table and only 2 was seen, 1 goes.
// Types without a table return early.
void KyRSCubeProtoParser::frameComplete(quint16 type)
{
    QMap<qint32, RSCubeObjectInfo>* table = nullptr;
    QSet<qint32>* seen = nullptr;
    if (type == Object) {
        table = &m_objects;
        seen = &m_seenObjects;
        m_objectFrameCompleted = true;
    } else if (type == AttentionObject) {
        table = &m_attentionObjects;
        seen = &m_seenAttention;
    } else {
        return;
    }
    for (auto it = table->begin(); it != table->end();) {
        // erase() returns the following iterator, so the loop advances itself only when the entry
        // is kept.
        if (!seen->contains(it.key()))
            it = table->erase(it);
        else
            ++it;
    }
    seen->clear();
}

// Reads 16-byte records of four little-endian floats: x, y, z and intensity. The division drops an
// incomplete tail, so 50 bytes give 3 records. Points past the array limit are ignored, and a
// payload without a full record publishes empty arrays.
void KyRSCubeProtoParser::decodePointCloud(const QByteArray& payload)
{
    m_cloudPositions.resize(0);
    m_cloudColours.resize(0);
    const char* p = payload.constData();
    const int records = payload.size() / 16;
    for (int i = 0; i < records && m_cloudPositions.size() < RSCUBE_POINT_FLOATS; ++i) {
        const float x = qFromLittleEndian<float>(p + 16 * i);
        const float y = qFromLittleEndian<float>(p + 16 * i + 4);
        const float z = qFromLittleEndian<float>(p + 16 * i + 8);
        const float intensity = qFromLittleEndian<float>(p + 16 * i + 12);
        float r, g, b;
        calculateIntensity(intensity, r, g, b);
        // Changes to the view's axes: x is mirrored and y and z trade places, so (1, 2, 3) becomes
        // (-1, 3, 2).
        m_cloudPositions << -x << z << y;
        m_cloudColours << r << g << b;
    }
    publishArrays(m_cloudPositions, m_cloudColours);
}
