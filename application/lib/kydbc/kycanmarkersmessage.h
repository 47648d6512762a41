#ifndef KYCANMARKERSMESSAGE_H
#define KYCANMARKERSMESSAGE_H

#include "kydbc_global.h"
#include "kydbcmessage.h"

#include "kycanframedata.h"

#include <QtCore/QPointer>

class KyMarkerDescriptor;
class KyProject;

// The built-in message "MarkerInfo" (identifier 0xC1000064, filed under the
// marker frame identifier 0xC1000100): decodes the marker frames a CAN
// source records when the project sets a marker. The payload is the marker
// id in UTF-8 (at most 8 bytes); the decoded text is the marker's text in
// the attached project's marker list, or the id itself.
class KYDBC_EXPORT KyCANMarkersMessage : public KyDBCMessage
{
    Q_OBJECT
public:
    static constexpr quint32 MessageId = 0xC1000064u;
    static constexpr quint32 MarkerFrameId = 0xC1000100u;

    explicit KyCANMarkersMessage(KyCANDBC* dbc);

    // The marker frame of a marker: its id's first 8 UTF-8 bytes, zero
    // padded (a longer id is cut, with a warning). The caller owns it.
    static KyReference<KyCANFrameData> createMarkerFrame(KyMarkerDescriptor* marker, qint64 timeInUs);

    // Marker frames other than 8 bytes long are ignored.
    void parse(quint64 sourceId, KyDBCSignalValueList& values, KySAEData* frame) override;
    bool parse(KyDBCSignalValueList& values, KySAEData* frame) override;
    void parseBacktrace(quint64 sourceId, KyDBCSignalValueList& values, int depthIndex,
                        KyReference<KySAEData> frame) override;
    // Keeps the project (guarded: cleared when the project is destroyed).
    void attachProject(KyProject* project) override;
    KyProject* getProject() const;

protected:
    ~KyCANMarkersMessage() override;

private:
    // The value and text of a frame; false for a payload other than 8 bytes.
    bool parseFrame(KySAEData* frame, quint64& raw, QString& text) const;

    QPointer<QObject> m_project; // the KyProject; null once it is destroyed
};

#endif // KYCANMARKERSMESSAGE_H
