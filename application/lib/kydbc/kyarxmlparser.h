#ifndef KYARXMLPARSER_H
#define KYARXMLPARSER_H

#include "kyarxmldocument.h"
#include "kycandbc.h"
#include "kydbc_global.h"
#include "kydbcproperty.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtXml/QDomElement>

class KyARXMLComponent;

// Reads an AUTOSAR XML file (schema release 4) into a new KyARXMLDocument of
// its component, then resolves its references into one network database per
// CAN cluster. A subset reader: every problem is one log line through
// newLogMessage ("(Autosar XML) ...") and drops only the element concerned.
// One parser serves one load, in the loading thread.
class KYDBC_EXPORT KyARXMLParser : public KyObject
{
    Q_OBJECT
public:
    explicit KyARXMLParser(KyARXMLComponent* component);

    // "Autosar XML".
    const QString getObjectText() override;

    // Reads path, else fallbackPath, and installs the new document in the
    // component; a file that cannot be read leaves the component's document.
    void load(const QString& path, const QString& fallbackPath);

    void logMessage(const QString& message);

signals:
    void newLogMessage(QString message);

protected:
    ~KyARXMLParser() override;

private:
    // Direct children in the AUTOSAR namespace.
    static QDomElement getElement(const QString& ns, const QString& name, const QDomElement& element);
    static QString getElementString(const QString& ns, const QString& name, const QDomElement& element);
    static QString getElementAttrString(const QString& ns, const QString& name, const QString& attribute,
                                        const QDomElement& element);
    static QString getElementStringAt(const QString& ns, const QString& name, const QDomElement& element, int index);
    static QVector<QDomElement> getElements(const QDomElement& element, const QString& ns, const QString& name);

    // The AR-PACKAGE children of packages and every package below them.
    void parsePackages(const QDomElement& packages);
    // A new package of element added to parentPackage (or the document);
    // null, with a report, when it has no short name.
    KyReference<KyARXMLPackage> makePackage(const QDomElement& element, KyARXMLPackage* parentPackage);
    // The ELEMENTS of a package's element.
    void parsePackageElements(const QDomElement& element, const KyReference<KyARXMLPackage>& package);
    void parseCAN_CLUSTER(QDomElement element);
    void parseCAN_CLUSTER_VARIANT(QDomElement element, KyARXMLCluster* cluster);
    void parsePHYSICAL_CHANNELS(QDomElement element, KyARXMLCluster* cluster);
    void parseFRAME_TRIGGERINGS(QDomElement element, KyARXMLCluster* cluster);
    void parseCAN_FRAME_TRIGGERING(QDomElement element, KyARXMLCluster* cluster);
    void parseCAN_FRAME(QDomElement element);
    void parseCOMPU_METHOD(QDomElement element);
    void parseECU_INSTANCE(QDomElement element, KyARXMLPackage* package);
    void parseI_SIGNAL(QDomElement element);
    void parseI_SIGNAL_GROUP(QDomElement element);
    void parseI_SIGNAL_I_PDU(QDomElement element);
    void parseI_SIGNAL_TO_PDU_MAPPING(KyARXMLPdu* pdu, QDomElement element);
    void parseSW_BASE_TYPE(QDomElement element);
    // Check-only elements: a missing SHORT-NAME is reported with message.
    void checkShortName(const QDomElement& element, const char* message);

    void resolveReferences();
    void buildSignal(KyCANDBC* dbc, KyDBCMessage* message, KyARXMLPduFrameMapping* frameMapping,
                     KyARXMLPduMapping* pduMapping, KyARXMLSignal* isignal);

    bool setObjectAttribute(KyDBCObject* object, KyDBCProperty::Type type, const QString& name, const QString& value);
    bool setObjectAttribute(KyDBCObject* object, KyDBCProperty::Type type, const QString& name, int value);

    KyARXMLComponent* m_component; // not counted
    KyReference<KyARXMLDocument> m_document;
    KyReference<KyARXMLPackage> m_currentPackage;
    KyReference<KyCANDBC> m_workingDBC;
    // The database whose counter numbers new attributes (the cluster's
    // while it is built).
    KyCANDBC* m_attributeDBC = nullptr;
};

#endif // KYARXMLPARSER_H
