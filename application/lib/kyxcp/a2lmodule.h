// One MODULE of an A2L description: which model object each block inside it
// becomes, the registries of the finished objects with their duplicate
// checks, reference resolution and the lookups the rest of the system uses.
// Owned by the project through a shared pointer; parser thread while the
// description is read, then the thread that owns the parser.
#ifndef A2LMODULE_H
#define A2LMODULE_H

#include "kyxcp_global.h"

#include "a2lcomponentbase.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>

#include <memory>

class A2lAxisPts;
class A2lCharacteristic;
class A2lCompuVtab;
class A2lConversion;
class A2lMeasurement;
class A2lMemSegment;
class A2lModCommon;
class A2lParserState;
class A2lRecordLayout;
class A2lUnit;
class A2lXCP;

class KYXCP_EXPORT A2lModule : public A2lComponentBase
{
public:
    A2lModule();
    ~A2lModule() override;

    void clear() override;
    // The module name and the long identifier (the parser has read MODULE).
    bool setup(A2lParser& parser) override;
    // After the whole file (and after every image) is read; always true.
    bool resolveReferences(A2lParser& parser) override;
    bool isValid() const override;
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    // Registration, called by each object at the end of its block. A name
    // already taken keeps the first object, reports the error and sets the
    // parser's last result to 5 (counted as a duplicate); the result is then false.
    bool addUnit(A2lParser& parser, const A2lUnit& unit);
    // The last MOD_COMMON wins; a second one is reported as a duplicate.
    bool setModCommonObject(A2lParser& parser, A2lModCommon& modCommon);

    bool addConversion(A2lParser& parser, const A2lConversion& conversion);
    bool addCompuVtab(A2lParser& parser, const A2lCompuVtab& table);
    bool addRecordLayout(A2lParser& parser, A2lRecordLayout layout);
    // The first IF_DATA XCP wins; a second one is reported as a duplicate.
    // The description becomes both the current one and the one as read.
    bool setXCPObject(A2lParser& parser, A2lXCP& xcp);

    bool addMeasurment(A2lParser& parser, const A2lMeasurement& measurement);
    bool addCharacteristic(A2lParser& parser, const A2lCharacteristic& characteristic);
    bool addAxisPoint(A2lParser& parser, const A2lAxisPts& axisPts);

    // Lookups by name: a copy, or an object that is not valid.
    A2lMeasurement findMeasurement(const QString& name) const;
    A2lCharacteristic findCharacteristic(const QString& name) const;
    A2lAxisPts findAxisPoint(const QString& name) const;
    A2lConversion findConversion(const QString& name) const;
    A2lCompuVtab findConversionTable(const QString& name) const;
    A2lRecordLayout findRecoordLayout(const QString& name) const;

    // Memory segments and the image (a2lmodule_memory.cpp). A MEMORY_SEGMENT
    // block's segment, taken over from the parser state by the segment itself.
    bool addMemSegment(A2lParser& parser, QSharedPointer<A2lMemSegment> segment);
    // A valid segment made by code, filed under the name (replacing one of
    // that name); a range A2lMemSegment::sizeProblem refuses is not added
    // (a warning of the library's category).
    void addMemSegment(unsigned address, unsigned size, const QString& name);
    // Why a segment of this size, filed under name (replacing one of that
    // name; an empty name replaces none), would pass
    // A2lMemSegment::MaxModuleSize together with the module's other
    // segments; empty when it fits.
    QString imageSumProblem(const QString& name, unsigned size) const;
    // At most this many pages are made for addresses outside the segments.
    static constexpr int MaxPages = 16384;
    // The first segment in name order holding the address; when none does, a
    // new 4 KiB page "Memory_%08x_%08x" in the MOD_COMMON byte order, or null
    // once MaxPages pages exist.
    QSharedPointer<A2lMemSegment> findMemSegment(unsigned address);
    // The same without making a page: null when no segment holds the address.
    QSharedPointer<A2lMemSegment> findMemSegment(unsigned address) const;
    bool hasMemSegmentWithName(const QString& name) const;
    // Name -> segment, in name order.
    QMap<QString, QSharedPointer<A2lMemSegment>> getMemorySegments() const;
    // An Intel-HEX or S-record image into the segments (then references are
    // resolved again); 0, or -1 when the file cannot be read or holds an
    // Intel-HEX record of an unknown type.
    int readHEXFile(A2lParser& parser, const QString& fileName);
    // The segments that have an image, as S-records; 0, or -1 when the file
    // cannot be written. The parser is not used.
    int writeHEXFile(const A2lParser& parser, const QString& fileName) const;

    // Measurements and characteristics in name order, and by name.
    QList<A2lMeasurement> measurements() const;
    QList<A2lCharacteristic> characteristics() const;
    QMap<QString, A2lMeasurement> getMeasurement() const;
    QMap<QString, A2lCharacteristic> getCharacteristic() const;
    // Units in registry order (no guaranteed order).
    QList<A2lUnit> units() const;
    // Conversions and conversion tables in registry order (no guaranteed order).
    QList<A2lConversion> conversions() const;
    QList<A2lCompuVtab> conversionTables() const;

    // The current XCP description: what the XCP master uses and the settings
    // pages change. revertToA2L makes it a copy of the description as read.
    A2lXCP& getXCPObject();
    void revertToA2L();
    const A2lModCommon& getModCommonObject() const;

    // The open object's parser state (the object whose block is open).
    A2lParserState& parserState();

    const QString& getName() const;
    const QString& longIdentifier() const;
    // Kept for callers; the module itself does not use it.
    unsigned long getBAseAddress() const;
    void setBaseAddress(unsigned long address);

private:
    A2lModule(const A2lModule&) = delete;
    A2lModule& operator=(const A2lModule&) = delete;

    bool beginObject(A2lParser& parser, A2lToken& token);
    // Files a segment under its name (replacing one of that name) and in
    // the address index; a page goes by its start (a2lmodule_memory.cpp).
    void registerMemSegment(const QSharedPointer<A2lMemSegment>& segment, bool page);
    bool beginIfData(A2lParser& parser, A2lToken& token);

    struct Private;
    std::unique_ptr<Private> d;
};

#endif // A2LMODULE_H
