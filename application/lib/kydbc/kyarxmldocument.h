#ifndef KYARXMLDOCUMENT_H
#define KYARXMLDOCUMENT_H

// The in-memory model of one AUTOSAR XML file: packages of frames, PDUs,
// I-signals, signal groups, computation methods and ECU instances, and the
// CAN clusters with their frame triggerings. References between objects are
// kept as the text paths of the file and resolved through the document's
// find operations (full name, case-sensitive).
//
// Every object lives by its reference count; parent pointers and resolved
// frame and signal pointers are plain, so the tree holds no counted cycle.
// GUI thread (or the thread that loads the file).

#include "kycandbc.h"
#include "kydbc_global.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <QtCore/QVector>

class KyARXMLComponent;
class KyARXMLCluster;
class KyARXMLCompuMethod;
class KyARXMLFrame;
class KyARXMLFrameTriggering;
class KyARXMLPackage;
class KyARXMLPdu;
class KyARXMLSignal;
class KyARXMLSignalGroup;

class KYDBC_EXPORT KyARXMLObject : public KyObject
{
    Q_OBJECT
    Q_PROPERTY(QString getShortName READ getShortName NOTIFY shortNameChanged)
public:
    explicit KyARXMLObject(KyARXMLObject* parent);

    // The short name.
    const QString getObjectText() override { return m_shortName; }

    KyARXMLObject* parentObject() const { return m_parent; }
    QUuid getUuid() const { return m_uuid; }
    QString getShortName() const { return m_shortName; }

public slots:
    void setUuid(const QUuid& uuid) { m_uuid = uuid; }
    // Emits shortNameChanged when the name changes.
    void setShortName(const QString& name);

signals:
    void shortNameChanged(QString name);

protected:
    ~KyARXMLObject() override;
    // Called when the short name changed, before shortNameChanged.
    virtual void onShortNameChanged() {}

private:
    KyARXMLObject* m_parent; // not counted
    QUuid m_uuid;
    QString m_shortName;
};

// One AUTOSAR SW-BASE-TYPE as the signals need it: its encoding ("2C",
// "IEEE754", ...) and size in bits.
struct KyARXMLBaseType
{
    QString encoding;
    uint size = 0;
};

class KYDBC_EXPORT KyARXMLDocument : public KyARXMLObject
{
    Q_OBJECT
public:
    explicit KyARXMLDocument(KyARXMLComponent* component);

    KyARXMLComponent* getComponent() const { return m_component; }

    void addPackage(KyReference<KyARXMLPackage> package);
    QList<KyReference<KyARXMLPackage>> getPackages() const { return m_packages; }
    void addFrame(KyReference<KyARXMLFrame> frame);
    KyReference<KyARXMLFrame> findFrame(const QString& path) const;
    void addCluster(KyReference<KyARXMLCluster> cluster);
    QList<KyReference<KyARXMLCluster>> getClusters() const { return m_clusters; }
    void addPdu(KyReference<KyARXMLPdu> pdu);
    QList<KyReference<KyARXMLPdu>> getPDUs() const { return m_pdus; }
    KyReference<KyARXMLPdu> findPDU(const QString& path) const;
    void addSignal(KyReference<KyARXMLSignal> signal);
    QList<KyReference<KyARXMLSignal>> getSignals() const { return m_signals; }
    KyReference<KyARXMLSignal> findSignal(const QString& path) const;
    void addSignalGroup(KyReference<KyARXMLSignalGroup> group);
    KyReference<KyARXMLSignalGroup> findSignalGroup(const QString& path) const;
    void addComputMethod(KyReference<KyARXMLCompuMethod> method);
    KyReference<KyARXMLCompuMethod> findCompuMethod(const QString& path) const;
    // SW-BASE-TYPEs by full path.
    void addBaseType(const QString& path, const KyARXMLBaseType& type) { m_baseTypes.insert(path, type); }
    bool findBaseType(const QString& path, KyARXMLBaseType& type) const;

    // Some writers give several elements of one package the same short
    // name. The n-th reference (from 0, in document order) to such a path
    // then takes the n-th element of that path, and the first one when
    // there are fewer; a path of one element always takes it.
    KyReference<KyARXMLSignal> findSignal(const QString& path, int occurrence) const;
    KyReference<KyARXMLCompuMethod> findCompuMethod(const QString& path, int occurrence) const;

    // Builds the path lookups; the first object of a path wins as the
    // lists would find it. Called once the document is complete; objects
    // added later are found by walking the lists.
    void buildIndex();

protected:
    ~KyARXMLDocument() override;

private:
    template <class T>
    KyReference<T> find(const QList<KyReference<T>>& list, const QHash<QString, T*>& index, const QString& path) const;

    KyARXMLComponent* m_component; // not counted
    QList<KyReference<KyARXMLPackage>> m_packages;
    QList<KyReference<KyARXMLFrame>> m_frames;
    QList<KyReference<KyARXMLCluster>> m_clusters;
    QList<KyReference<KyARXMLPdu>> m_pdus;
    QList<KyReference<KyARXMLSignal>> m_signals;
    QList<KyReference<KyARXMLSignalGroup>> m_signalGroups;
    QList<KyReference<KyARXMLCompuMethod>> m_compuMethods;
    QHash<QString, KyARXMLBaseType> m_baseTypes;
    bool m_indexed = false;
    QHash<QString, KyARXMLFrame*> m_frameIndex;
    QHash<QString, KyARXMLPdu*> m_pduIndex;
    QHash<QString, KyARXMLSignal*> m_signalIndex;
    QHash<QString, KyARXMLSignalGroup*> m_signalGroupIndex;
    QHash<QString, KyARXMLCompuMethod*> m_compuMethodIndex;
    // Further elements of a path, after the first, in document order.
    QHash<QString, QVector<KyARXMLSignal*>> m_signalRepeats;
    QHash<QString, QVector<KyARXMLCompuMethod*>> m_compuMethodRepeats;
};

class KYDBC_EXPORT KyARXMLPackage : public KyARXMLObject
{
    Q_OBJECT
public:
    KyARXMLPackage(KyARXMLDocument* document, KyARXMLPackage* parentPackage);

    KyARXMLPackage* parentPackage() const { return m_parentPackage; }
    // "/" + short name, below the enclosing package's path.
    QString path() const;
    void addPackage(KyReference<KyARXMLPackage> package) { m_packages.append(package); }
    QList<KyReference<KyARXMLPackage>> getPackages() const { return m_packages; }
    void addElement(KyReference<KyARXMLObject> element) { m_elements.append(element); }
    QList<KyReference<KyARXMLObject>> getElements() const { return m_elements; }

protected:
    ~KyARXMLPackage() override;

private:
    KyARXMLPackage* m_parentPackage; // not counted
    QList<KyReference<KyARXMLPackage>> m_packages;
    QList<KyReference<KyARXMLObject>> m_elements;
};

// An element of a package, named by its full path. A new object appends
// itself to its package's elements, which keep its first reference.
class KYDBC_EXPORT KyARXMLPackageObject : public KyARXMLObject
{
    Q_OBJECT
public:
    explicit KyARXMLPackageObject(KyARXMLPackage* package);

    KyARXMLPackage* package() const;
    // The package's path, "/" and the short name, as they were when the
    // short name was last set.
    QString getFullName() const { return m_fullName; }

protected:
    ~KyARXMLPackageObject() override;
    // The full name follows the object's own short name.
    void onShortNameChanged() override { updateFullName(); }

private:
    void updateFullName();

private:
    QString m_fullName;
};

class KYDBC_EXPORT KyARXMLCluster : public KyARXMLObject
{
    Q_OBJECT
public:
    explicit KyARXMLCluster(KyARXMLPackage* package);

    KyARXMLPackage* package() const;
    QString getType() const { return m_type; }
    void setType(const QString& type) { m_type = type; }
    void addFrameTriggering(KyReference<KyARXMLFrameTriggering> triggering) { m_triggerings.append(triggering); }
    QList<KyReference<KyARXMLFrameTriggering>> getFrameTriggerings() const { return m_triggerings; }
    void setDBC(KyReference<KyCANDBC> dbc) { m_dbc = dbc; }
    KyReference<KyCANDBC> getDBC() const { return m_dbc; }

protected:
    ~KyARXMLCluster() override;

private:
    QString m_type;
    QList<KyReference<KyARXMLFrameTriggering>> m_triggerings;
    KyReference<KyCANDBC> m_dbc;
};

class KYDBC_EXPORT KyARXMLFrameTriggering : public KyARXMLObject
{
    Q_OBJECT
public:
    explicit KyARXMLFrameTriggering(KyARXMLPackage* package);

    KyARXMLPackage* package() const;
    QString getType() const { return m_type; }
    void setType(const QString& type) { m_type = type; }
    QString getFrameRef() const { return m_frameRef; }
    void setFrameRef(const QString& ref) { m_frameRef = ref; }
    // The CAN identifier as the file gives it (no extended mark).
    unsigned int getID() const { return m_id; }
    void setID(unsigned int id) { m_id = id; }
    // CAN-ADDRESSING-MODE "EXTENDED".
    bool isExtended() const { return m_extended; }
    void setExtended(bool extended) { m_extended = extended; }
    KyARXMLFrame* getFrame() const { return m_frame; }
    void setFrame(KyARXMLFrame* frame) { m_frame = frame; }

protected:
    ~KyARXMLFrameTriggering() override;

private:
    QString m_type;
    QString m_frameRef;
    unsigned int m_id = 0;
    bool m_extended = false;
    KyARXMLFrame* m_frame = nullptr; // not counted
};

class KYDBC_EXPORT KyARXMLPduFrameMapping : public KyARXMLObject
{
    Q_OBJECT
public:
    explicit KyARXMLPduFrameMapping(KyARXMLObject* parent);

    QString getPDURef() const { return m_pduRef; }
    void setPDURef(const QString& ref) { m_pduRef = ref; }
    QString getPDUType() const { return m_pduType; }
    void setPDUType(const QString& type) { m_pduType = type; }
    QString getPackingByteOrder() const { return m_packingByteOrder; }
    void setPackingByteOrder(const QString& order) { m_packingByteOrder = order; }
    unsigned int getPosition() const { return m_position; }
    void setPosition(unsigned int position) { m_position = position; }

protected:
    ~KyARXMLPduFrameMapping() override;

private:
    QString m_pduRef;
    QString m_pduType;
    QString m_packingByteOrder;
    unsigned int m_position = 0;
};

class KYDBC_EXPORT KyARXMLFrame : public KyARXMLPackageObject
{
    Q_OBJECT
public:
    explicit KyARXMLFrame(KyARXMLPackage* package);

    QString getType() const { return m_type; }
    void setType(const QString& type) { m_type = type; }
    unsigned int getLength() const { return m_length; }
    void setLength(unsigned int length) { m_length = length; }
    void addMapping(KyReference<KyARXMLPduFrameMapping> mapping) { m_mappings.append(mapping); }
    const QList<KyReference<KyARXMLPduFrameMapping>>& getMappings() const { return m_mappings; }

protected:
    ~KyARXMLFrame() override;

private:
    QString m_type;
    unsigned int m_length = 0;
    QList<KyReference<KyARXMLPduFrameMapping>> m_mappings;
};

class KyARXMLPduMapping;

class KYDBC_EXPORT KyARXMLPdu : public KyARXMLPackageObject
{
    Q_OBJECT
public:
    explicit KyARXMLPdu(KyARXMLPackage* package);

    unsigned int getLength() const { return m_length; }
    void setLength(unsigned int length) { m_length = length; }
    void addMapping(KyReference<KyARXMLPduMapping> mapping);
    const QList<KyReference<KyARXMLPduMapping>>& getMappings() const { return m_mappings; }

protected:
    ~KyARXMLPdu() override;

private:
    unsigned int m_length = 0;
    QList<KyReference<KyARXMLPduMapping>> m_mappings;
};

// An I-signal's place in its PDU. Also an element of the PDU's package.
class KYDBC_EXPORT KyARXMLPduMapping : public KyARXMLPackageObject
{
    Q_OBJECT
public:
    // Appends itself to pdu's mappings.
    explicit KyARXMLPduMapping(KyARXMLPdu* pdu);

    QString getSignalRef() const { return m_signalRef; }
    void setSignalRef(const QString& ref) { m_signalRef = ref; }
    bool hasSignalRef() const { return !m_signalRef.isEmpty(); }
    QString getSignalGroupRef() const { return m_signalGroupRef; }
    void setSignalGroupRef(const QString& ref) { m_signalGroupRef = ref; }
    bool hasSignalGroupRef() const { return !m_signalGroupRef.isEmpty(); }
    // "MOST-SIGNIFICANT-BYTE-FIRST" (big-endian) or "-LAST".
    QString getPackingByteOrder() const { return m_packingByteOrder; }
    void setPackingByteOrder(const QString& order) { m_packingByteOrder = order; }
    QString getTransferProperty() const { return m_transferProperty; }
    void setTransferProperty(const QString& property) { m_transferProperty = property; }
    unsigned int getPosition() const { return m_position; }
    void setPosition(unsigned int position) { m_position = position; }
    KyARXMLSignal* getSignal() const { return m_signal; }
    void setSignal(KyARXMLSignal* signal) { m_signal = signal; }

protected:
    ~KyARXMLPduMapping() override;

private:
    QString m_signalRef;
    QString m_signalGroupRef;
    QString m_packingByteOrder;
    QString m_transferProperty;
    unsigned int m_position = 0;
    KyARXMLSignal* m_signal = nullptr; // not counted
};

class KYDBC_EXPORT KyARXMLSignal : public KyARXMLPackageObject
{
    Q_OBJECT
public:
    explicit KyARXMLSignal(KyARXMLPackage* package);

    unsigned int getLength() const { return m_length; }
    void setLength(unsigned int length) { m_length = length; }
    QString getCompuMethodRef() const { return m_compuMethodRef; }
    void setCompuMethodRef(const QString& ref) { m_compuMethodRef = ref; }
    QString getBaseTypeRef() const { return m_baseTypeRef; }
    void setBaseTypeRef(const QString& ref) { m_baseTypeRef = ref; }
    KyReference<KyARXMLCompuMethod> getCompuMethod() const;
    void setCompuMethod(KyReference<KyARXMLCompuMethod> method);

protected:
    ~KyARXMLSignal() override;

private:
    unsigned int m_length = 0;
    QString m_compuMethodRef;
    QString m_baseTypeRef;
    KyReference<KyARXMLCompuMethod> m_compuMethod;
};

class KYDBC_EXPORT KyARXMLSignalGroup : public KyARXMLPackageObject
{
    Q_OBJECT
public:
    explicit KyARXMLSignalGroup(KyARXMLPackage* package);

    QString getSystemSignalGroupRef() const { return m_systemSignalGroupRef; }
    void setSystemSignalGroupRef(const QString& ref) { m_systemSignalGroupRef = ref; }
    // A reference already held is kept once.
    void addSignalRef(const QString& ref) { m_signalRefs.insert(ref); }
    QSet<QString> getSignalRefs() const { return m_signalRefs; }

protected:
    ~KyARXMLSignalGroup() override;

private:
    QString m_systemSignalGroupRef;
    QSet<QString> m_signalRefs;
};

class KYDBC_EXPORT KyARXMLCompuMethod : public KyARXMLPackageObject
{
    Q_OBJECT
public:
    // One text of a text table for the raw values lower..upper.
    struct TextRange
    {
        qint64 lower;
        qint64 upper;
        QString text;
    };
    // The most raw values one range of a text table gives the signals a
    // text for; wider ranges are kept here but not expanded.
    static constexpr qint64 MaxExpandedRange = 4096;

    explicit KyARXMLCompuMethod(KyARXMLPackage* package);

    QString getCategory() const { return m_category; }
    void setCategory(const QString& category) { m_category = category; }
    double getLowerLimit() const { return m_lowerLimit; }
    void setLowerLimit(double limit) { m_lowerLimit = limit; }
    double getUpperLimit() const { return m_upperLimit; }
    void setUperLimit(double limit) { m_upperLimit = limit; }
    double getOffset() const { return m_offset; }
    void setOffset(double offset) { m_offset = offset; }
    double getNumerator() const { return m_numerator; }
    void setNumerator(double numerator) { m_numerator = numerator; }
    double getDenominator() const { return m_denominator; }
    void setDenominator(double denominator) { m_denominator = denominator; }
    // Decimals of the linear scale, counted as the DBC reader counts its
    // factor and offset texts.
    int getDecimalCount() const { return m_decimalCount; }
    void setDecimalCount(int count) { m_decimalCount = count; }
    // Whether a scale gave the rational coefficients (a text table mixed
    // with a linear scale applies them only then).
    bool hasLinearScale() const { return m_linearScale; }
    void setLinearScale(bool on) { m_linearScale = on; }

    // Text table as ranges, in file order (a later range wins a value).
    QVector<TextRange> getTextRanges() const { return m_ranges; }
    void setTextRanges(const QVector<TextRange>& ranges) { m_ranges = ranges; }
    // The table as raw value to text: every value of the ranges of at most
    // MaxExpandedRange values that fits an int (ranges may lie anywhere in
    // 64 bits).
    QHash<int, QString> getValueMap() const;
    // Replaces the table by single-value ranges.
    void setValueMap(const QHash<int, QString>& map);
    // The text of a raw value; empty when none.
    QString textOf(qint64 raw) const;

    // numerator / denominator; 1.0 when the denominator is 0.
    double getFactor() const;
    double getMinimumValue() const { return m_offset + m_lowerLimit * getFactor(); }
    double getMaximumValue() const { return m_offset + m_upperLimit * getFactor(); }

protected:
    ~KyARXMLCompuMethod() override;

private:
    QString m_category;
    double m_lowerLimit = 0;
    double m_upperLimit = 0;
    double m_offset = 0;
    double m_numerator = 0;
    double m_denominator = 1.0;
    int m_decimalCount = 0;
    bool m_linearScale = false;
    QVector<TextRange> m_ranges;
};

class KYDBC_EXPORT KyARXMLECUInstance : public KyARXMLPackageObject
{
    Q_OBJECT
public:
    explicit KyARXMLECUInstance(KyARXMLPackage* package);

protected:
    ~KyARXMLECUInstance() override;
};

#endif // KYARXMLDOCUMENT_H
