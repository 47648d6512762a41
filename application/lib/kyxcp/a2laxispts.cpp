// Reading AXIS_PTS blocks, resolving their references and reading their
// points from the memory image (parser thread, then the parser's owner).
#include "a2laxispts.h"

#include "a2lconversion.h"
#include "a2lformat.h"
#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lproject.h"
#include "a2lrecordlayout.h"
#include "a2ltoken.h"

class A2lAxisPtsData : public QSharedData
{
public:
    QString name;
    QString longIdentifier;
    quint32 ecuAddress = 0;
    QString inputQuantity;
    double maxDiff = 0.0;
    double lowerLimit = 0.0;
    double upperLimit = 0.0;
    bool hasExtendedLimits = false;
    double extendedLower = 0.0;
    double extendedUpper = 0.0;
    quint16 ecuAddressExtension = 0;
    bool hasEcuAddressExtension = false;
    A2lDeposit deposit = A2L_DEPOSIT_NONE;
    A2lEndian byteOrder = A2L_ENDIAN_NONE;
    A2lFormat format;
    QString symbolLinkName;
    qint16 symbolLinkOffset = 0;
    QString depositName;
    A2lRecordLayout recordLayout; // empty until resolved
    QString conversionName;
    A2lConversion conversion; // empty until resolved
    quint16 maxAxisPoints = 0;
    QSharedPointer<A2lMemSegment> segment; // set during resolution
};

A2lAxisPts::A2lAxisPts() = default;
A2lAxisPts::A2lAxisPts(const A2lAxisPts& other) = default;
A2lAxisPts& A2lAxisPts::operator=(const A2lAxisPts& other) = default;
A2lAxisPts::~A2lAxisPts() = default;

void A2lAxisPts::clear()
{
    d.reset();
}

bool A2lAxisPts::isValid() const
{
    return d.constData() != nullptr;
}

bool A2lAxisPts::setup(A2lParser& parser)
{
    d = new A2lAxisPtsData;
    QString keyword;
    return parser.readIdent(keyword) && parser.readIdent(d->name) && parser.readString(d->longIdentifier)
        && parser.readInt(d->ecuAddress) && parser.readIdent(d->inputQuantity)
        && parser.readIdent(d->depositName) && parser.readFloat(d->maxDiff)
        && parser.readIdent(d->conversionName) && parser.readInt(d->maxAxisPoints)
        && parser.readFloat(d->lowerLimit) && parser.readFloat(d->upperLimit);
}

bool A2lAxisPts::handleToken(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    if (parser.getCurrentBlock() != QLatin1String("AXIS_PTS"))
        return true; // identifiers of nested blocks
    d.detach();
    const QString& key = token.text();
    if (key == QLatin1String("EXTENDED_LIMITS")) {
        d->hasExtendedLimits = true;
        return parser.readFloat(d->extendedLower) && parser.readFloat(d->extendedUpper);
    }
    if (key == QLatin1String("ECU_ADDRESS_EXTENSION")) {
        d->hasEcuAddressExtension = true;
        return parser.readInt(d->ecuAddressExtension);
    }
    if (key == QLatin1String("DEPOSIT")) {
        QString word;
        if (!parser.readIdent(word))
            return false;
        if (word == QLatin1String("ABSOLUTE"))
            d->deposit = A2L_ABSOLUTE;
        else if (word == QLatin1String("DIFFERENCE"))
            d->deposit = A2L_DIFFERENCE;
        else
            emit parser.error(QStringLiteral("Unexpected token \"") + word + QLatin1Char('"'),
                              parser.getCurrentLineNo());
        return true;
    }
    if (key == QLatin1String("BYTE_ORDER"))
        return parser.readByteOrder(d->byteOrder);
    if (key == QLatin1String("FORMAT"))
        return parser.readFormat(d->format, QStringLiteral("AXIS_PTS ") + d->name);
    if (key == QLatin1String("SYMBOL_LINK"))
        return parser.readStringOrIdent(d->symbolLinkName) && parser.readInt(d->symbolLinkOffset);
    emit parser.error(QStringLiteral("Unexpected token \"") + key + QLatin1Char('"'), parser.getCurrentLineNo());
    return true;
}

bool A2lAxisPts::handleBegin(A2lParser& parser, A2lToken& token)
{
    if (token.text() == QLatin1String("FORMULA")) {
        // The formula text is not kept; the block closes at its own /end.
        QString formula;
        return parser.readString(formula);
    }
    return true;
}

bool A2lAxisPts::handleEnd(A2lParser& parser, A2lToken& token)
{
    if (token.text() != QLatin1String("AXIS_PTS"))
        return true;
    const QSharedPointer<A2lModule> module = parser.getProject().getCurrentModule();
    return module ? module->addAxisPoint(parser, *this) : false;
}

bool A2lAxisPts::resolveReferences(A2lParser& parser)
{
    if (!d)
        return true;
    if (d->conversionName != QLatin1String("NO_COMPU_METHOD") && d->conversionName != QLatin1String("NO_FORMULA")) {
        d->conversion = parser.findConversion(d->conversionName);
        if (!d->conversion.isValid())
            parser.warningResolveFailed(QStringLiteral("conversion"), d->conversionName,
                                        QStringLiteral("AXIS_PTS"), d->name);
    }
    d->recordLayout = parser.findRecoordLayout(d->depositName);
    if (!d->recordLayout.isValid())
        parser.warningResolveFailed(QStringLiteral("recoordlayout"), d->depositName, QStringLiteral("AXIS_PTS"),
                                    d->name);
    d->segment = parser.findMemSegment(d->ecuAddress);
    return true;
}

A2lVariant A2lAxisPts::data(int i, bool raw) const
{
    if (!d || !d->segment || i < 0)
        return A2lVariant(A2L_SLONG);
    const A2lRecordLayout::Record record = d->recordLayout.getRecoord(A2lRecordLayout::AXIS_PTS_X);
    const A2lDataType type = record.dataType;
    if (type == A2L_DT_NONE)
        return A2lVariant(A2L_SLONG);
    const long long size = A2lRecordLayout::dataSize(type);
    const long long address = static_cast<long long>(d->ecuAddress) + record.offset + i * size;
    unsigned char bytes[8] = {};
    if (!d->segment->readDataByAddress(address, static_cast<unsigned short>(size), bytes))
        return A2lVariant(A2L_SLONG);
    const A2lVariant value = d->segment->byteArrayToVariant(bytes, type);
    if (raw)
        return value;
    return A2lVariant(d->conversion.isValid() ? d->conversion.raw2phy(value.toDouble()) : value.toDouble());
}

QString A2lAxisPts::dataAsStr(int i) const
{
    return d ? d->conversion.convertToString(data(i, false)) : QString();
}

QString A2lAxisPts::name() const { return d ? d->name : QString(); }
QString A2lAxisPts::longIdentifier() const { return d ? d->longIdentifier : QString(); }
quint32 A2lAxisPts::ecuAddress() const { return d ? d->ecuAddress : 0; }
QString A2lAxisPts::inputQuantity() const { return d ? d->inputQuantity : QString(); }
QString A2lAxisPts::depositName() const { return d ? d->depositName : QString(); }
QString A2lAxisPts::conversionName() const { return d ? d->conversionName : QString(); }
quint16 A2lAxisPts::MaxAxisPoints() const { return d ? d->maxAxisPoints : 0; }
double A2lAxisPts::lowerLimit() const { return d ? d->lowerLimit : 0.0; }
double A2lAxisPts::upperLimit() const { return d ? d->upperLimit : 0.0; }
double A2lAxisPts::maxDiff() const { return d ? d->maxDiff : 0.0; }
bool A2lAxisPts::hasExtendedLimits() const { return d && d->hasExtendedLimits; }
double A2lAxisPts::extendedLowerLimit() const { return d ? d->extendedLower : 0.0; }
double A2lAxisPts::extendedUpperLimit() const { return d ? d->extendedUpper : 0.0; }
quint16 A2lAxisPts::ecuAddressExtension() const { return d ? d->ecuAddressExtension : 0; }
bool A2lAxisPts::hasEcuAddressExtension() const { return d && d->hasEcuAddressExtension; }
A2lDeposit A2lAxisPts::deposit() const { return d ? d->deposit : A2L_DEPOSIT_NONE; }
A2lEndian A2lAxisPts::byteOrder() const { return d ? d->byteOrder : A2L_ENDIAN_NONE; }
A2lFormat A2lAxisPts::format() const { return d ? d->format : A2lFormat(); }
QString A2lAxisPts::symbolLinkName() const { return d ? d->symbolLinkName : QString(); }
qint16 A2lAxisPts::symbolLinkOffset() const { return d ? d->symbolLinkOffset : 0; }
A2lConversion A2lAxisPts::conversion() const { return d ? d->conversion : A2lConversion(); }
A2lRecordLayout A2lAxisPts::recordLayout() const { return d ? d->recordLayout : A2lRecordLayout(); }
QSharedPointer<A2lMemSegment> A2lAxisPts::memSegment() const
{
    return d ? d->segment : QSharedPointer<A2lMemSegment>();
}
