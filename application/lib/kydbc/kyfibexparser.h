#ifndef KYFIBEXPARSER_H
#define KYFIBEXPARSER_H

#include "kydbc_global.h"
#include "kydbcmessage.h"
#include "kydbcparser.h"
#include "kydbcproperty.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtXml/QDomElement>

class KyDBCNetworkNode;
class KyFibexDBCComponent;

// Reads an ASAM FIBEX file into a network database: each frame triggered on
// a CAN or FlexRay channel becomes one message, the signal instances of the
// frame and of the PDUs placed in it its signals. FlexRay messages are keyed
// by slot (bits 0-15), cycle repetition (16-23) and base cycle (24-31), and
// a FlexRay file gives the database the FlexRay translator.
//
// Elements are matched by namespace URI and local name; an element "inside"
// another is its first (or every) descendant of that name in document order.
// One parser serves one load, in the loading thread.
class KYDBC_EXPORT KyFibexParser : public KyDBCParser
{
    Q_OBJECT
public:
    KyFibexParser(KyReference<KyCANDBC> dbc, KyFibexDBCComponent* component);

    // "Fibex".
    const QString getObjectText() override;
    void load(const QString& path, const QString& fallbackPath) override;

    // The text of the first descendant of element with that name: the data
    // of its first child node when that is text, else empty.
    static QString getElementString(const QString& ns, const QString& tag, const QDomElement& element);

    bool setObjectAttribute(KyDBCObject* object, KyDBCProperty::Type type, const QString& name, const QString& value);
    bool setObjectAttribute(KyDBCObject* object, KyDBCProperty::Type type, const QString& name, int value);

    struct ClusterDescriptor
    {
        QString protocol;
        QString protocolVersion;
        int cycle = 0;                // communication cycle, µs
        int payloadLengthStatic = 0;
        // BIT-COUNTING-POLICY "MONOTONE": a big-endian BIT-POSITION names
        // the most significant bit counted from the top of byte 0.
        bool monotoneBitCounting = false;
    };
    struct SignalDescriptor
    {
        QString name;
        QString codingRef;
    };
    struct CodingDescriptor
    {
        QString baseDataType;
        int bitLength = 0;
        QString unitRef;
        double physicalUpperLimit = 0;
        double physicalLowerLimit = 0;
        bool notValid = false;
        uint notValidUpperLimit = 0;
        uint notValidLowerLimit = 0;
        int decimalCount = 2;
        double offset = 0;
        double factor = 1;
        double denominator = 1;
    };
    struct UnitDescriptor
    {
        QString shortName;
        QString displayName;
    };
    struct SignalInstance
    {
        QString id;
        uint bitPosition = 0;
        bool highLowByteOrder = false;
        QString signalRef;
        QString pduInstanceId;
    };
    struct PduDescriptor
    {
        QList<SignalInstance> signalInstances;
    };

protected:
    ~KyFibexParser() override;

private:
    void parseProjectTAG(const QDomElement& element);
    void parseClustersTAG(const QDomElement& element);
    void parseChannelsTAG(const QDomElement& element);
    void parseCANChannelsTAG(const QDomElement& element, const ClusterDescriptor& cluster);
    void parseFlexRayChannelsTAG(const ClusterDescriptor& cluster, const QDomElement& element);
    void parseEcusTAG(const QDomElement& element);
    void parseEcuConnectorTAG(KyDBCNetworkNode* node, const QDomElement& element);
    void parseSignalsTAG(const QDomElement& element);
    void parseCodingsTAG(const QDomElement& element);
    void parseCodingCompuMethodTAG(CodingDescriptor& coding, const QDomElement& element);
    void parseUnitsTAG(const QDomElement& element);
    void parsePdusTAG(const QDomElement& element);
    void parseFramesTAG(const QDomElement& element);
    void parseSignalInstances(QList<SignalInstance>& instances, const QDomElement& element);

    KyFibexDBCComponent* m_component; // not counted
    QString m_protocol;
    QHash<QString, ClusterDescriptor> m_clusterMap;                 // by channel ID
    QHash<QString, KyReference<KyDBCMessage>> m_frameMap;           // by frame ID
    QHash<QString, KyReference<KyDBCMessage>> m_frameTriggeringMap; // by frame-triggering ID
    // The cluster of each message's triggering (bit counting of its signals).
    QHash<KyDBCMessage*, ClusterDescriptor> m_messageCluster;
    QHash<QString, SignalDescriptor> m_signalMap;
    QHash<QString, CodingDescriptor> m_codingMap;
    QHash<QString, UnitDescriptor> m_unitMap;
    QHash<QString, PduDescriptor> m_pduMap;
};

#endif // KYFIBEXPARSER_H
