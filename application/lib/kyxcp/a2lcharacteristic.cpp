// Reading CHARACTERISTIC blocks with their AXIS_DESCR blocks, and resolving
// their references (parser thread).
#include "a2lcharacteristic_p.h"

#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lproject.h"
#include "a2ltoken.h"

namespace {

// Trimmed, then a CR LF after the first dot at or after index 50 that is not
// the last character; the search goes on 50 characters after that dot.
QString wrapLongIdentifier(const QString& text)
{
    QString s = text.trimmed();
    int from = 50;
    for (;;) {
        int dot = -1;
        for (int i = from; i < s.size() - 1; ++i) {
            if (s.at(i) == QLatin1Char('.')) {
                dot = i;
                break;
            }
        }
        if (dot < 0)
            return s;
        s.insert(dot + 1, QStringLiteral("\r\n"));
        from = dot + 1 + 50;
    }
}

// a * b, or the largest value when that overflows.
quint64 saturatingProduct(quint64 a, quint64 b)
{
    quint64 product = 0;
    return __builtin_mul_overflow(a, b, &product) ? ~quint64(0) : product;
}

const char* const kindWords[] = {"ASCII", "CURVE", "MAP", "CUBOID", "CUBE_4", "CUBE_5", "VAL_BLK", "VALUE"};
const char* const axisWords[] = {"CURVE_AXIS", "COM_AXIS", "FIX_AXIS", "RES_AXIS", "STD_AXIS"};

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
    return d.constData() != nullptr;
}

bool A2lCharacteristic::setup(A2lParser& parser)
{
    QString keyword;
    if (!parser.readIdent(keyword))
        return false;
    d = new A2lCharacteristicData;
    QString longIdentifier;
    QString kind;
    if (!parser.readIdent(d->name) || !parser.readString(longIdentifier) || !parser.readIdent(kind))
        return false;
    d->longIdentifier = wrapLongIdentifier(longIdentifier);
    bool known = false;
    for (int i = 0; i < 8; ++i) {
        if (kind == QLatin1String(kindWords[i])) {
            d->kind = static_cast<Type>(i);
            known = true;
            break;
        }
    }
    // An unknown kind word leaves the kind ASCII (0); the object is built all the same.
    if (!known)
        emit parser.error(QStringLiteral("Unexpected token ") + kind, parser.getCurrentLineNo());
    return parser.readInt(d->address) && parser.readIdent(d->depositName) && parser.readFloat(d->maxDiff)
        && parser.readIdent(d->conversionName) && parser.readFloat(d->lowerLimit)
        && parser.readFloat(d->upperLimit);
}

bool A2lCharacteristic::handleBegin(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    d.detach();
    const QString& keyword = token.text();
    if (keyword == QLatin1String("AXIS_DESCR")) {
        A2lAxisDescription axis;
        axis.characteristicAddress = d->address;
        axis.axisIndex = d->axes.size();
        QString kind;
        if (!parser.readIdent(kind))
            return false;
        for (int i = 0; i < 5; ++i) {
            if (kind == QLatin1String(axisWords[i]))
                axis.kind = i + 1;
        }
        if (axis.kind == A2lAxisDescription::UNKNOWN_AXIS)
            emit parser.error(QStringLiteral("Unexpected token ") + kind, parser.getCurrentLineNo());
        if (!parser.readIdent(axis.inputQuantity) || !parser.readIdent(axis.conversionName)
            || !parser.readInt(axis.maxAxisPoints) || !parser.readFloat(axis.lowerLimit)
            || !parser.readFloat(axis.upperLimit))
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

bool A2lCharacteristic::handleToken(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    const QString block = parser.getCurrentBlock();
    const QString& key = token.text();
    if (block == QLatin1String("CHARACTERISTIC")) {
        d.detach();
        if (key == QLatin1String("EXTENDED_LIMITS")) {
            d->hasExtendedLimits = true;
            return parser.readFloat(d->extendedLowerLimit) && parser.readFloat(d->extendedUpperLimit);
        }
        if (key == QLatin1String("ECU_ADDRESS_EXTENSION")) {
            d->hasAddressExtension = true;
            return parser.readInt(d->addressExtension);
        }
        if (key == QLatin1String("NUMBER"))
            return parser.readInt(d->number);
        if (key == QLatin1String("READ_ONLY")) {
            d->readOnly = true;
            return true;
        }
        if (key == QLatin1String("BYTE_ORDER"))
            return parser.readByteOrder(d->byteOrder);
        if (key == QLatin1String("FORMAT"))
            return parser.readFormat(d->format, QStringLiteral("CHARACTERISTIC ") + d->name);
        if (key == QLatin1String("MATRIX_DIM"))
            return parser.readInt(d->matrixDimX) && parser.readInt(d->matrixDimY) && parser.readInt(d->matrixDimZ);
        if (key == QLatin1String("BIT_MASK")) {
            unsigned int mask = 0;
            const bool ok = parser.readInt(mask);
            d->bitMask = static_cast<qint16>(mask);
            return ok;
        }
        if (key == QLatin1String("SYMBOL_LINK")) {
            int offset = 0;
            const bool ok = parser.readStringOrIdent(d->symbolLinkName) && parser.readInt(offset);
            d->symbolLinkOffset = static_cast<qint16>(offset);
            return ok;
        }
        if (key == QLatin1String("MAX_REFRESH")) {
            int unit = 0;
            int rate = 0;
            const bool ok = parser.readInt(unit) && parser.readInt(rate);
            d->maxRefreshUnit = static_cast<qint16>(unit);
            d->maxRefreshRate = static_cast<qint16>(rate);
            return ok;
        }
        if (key == QLatin1String("PHYS_UNIT"))
            return parser.readStringOrIdent(d->physUnit);
        if (key == QLatin1String("STEP_SIZE"))
            return parser.readFloat(d->stepSize);
        emit parser.error(QStringLiteral("in CHARACTERISTIC block, unexcepted token: ") + key,
                          parser.getCurrentLineNo());
        return true;
    }
    if (block == QLatin1String("AXIS_DESCR")) {
        if (d->axes.isEmpty()) {
            emit parser.error(QStringLiteral("No AXIS defined on token \"") + key + QLatin1Char('"'),
                              parser.getCurrentLineNo());
            return false;
        }
        d.detach();
        A2lAxisDescription& axis = d->axes.last();
        if (key == QLatin1String("AXIS_PTS_REF"))
            return parser.readIdent(axis.axisPtsRef);
        if (key == QLatin1String("EXTENDED_LIMITS")) {
            axis.hasExtendedLimits = true;
            return parser.readFloat(axis.extendedLowerLimit) && parser.readFloat(axis.extendedUpperLimit);
        }
        if (key == QLatin1String("DEPOSIT"))
            return parser.readDeposit(axis.deposit);
        if (key == QLatin1String("BYTE_ORDER"))
            return parser.readByteOrder(axis.byteOrder);
        if (key == QLatin1String("FORMAT"))
            return parser.readFormat(axis.format, QStringLiteral("AXIS_DESCR of CHARACTERISTIC ") + d->name);
        if (key == QLatin1String("READ_ONLY")) {
            axis.readOnly = true;
            return true;
        }
        if (key == QLatin1String("FIX_AXIS_PAR_DIST"))
            return parser.readInt(axis.fixAxisParDistOffset) && parser.readInt(axis.fixAxisParDistDistance)
                && parser.readInt(axis.fixAxisParDistCount);
        if (key == QLatin1String("FIX_AXIS_PAR"))
            return parser.readInt(axis.fixAxisParOffset) && parser.readInt(axis.fixAxisParShift)
                && parser.readInt(axis.fixAxisParCount);
        if (key == QLatin1String("MONOTONY"))
            return parser.readIdent(axis.monotony);
        emit parser.error(QStringLiteral("Unexpected token \"") + key + QLatin1Char('"'), parser.getCurrentLineNo());
        return false;
    }
    return true; // ANNOTATION, IF_DATA, VIRTUAL_CHARACTERISTIC, FIX_AXIS_LIST, ...
}

quint64 A2lCharacteristic::declaredElementCount() const
{
    if (!d)
        return 0;
    // Dimensions of 0 stand for 1 (MATRIX_DIM of older descriptions).
    const auto dim = [](quint64 n) { return n == 0 ? quint64(1) : n; };
    switch (d->kind) {
    case VALUE:
        return 1;
    case ASCII:
    case VAL_BLK:
        if (d->matrixDimX == 0 && d->matrixDimY == 0 && d->matrixDimZ == 0)
            return dim(quint64(qMax(0, d->number)));
        return saturatingProduct(saturatingProduct(dim(d->matrixDimX), dim(d->matrixDimY)), dim(d->matrixDimZ));
    default: {
        quint64 count = 1;
        for (const A2lAxisDescription& axis : d->axes)
            count = saturatingProduct(count, dim(axis.maxAxisPoints));
        return count;
    }
    }
}

bool A2lCharacteristic::handleEnd(A2lParser& parser, A2lToken& token)
{
    if (token.text() != QLatin1String("CHARACTERISTIC"))
        return true;
    // Values of at least one byte each from the address on: a block that
    // passes the end of the 32-bit address space exists in no ECU, and its
    // index arithmetic would not fit either.
    const quint64 count = declaredElementCount();
    if (d && count > (quint64(1) << 32) - d->address) {
        emit parser.error(QStringLiteral("CHARACTERISTIC %1 refused: %2 values from 0x%3 pass the end of the "
                                         "32-bit address space")
                              .arg(d->name, count == ~quint64(0) ? QStringLiteral("more than 2^64")
                                                                 : QString::number(count),
                                   QString::number(d->address, 16)),
                          parser.getCurrentLineNo());
        return true;
    }
    const QSharedPointer<A2lModule> module = parser.getProject().getCurrentModule();
    return module ? module->addCharacteristic(parser, *this) : false;
}

bool A2lCharacteristic::resolveReferences(A2lParser& parser)
{
    if (!d)
        return false;
    if (!d->conversionName.isEmpty() && d->conversionName != QLatin1String("NO_COMPU_METHOD")
        && d->conversionName != QLatin1String("NO_FORMULA")) {
        d->conversion = parser.findConversion(d->conversionName);
        if (!d->conversion.isValid())
            parser.warningResolveFailed(QStringLiteral("conversion"), d->conversionName,
                                        QStringLiteral("CHARACTERISTIC"), d->name);
    }
    d->recordLayout = parser.findRecoordLayout(d->depositName);
    if (!d->recordLayout.isValid())
        parser.warningResolveFailed(QStringLiteral("recoordlayout"), d->depositName,
                                    QStringLiteral("CHARACTERISTIC"), d->name);
    d->segment = parser.findMemSegment(d->address);
    for (A2lAxisDescription& axis : d->axes) {
        axis.resolveReferences(parser);
        axis.recordLayout = d->recordLayout;
        axis.memSegment = d->segment;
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

A2lCharacteristic::Type A2lCharacteristic::type() const { return d ? d->kind : ASCII; }
quint32 A2lCharacteristic::address() const { return d ? d->address : 0; }
quint16 A2lCharacteristic::addressExtension() const { return d ? d->addressExtension : 0; }
bool A2lCharacteristic::hasAddressExtension() const { return d && d->hasAddressExtension; }
A2lConversion A2lCharacteristic::conversion() const { return d ? d->conversion : A2lConversion(); }
A2lRecordLayout A2lCharacteristic::deposit() const { return d ? d->recordLayout : A2lRecordLayout(); }
quint32 A2lCharacteristic::matrixDimX() const { return d ? d->matrixDimX : 0; }
quint32 A2lCharacteristic::matrixDimY() const { return d ? d->matrixDimY : 0; }
quint32 A2lCharacteristic::matrixDimZ() const { return d ? d->matrixDimZ : 0; }
qint32 A2lCharacteristic::number() const { return d ? d->number : 0; }
double A2lCharacteristic::lowerLimit() const { return d ? d->lowerLimit : 0.0; }
double A2lCharacteristic::upperLimit() const { return d ? d->upperLimit : 0.0; }
double A2lCharacteristic::stepSize() const { return d ? d->stepSize : 0.0; }
int A2lCharacteristic::axisCount() const { return d ? d->axes.size() : 0; }

QString A2lCharacteristic::unit() const
{
    if (!d)
        return QString();
    return d->conversion.isValid() ? d->conversion.unit() : d->conversionName;
}

A2lAxisDescription& A2lCharacteristic::XAxis() const { return d->axes[0]; }
A2lAxisDescription& A2lCharacteristic::YAxis() const { return d->axes[1]; }
A2lAxisDescription& A2lCharacteristic::ZAxis() const { return d->axes[2]; }

quint8 A2lCharacteristic::dataSize(A2lDataType type)
{
    return A2lRecordLayout::dataSize(type);
}
