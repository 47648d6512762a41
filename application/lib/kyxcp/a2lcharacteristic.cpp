// A2lCharacteristic: reading a CHARACTERISTIC block with its AXIS_DESCR blocks
// and resolving its references (parser thread).
#include "a2lcharacteristic.h"

#include "a2lcharacteristic_p.h"
#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lproject.h"

namespace {

const char* const kKindWords[] = {"ASCII", "CURVE", "MAP", "CUBOID", "CUBE_4", "CUBE_5", "VAL_BLK", "VALUE"};
const char* const kAxisWords[] = {"CURVE_AXIS", "COM_AXIS", "FIX_AXIS", "RES_AXIS", "STD_AXIS"};

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Trimmed; a CR LF goes after the first dot at or after index 50 that is not
// the last character, and the search goes on 50 characters after it.
QString wrapLongIdentifier(const QString& text)
{
    QString result = text.trimmed();
    int from = 50;
    for (;;) {
        const int dot = result.indexOf(QLatin1Char('.'), from);
        if (dot < 0 || dot == result.size() - 1)
            break;
        result.insert(dot + 1, QStringLiteral("\r\n"));
        from = dot + 1 + 50;
    }
    return result;
}

bool readLow16(A2lParser& parser, qint16& value)
{
    int number = 0;
    if (!parser.readInt(number))
        return false;
    value = qint16(number);
    return true;
}

} // namespace

A2lCharacteristic::A2lCharacteristic() = default;
A2lCharacteristic::A2lCharacteristic(const A2lCharacteristic& other) = default;
A2lCharacteristic& A2lCharacteristic::operator=(const A2lCharacteristic& other) = default;
A2lCharacteristic::~A2lCharacteristic() = default;

void A2lCharacteristic::clear()
{
    d.reset();
}

bool A2lCharacteristic::isValid() const
{
    return d;
}

bool A2lCharacteristic::setup(A2lParser& parser)
{
    QString keyword;
    if (!parser.readIdent(keyword) || keyword != QLatin1String("CHARACTERISTIC"))
        return false;
    d = new A2lCharacteristicPrivate;
    QString longIdentifier;
    QString kind;
    if (!parser.readIdent(d->name) || !parser.readString(longIdentifier) || !parser.readIdent(kind))
        return false;
    d->longIdentifier = wrapLongIdentifier(longIdentifier);
    bool known = false;
    for (int i = 0; i < int(sizeof(kKindWords) / sizeof(kKindWords[0])); ++i) {
        if (kind == QLatin1String(kKindWords[i])) {
            d->kind = Type(i);
            known = true;
            break;
        }
    }
    if (!known) {
        // Built all the same, read as a single value.
        emit parser.error(QStringLiteral("Unexpected token %1").arg(kind), parser.getCurrentLineNo());
        d->kind = VALUE;
    }
    return parser.readInt(d->address) && parser.readIdent(d->depositName) && parser.readFloat(d->maxDiff)
        && parser.readIdent(d->conversionName) && parser.readFloat(d->lowerLimit)
        && parser.readFloat(d->upperLimit);
}

bool A2lCharacteristic::handleToken(A2lParser& parser, A2lToken& token)
{
    if (!d || token.kind() != A2lToken::TIdent)
        return false;
    const QString block = parser.getCurrentBlock();
    const QString& keyword = token.text();
    d.detach();
    if (block == QLatin1String("CHARACTERISTIC")) {
        if (keyword == QLatin1String("EXTENDED_LIMITS")) {
            if (!parser.readFloat(d->extendedLower) || !parser.readFloat(d->extendedUpper))
                return false;
            d->hasExtendedLimits = true;
            return true;
        }
        if (keyword == QLatin1String("ECU_ADDRESS_EXTENSION")) {
            if (!parser.readInt(d->addressExtension))
                return false;
            d->hasAddressExtension = true;
            return true;
        }
        if (keyword == QLatin1String("NUMBER"))
            return parser.readInt(d->number);
        if (keyword == QLatin1String("READ_ONLY")) {
            d->readOnly = true;
            return true;
        }
        if (keyword == QLatin1String("BYTE_ORDER"))
            return parser.readByteOrder(d->byteOrder);
        if (keyword == QLatin1String("FORMAT"))
            return parser.readFormat(d->format);
        if (keyword == QLatin1String("MATRIX_DIM"))
            return parser.readInt(d->matrixDimX) && parser.readInt(d->matrixDimY) && parser.readInt(d->matrixDimZ);
        if (keyword == QLatin1String("BIT_MASK"))
            return readLow16(parser, d->bitMask);
        if (keyword == QLatin1String("SYMBOL_LINK"))
            return parser.readStringOrIdent(d->symbolLink) && readLow16(parser, d->symbolOffset);
        if (keyword == QLatin1String("MAX_REFRESH"))
            return readLow16(parser, d->refreshUnit) && readLow16(parser, d->refreshRate);
        if (keyword == QLatin1String("PHYS_UNIT"))
            return parser.readStringOrIdent(d->physUnit);
        emit parser.error(QStringLiteral("in CHARACTERISTIC block, unexcepted token: ") + keyword,
                          parser.getCurrentLineNo());
        return true;
    }
    if (block != QLatin1String("AXIS_DESCR"))
        return true; // ANNOTATION, IF_DATA, FIX_AXIS_PAR_LIST ...: ignored
    if (d->axes.isEmpty()) {
        emit parser.error(QStringLiteral("No AXIS defined on token ") + quoted(keyword), parser.getCurrentLineNo());
        return false;
    }
    A2lAxisDescription& axis = d->axes.last();
    if (keyword == QLatin1String("AXIS_PTS_REF"))
        return parser.readIdent(axis.m_axisPtsRef);
    if (keyword == QLatin1String("EXTENDED_LIMITS")) {
        if (!parser.readFloat(axis.m_extendedLower) || !parser.readFloat(axis.m_extendedUpper))
            return false;
        axis.m_hasExtendedLimits = true;
        return true;
    }
    if (keyword == QLatin1String("DEPOSIT"))
        return parser.readDeposit(axis.m_deposit);
    if (keyword == QLatin1String("BYTE_ORDER"))
        return parser.readByteOrder(axis.m_byteOrder);
    if (keyword == QLatin1String("FORMAT"))
        return parser.readFormat(axis.m_format);
    if (keyword == QLatin1String("READ_ONLY")) {
        axis.m_readOnly = true;
        return true;
    }
    if (keyword == QLatin1String("FIX_AXIS_PAR_DIST"))
        return parser.readInt(axis.m_fixDistOffset) && parser.readInt(axis.m_fixDistDistance)
            && parser.readInt(axis.m_fixDistCount);
    if (keyword == QLatin1String("FIX_AXIS_PAR"))
        return parser.readInt(axis.m_fixParOffset) && parser.readInt(axis.m_fixParShift)
            && parser.readInt(axis.m_fixParCount);
    if (keyword == QLatin1String("MONOTONY"))
        return parser.readIdent(axis.m_monotony);
    emit parser.error(QStringLiteral("Unexpected token ") + quoted(keyword), parser.getCurrentLineNo());
    return false;
}

bool A2lCharacteristic::handleBegin(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    const QString& keyword = token.text();
    if (keyword == QLatin1String("AXIS_DESCR")) {
        d.detach();
        A2lAxisDescription axis;
        axis.m_characteristicAddress = d->address;
        axis.m_axisIndex = d->axes.size();
        QString kind;
        if (!parser.readIdent(kind))
            return false;
        for (int i = 0; i < int(sizeof(kAxisWords) / sizeof(kAxisWords[0])); ++i) {
            if (kind == QLatin1String(kAxisWords[i]))
                axis.m_kind = i + 1;
        }
        if (axis.m_kind == A2lAxisDescription::UNKNOWN_AXIS)
            emit parser.error(QStringLiteral("Unexpected token %1").arg(kind), parser.getCurrentLineNo());
        if (!parser.readIdent(axis.m_inputQuantity) || !parser.readIdent(axis.m_conversionName)
            || !parser.readInt(axis.m_maxAxisPoints) || !parser.readFloat(axis.m_lowerLimit)
            || !parser.readFloat(axis.m_upperLimit))
            return false;
        d->axes.append(axis);
        return true;
    }
    if (keyword == QLatin1String("VIRTUAL_CHARACTERISTIC")) {
        QString formula;
        return parser.readStringOrIdent(formula);
    }
    if (keyword == QLatin1String("ANNOTATION") || keyword == QLatin1String("ANNOTATION_TEXT")
        || keyword == QLatin1String("IF_DATA"))
        return true;
    emit parser.warning(QStringLiteral("A2lCharacteristic::handleBegin ") + keyword, parser.getCurrentLineNo());
    return true;
}

bool A2lCharacteristic::handleEnd(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    if (token.text() != QLatin1String("CHARACTERISTIC"))
        return true;
    QSharedPointer<A2lModule> module = parser.getProject().getCurrentModule();
    return module ? module->addCharacteristic(parser, *this) : false;
}

bool A2lCharacteristic::resolveReferences(A2lParser& parser)
{
    if (!d)
        return false;
    // Written into the shared data: every copy handed out sees the references.
    if (!d->conversionName.isEmpty() && d->conversionName != QLatin1String("NO_COMPU_METHOD")
        && d->conversionName != QLatin1String("NO_FORMULA")) {
        d->conversion = parser.findConversion(d->conversionName);
        if (!d->conversion.isValid())
            parser.warningResolveFailed(QStringLiteral("conversion"), d->conversionName,
                                        QStringLiteral("CHARACTERISTIC"), d->name);
    }
    d->recordLayout = parser.findRecoordLayout(d->depositName);
    if (!d->recordLayout.isValid())
        parser.warningResolveFailed(QStringLiteral("recoordlayout"), d->depositName, QStringLiteral("CHARACTERISTIC"),
                                    d->name);
    d->segment = parser.findMemSegment(d->address);
    for (A2lAxisDescription& axis : d->axes) {
        axis.resolveReferences(parser);
        axis.m_recordLayout = d->recordLayout;
        axis.m_segment = d->segment;
    }
    return true;
}

const QString& A2lCharacteristic::name() const
{
    static const QString none;
    return d ? d->name : none;
}

const QString& A2lCharacteristic::longIdentifier() const
{
    static const QString none;
    return d ? d->longIdentifier : none;
}

A2lCharacteristic::Type A2lCharacteristic::type() const
{
    return d ? d->kind : ASCII;
}

quint32 A2lCharacteristic::address() const
{
    return d ? d->address : 0;
}

quint16 A2lCharacteristic::addressExtension() const
{
    return d ? d->addressExtension : 0;
}

bool A2lCharacteristic::hasAddressExtension() const
{
    return d && d->hasAddressExtension;
}

A2lConversion A2lCharacteristic::conversion() const
{
    return d ? d->conversion : A2lConversion();
}

A2lRecordLayout A2lCharacteristic::deposit() const
{
    return d ? d->recordLayout : A2lRecordLayout();
}

quint32 A2lCharacteristic::matrixDimX() const
{
    return d ? d->matrixDimX : 0;
}

quint32 A2lCharacteristic::matrixDimY() const
{
    return d ? d->matrixDimY : 0;
}

quint32 A2lCharacteristic::matrixDimZ() const
{
    return d ? d->matrixDimZ : 0;
}

qint32 A2lCharacteristic::number() const
{
    return d ? d->number : 0;
}

bool A2lCharacteristic::readOnly() const
{
    return d && d->readOnly;
}

A2lFormat A2lCharacteristic::format() const
{
    return d ? d->format : A2lFormat();
}

QString A2lCharacteristic::unit() const
{
    if (!d)
        return QString();
    return d->conversion.isValid() ? d->conversion.unit() : d->conversionName;
}

QString A2lCharacteristic::physUnit() const
{
    return d ? d->physUnit : QString();
}

int A2lCharacteristic::axisCount() const
{
    return d ? d->axes.size() : 0;
}

namespace {

const A2lAxisDescription& axisAt(const QList<A2lAxisDescription>* axes, int i)
{
    static const A2lAxisDescription none;
    return axes && i < axes->size() ? axes->at(i) : none;
}

} // namespace

const A2lAxisDescription& A2lCharacteristic::XAxis() const
{
    return axisAt(d ? &d->axes : nullptr, 0);
}

const A2lAxisDescription& A2lCharacteristic::YAxis() const
{
    return axisAt(d ? &d->axes : nullptr, 1);
}

const A2lAxisDescription& A2lCharacteristic::ZAxis() const
{
    return axisAt(d ? &d->axes : nullptr, 2);
}

quint8 A2lCharacteristic::dataSize(A2lDataType type)
{
    return A2lRecordLayout::dataSize(type);
}
