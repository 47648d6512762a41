#ifndef KYCANTRANSPORTFRAMEDATA_H
#define KYCANTRANSPORTFRAMEDATA_H

#include "kycan_global.h"
#include "kysaedata.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

// Common part of the records of the sources that read CAN frames as a
// transport layer (J1939, ISO-TP): identifier, flags, bytes, device time and
// annotation; comparison, script array and the trace columns. The data
// column is the subclass's header lines, then the bytes (16 a line, "..."
// after ten full lines when another full line would follow) or "Error frame",
// then the annotation.
//
// Trace texts are computed on first request and cached. Fields are set by the
// producer (GUI thread, or the metadata thread) before the record is shared.
class KYCAN_EXPORT KyCANTransportFrameData : public KySAEData
{
public:
    static constexpr quint32 FlagExtendedId = 0x4;
    static constexpr quint32 FlagErrorFrame = 0x20;
    static constexpr quint32 FlagTransmitAck = 0x40;
    static constexpr quint32 FlagSoftwareOverrun = 0x400;

    QByteArray toByteArray() override { return m_data; }
    // Same kind, times, identifier, flags and data (annotation and the
    // subclass's decoded fields are not compared).
    bool equals(KyData* other) override;
    // [time, device time, flags, id, [data bytes]].
    QScriptValue toScriptValue(QScriptEngine* engine) override;

    quint32 getId() const override { return m_id; }
    quint32 getFlags() const override { return m_flags; }
    QString getFlagsFormat() override;
    // Device time as "hh:mm:ss.mmm".
    QString getTimeFormat() override;
    QString getApplicationTimeFormat(KySource* source) override;
    QString getIDFormat() override;
    QString getDLCFormat() override;
    QString getDataFormat(int line) override;
    // firstDataLine: index of the first line of bytes, -1 for an error frame.
    int getNumberOfLinesToRender(int& firstDataLine) override;
    int getDataFormatMaxLength() override;
    // Replaces the bytes; rendered texts are not rebuilt.
    void setSAEData(const QByteArray& bytes) override { m_data = bytes; }

    const QByteArray& data() const { return m_data; }
    int size() const { return m_data.size(); }
    qint64 getDeviceTimeStampInUs() const { return m_deviceTimeStamp; }
    const QString& getAnnotation() const { return m_annotation; }
    void setAnnotation(const QString& annotation) { m_annotation = annotation; }
    void setFlag(quint32 bits) { m_flags |= bits; }

protected:
    KyCANTransportFrameData(quint32 id, const QByteArray& data, quint32 flags, qint64 deviceTimeStampInUs,
                            qint64 timeStampInUs, const QString& annotation);
    ~KyCANTransportFrameData() override;

    // Byte i of data; 0 beyond its end.
    static quint8 byteAt(const QByteArray& data, int i)
    {
        return i >= 0 && i < data.size() ? quint8(data.at(i)) : 0;
    }
    void clearFlag(quint32 bits) { m_flags &= ~bits; }
    // Adds the lines above the bytes through addLine (none is allowed);
    // called once, on the first request of the data column.
    virtual void renderHeader() = 0;
    void addLine(const QString& line);

private:
    void render();

    quint32 m_id;
    QByteArray m_data;
    quint32 m_flags;
    qint64 m_deviceTimeStamp;
    QString m_annotation;

    QString m_flagsText;
    QString m_timeText;
    QString m_idText;
    QString m_dlcText;
    QString m_applicationTimeText;
    bool m_rendered = false;
    QStringList m_lines;
    int m_firstDataLine = -1;
    int m_maxLength = 0;
};

#endif // KYCANTRANSPORTFRAMEDATA_H
