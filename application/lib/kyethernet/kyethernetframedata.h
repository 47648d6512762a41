#ifndef KYETHERNETFRAMEDATA_H
#define KYETHERNETFRAMEDATA_H

// One captured Ethernet frame. Made on a capture worker, then shared by
// counted reference and never changed, except the decoded information and
// trace texts, which are filled on first use by the thread that renders the
// frame (the GUI thread). Other threads that need decoded information
// decode the bytes themselves.

#include "kydata.h"
#include "kyethernet_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class KyDataRowRenderer;
class KyProtocolInfo;
class KySource;
class QDataStream;

// Log records, in the byte order of the streams (big-endian):
//
// index record (44 bytes, on the log data file):
//    0  qint64 time - base time given to save
//    8  qint64 hardware time
//   16  qint32 number of captured bytes
//   20  qint32 packet length on the wire
//   24  qint64 position of the data record in the data stream
//   32  three qint32, 0
//
// data record (in the ".data" side stream): qint32 number of captured
// bytes, then the bytes.
class KYETHERNET_EXPORT KyEthernetFrameData : public KyData
{
public:
    // data starts with the destination address; packetLength is the length
    // on the wire (above data.size() for a truncated capture). Times in us:
    // hardwareTime from the capture device, time on the project clock.
    KyEthernetFrameData(const QByteArray& data, int packetLength, qint64 hardwareTime, qint64 time);
    // Copies every member; the decoded information is shared.
    KyEthernetFrameData(const KyEthernetFrameData& other);
    KyEthernetFrameData& operator=(const KyEthernetFrameData& other);

    static int getEntitySizeInBytes() { return 44; }
    static int getSeekCacheSize() { return 2000; }

    // Writes the index record to indexStream and the data record to
    // dataStream; the time is stored as time - baseTime. Stream failures
    // show in the streams' status.
    void save(QDataStream& indexStream, QDataStream& dataStream, qint64 baseTime);
    // Reads one frame; the stored time is returned unchanged. Null (with a
    // warning) when the data record cannot be reached, its length differs
    // from the index record's, or it ends before its announced length.
    static KyEthernetFrameData* read(QDataStream& indexStream, QDataStream& dataStream);

    quint64 getTypeID() const override;
    QByteArray toByteArray() override;
    bool equals(KyData* other) override;
    // [time, hardware time, packet length, <unset>, array of the bytes].
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    // A new KyEthernetQFrameData; the caller owns it.
    QObject* createQData() override;
    KyDataRowRenderer* getDataRowRenderer() override;

    const QByteArray& data() const { return m_data; }
    int getPacketLength() const { return m_packetLength; }
    qint64 getHardwareTime() const { return m_hardwareTime; }
    // A frame made from a null byte array (the dispatch thread's stop marker).
    bool isNull() const { return m_data.isNull(); }
    // Null until the frame was first decoded for display.
    KyProtocolInfo* getProtocolInfo() const { return m_info.get(); }

    // Trace texts, cached on first use (GUI thread).
    QString getTimeFormat();
    QString getApplicationTimeFormat(KySource* source);
    QString getIDFormat();
    QString getDLCFormat();
    QString getFlagsFormat();
    int getNumberOfLinesToRender();
    // line must be below getNumberOfLinesToRender().
    QString getDataFormat(int line);
    int getDataFormatMaxLength();

protected:
    ~KyEthernetFrameData() override;

private:
    // Decodes once and keeps the information and its text lines.
    void renderInfo();
    void appendDataLine(const QString& line);

    QByteArray m_data;
    int m_packetLength;
    qint64 m_hardwareTime;
    std::shared_ptr<KyProtocolInfo> m_info;
    QString m_flagsText; // stays empty
    QString m_timeText;
    QString m_idText;
    QString m_dlcText;
    QString m_applicationTimeText;
    QStringList m_lines;
    int m_maxLineLength = 0;
};

#endif // KYETHERNETFRAMEDATA_H
