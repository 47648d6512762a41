// A2lRecordLayout: reading a RECORD_LAYOUT block and fixing the byte offsets of
// its parts at the block's end. Parser thread only.
#include "a2lrecordlayout.h"

#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lproject.h"

#include <QtCore/QSharedData>

#include <algorithm>

class A2lRecordLayoutPrivate : public QSharedData
{
public:
    QString name;
    QList<A2lRecordLayout::Record> records;
    quint16 fixNoAxisPtsX = 0;
    quint16 fixNoAxisPtsY = 0;
    // Stored as read; they enter no offset (offsets are packed).
    quint8 alignmentByte = 0;
    quint8 alignmentWord = 0;
    quint8 alignmentLong = 0;
    quint8 alignmentFloat32 = 0;
    quint8 alignmentFloat64 = 0;
};

namespace {

QString quotedRecordWord(const QString& word)
{
    return QLatin1Char('"') + word + QLatin1Char('"');
}

// Reads one identifier and maps it through the word list (index = code);
// an unknown word is reported and leaves -1. False only when no identifier came.
bool readChoice(A2lParser& parser, const char* const* words, int count, qint32& out)
{
    QString word;
    if (!parser.readIdent(word))
        return false;
    for (int i = 0; i < count; ++i) {
        if (word == QLatin1String(words[i])) {
            out = i;
            return true;
        }
    }
    out = -1;
    emit parser.error(QStringLiteral("Unexpected token ") + quotedRecordWord(word), parser.getCurrentLineNo());
    return true;
}

const char* const kIndexModes[] = {"ALTERNATE_WITH_X", "ALTERNATE_WITH_Y", "COLUMN_DIR", "ROW_DIR"};
const char* const kIndexOrders[] = {"INDEX_INCR", "INDEX_DECR"};
const char* const kAddressings[] = {"PBYTE", "PWORD", "PLONG", "DIRECT"};

} // namespace

A2lRecordLayout::A2lRecordLayout() = default;
A2lRecordLayout::A2lRecordLayout(const A2lRecordLayout& other) = default;
A2lRecordLayout& A2lRecordLayout::operator=(const A2lRecordLayout& other) = default;
A2lRecordLayout::~A2lRecordLayout() = default;

void A2lRecordLayout::clear()
{
    d.reset();
}

bool A2lRecordLayout::isValid() const
{
    return d;
}

QString A2lRecordLayout::name() const
{
    return d ? d->name : QString();
}

bool A2lRecordLayout::setup(A2lParser& parser)
{
    QString keyword;
    if (!parser.readIdent(keyword) || keyword != QLatin1String("RECORD_LAYOUT"))
        return false;
    d = new A2lRecordLayoutPrivate;
    return parser.readIdent(d->name);
}

bool A2lRecordLayout::handleToken(A2lParser& parser, A2lToken& token)
{
    if (!d || token.kind() != A2lToken::TIdent)
        return false;
    d.detach();
    const QString keyword = token.stringValue();

    auto readRecord = [&](ReccordType type) -> bool {
        Record r;
        r.type = type;
        if (!parser.readInt(r.position) || !parser.readDataType(r.dataType))
            return false;
        if (type == FNC_VALUES) {
            if (!readChoice(parser, kIndexModes, 4, r.indexMode))
                return false;
        } else if (type == AXIS_PTS_X || type == AXIS_PTS_Y) {
            if (!readChoice(parser, kIndexOrders, 2, r.indexOrder))
                return false;
        }
        if (type == FNC_VALUES || type == AXIS_PTS_X || type == AXIS_PTS_Y) {
            if (!readChoice(parser, kAddressings, 4, r.addressing))
                return false;
        }
        d->records.append(r);
        return true;
    };

    if (keyword == QLatin1String("FNC_VALUES"))
        return readRecord(FNC_VALUES);
    if (keyword == QLatin1String("AXIS_PTS_X"))
        return readRecord(AXIS_PTS_X);
    if (keyword == QLatin1String("AXIS_PTS_Y"))
        return readRecord(AXIS_PTS_Y);
    if (keyword == QLatin1String("NO_AXIS_PTS_X"))
        return readRecord(NO_AXIS_PTS_X);
    if (keyword == QLatin1String("NO_AXIS_PTS_Y"))
        return readRecord(NO_AXIS_PTS_Y);
    if (keyword == QLatin1String("FIX_NO_AXIS_PTS_X"))
        return parser.readInt(d->fixNoAxisPtsX);
    if (keyword == QLatin1String("FIX_NO_AXIS_PTS_Y"))
        return parser.readInt(d->fixNoAxisPtsY);
    if (keyword == QLatin1String("ALIGNMENT_BYTE"))
        return parser.readInt(d->alignmentByte);
    if (keyword == QLatin1String("ALIGNMENT_WORD"))
        return parser.readInt(d->alignmentWord);
    if (keyword == QLatin1String("ALIGNMENT_LONG"))
        return parser.readInt(d->alignmentLong);
    if (keyword == QLatin1String("ALIGNMENT_FLOAT32_IEEE"))
        return parser.readInt(d->alignmentFloat32);
    if (keyword == QLatin1String("ALIGNMENT_FLOAT64_IEEE"))
        return parser.readInt(d->alignmentFloat64);
    if (keyword == QLatin1String("STATIC_RECORD_LAYOUT"))
        return true;

    // Numbers after an unknown keyword are skipped by the parser; identifiers
    // after it come back here as keywords of their own.
    emit parser.error(QStringLiteral("Unexpected token ") + quotedRecordWord(keyword), parser.getCurrentLineNo());
    return true;
}

bool A2lRecordLayout::handleEnd(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    d.detach();
    const QString keyword = token.stringValue();
    if (keyword != QLatin1String("RECORD_LAYOUT")) {
        // A nested block ended: reported, and the layout completes and registers
        // here as well (its own /end then registers it a second time).
        emit parser.error(QStringLiteral("Unexpected /end token ") + quotedRecordWord(keyword)
                              + QStringLiteral(" in RECORD_LAYOU block"),
                          parser.getCurrentLineNo());
    }

    std::stable_sort(d->records.begin(), d->records.end(),
                     [](const Record& a, const Record& b) { return a.position < b.position; });
    qint32 sum = 0;
    for (Record& r : d->records) {
        r.offset = sum;
        qint32 size = dataSize(r.dataType);
        if (r.type == AXIS_PTS_X)
            size *= d->fixNoAxisPtsX;
        else if (r.type == AXIS_PTS_Y)
            size *= d->fixNoAxisPtsY;
        sum += size;
    }

    QSharedPointer<A2lModule> module = parser.getProject().getCurrentModule();
    if (!module)
        return false;
    return module->addRecordLayout(parser, *this);
}

A2lRecordLayout::Record A2lRecordLayout::getRecoord(ReccordType type) const
{
    if (d) {
        for (const Record& r : d->records) {
            if (r.type == type)
                return r;
        }
    }
    Record none;
    none.type = NO_RECORD;
    return none;
}

qint16 A2lRecordLayout::offset(ReccordType type) const
{
    qint16 sum = 0;
    if (!d)
        return sum;
    for (const Record& r : d->records) {
        if (r.type == type)
            break;
        sum += dataSize(r.dataType);
    }
    return sum;
}

quint8 A2lRecordLayout::dataSize(A2lDataType type)
{
    switch (int(type)) {
    case 1: case 2: return 1;
    case 3: case 4: return 2;
    case 5: case 6: case 9: return 4;
    case 7: case 8: case 10: return 8;
    default: return 1;
    }
}
