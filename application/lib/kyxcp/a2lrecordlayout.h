// A2lRecordLayout: one RECORD_LAYOUT block of an A2L description (how the parts
// of a calibration object lie in ECU memory). Built and read on the parser's thread.
#ifndef A2LRECORDLAYOUT_H
#define A2LRECORDLAYOUT_H

#include "a2lcomponentbase.h"
#include "a2lvariant.h"
#include "kyxcp_global.h"

#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QList>
#include <QtCore/QString>

class A2lRecordLayoutPrivate;

class KYXCP_EXPORT A2lRecordLayout : public A2lComponentBase
{
public:
    // Kind of a record; NO_RECORD marks a lookup that found none.
    enum ReccordType {
        NO_RECORD = -1,
        FNC_VALUES = 0,
        AXIS_PTS_X = 1,
        AXIS_PTS_Y = 2,
        NO_AXIS_PTS_X = 3,
        NO_AXIS_PTS_Y = 4
    };
    enum IndexMode { ALTERNATE_WITH_X = 0, ALTERNATE_WITH_Y = 1, COLUMN_DIR = 2, ROW_DIR = 3 };
    enum IndexOrder { INDEX_INCR = 0, INDEX_DECR = 1 };
    enum Addressing { PBYTE = 0, PWORD = 1, PLONG = 2, DIRECT = 3 };

    // One part of the layout. offset is the byte offset from the object's
    // address, fixed when the RECORD_LAYOUT block ends (0 before). A keyword
    // argument that was not recognised leaves its field at -1.
    struct Record {
        qint32 type = NO_RECORD;
        A2lDataType dataType = A2lDataType(0);
        quint32 position = 0;
        qint32 offset = 0;
        qint32 indexMode = -1;  // FNC_VALUES only
        qint32 indexOrder = -1; // AXIS_PTS_X/_Y only
        qint32 addressing = -1; // FNC_VALUES, AXIS_PTS_X/_Y
    };

    A2lRecordLayout();
    A2lRecordLayout(const A2lRecordLayout& other);
    A2lRecordLayout& operator=(const A2lRecordLayout& other);
    ~A2lRecordLayout() override;

    void clear() override;
    bool setup(A2lParser& parser) override;
    bool isValid() const override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    QString name() const;

    // The first record of that type; type NO_RECORD, data type 0, offset 0 when none.
    Record getRecoord(ReccordType type) const;
    // Sum of the element sizes of the records before the first record of that
    // type (all records when none), one element each, axis-point counts left out.
    qint16 offset(ReccordType type) const;

    // Bytes of one element of the data type; 1 for anything unknown.
    static quint8 dataSize(A2lDataType type);

private:
    QExplicitlySharedDataPointer<A2lRecordLayoutPrivate> d;
};

#endif // A2LRECORDLAYOUT_H
