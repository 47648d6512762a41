// A2lAxisPts: reading an AXIS_PTS block, resolving its references (parser
// thread) and reading its points out of the memory image (the model's thread).
#include "a2laxispts.h"

#include "a2lelementaccess.h"
#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lproject.h"

#include <QtCore/QSharedData>

class A2lAxisPtsPrivate : public QSharedData
{
public:
    QString name;
    QString longIdentifier;
    quint32 ecuAddress = 0;
    QString inputQuantity;
    QString depositName;
    A2lRecordLayout recordLayout; // empty until resolved
    double maxDiff = 0.0;
    QString conversionName;
    A2lConversion conversion; // empty until resolved
    quint16 maxAxisPoints = 0;
    double lowerLimit = 0.0;
    double upperLimit = 0.0;
    // Read and kept; the point reads do not use them.
    bool hasExtendedLimits = false;
    double extendedLower = 0.0;
    double extendedUpper = 0.0;
    quint16 ecuAddressExtension = 0;
    bool hasEcuAddressExtension = false;
    A2lDeposit deposit = A2L_DEPOSIT_NONE;
    A2lEndian byteOrder = A2L_ENDIAN_NONE;
    A2lFormat format;
    QString symbolLink;
    qint16 symbolOffset = 0;
    // The segment holding the address, set during resolution.
    QSharedPointer<A2lMemSegment> segment;
};

namespace {

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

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
    return d;
}

bool A2lAxisPts::setup(A2lParser& parser)
{
    QString keyword;
    if (!parser.readIdent(keyword) || keyword != QLatin1String("AXIS_PTS"))
        return false;
    d = new A2lAxisPtsPrivate;
    return parser.readIdent(d->name) && parser.readString(d->longIdentifier) && parser.readInt(d->ecuAddress)
        && parser.readIdent(d->inputQuantity) && parser.readIdent(d->depositName) && parser.readFloat(d->maxDiff)
        && parser.readIdent(d->conversionName) && parser.readInt(d->maxAxisPoints)
        && parser.readFloat(d->lowerLimit) && parser.readFloat(d->upperLimit);
}

bool A2lAxisPts::handleToken(A2lParser& parser, A2lToken& token)
{
    if (!d || token.kind() != A2lToken::TIdent)
        return false;
    // Identifiers of nested blocks are dropped.
    if (parser.getCurrentBlock() != QLatin1String("AXIS_PTS"))
        return true;
    d.detach();
    const QString& keyword = token.text();
    if (keyword == QLatin1String("EXTENDED_LIMITS")) {
        if (!parser.readFloat(d->extendedLower) || !parser.readFloat(d->extendedUpper))
            return false;
        d->hasExtendedLimits = true;
        return true;
    }
    if (keyword == QLatin1String("ECU_ADDRESS_EXTENSION")) {
        if (!parser.readInt(d->ecuAddressExtension))
            return false;
        d->hasEcuAddressExtension = true;
        return true;
    }
    if (keyword == QLatin1String("DEPOSIT")) {
        QString word;
        if (!parser.readIdent(word))
            return false;
        if (word == QLatin1String("ABSOLUTE"))
            d->deposit = A2L_ABSOLUTE;
        else if (word == QLatin1String("DIFFERENCE"))
            d->deposit = A2L_DIFFERENCE;
        else
            emit parser.error(QStringLiteral("Unexpected token ") + quoted(word), parser.getCurrentLineNo());
        return true;
    }
    if (keyword == QLatin1String("BYTE_ORDER"))
        return parser.readByteOrder(d->byteOrder);
    if (keyword == QLatin1String("FORMAT"))
        return parser.readFormat(d->format);
    if (keyword == QLatin1String("SYMBOL_LINK"))
        return parser.readStringOrIdent(d->symbolLink) && parser.readInt(d->symbolOffset);
    emit parser.error(QStringLiteral("Unexpected token ") + quoted(keyword), parser.getCurrentLineNo());
    return true;
}

bool A2lAxisPts::handleBegin(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    // The formula string follows the keyword; the block then closes at its /end.
    if (token.text() == QLatin1String("FORMULA")) {
        QString formula;
        return parser.readString(formula);
    }
    return true;
}

bool A2lAxisPts::handleEnd(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    if (token.text() != QLatin1String("AXIS_PTS"))
        return true;
    QSharedPointer<A2lModule> module = parser.getProject().getCurrentModule();
    return module ? module->addAxisPoint(parser, *this) : false;
}

bool A2lAxisPts::resolveReferences(A2lParser& parser)
{
    if (!d)
        return true;
    // Written into the shared data: the copies that COM_AXIS descriptions
    // already hold see the references too.
    if (d->conversionName != QLatin1String("NO_COMPU_METHOD") && d->conversionName != QLatin1String("NO_FORMULA")) {
        d->conversion = parser.findConversion(d->conversionName);
        if (!d->conversion.isValid())
            parser.warningResolveFailed(QStringLiteral("conversion"), d->conversionName, QStringLiteral("AXIS_PTS"),
                                        d->name);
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
    if (!d)
        return A2lVariant(qint32(0));
    const A2lRecordLayout::Record record = d->recordLayout.getRecoord(A2lRecordLayout::AXIS_PTS_X);
    A2lVariant value(qint32(0));
    if (record.type != A2lRecordLayout::NO_RECORD) {
        const long long address = (long long)d->ecuAddress + record.offset
            + (long long)i * A2lRecordLayout::dataSize(record.dataType);
        value = A2lElementAccess::read(d->segment, address, record.dataType);
    }
    if (raw)
        return value;
    return A2lVariant(d->conversion.raw2phy(value.toDouble()));
}

QString A2lAxisPts::dataAsStr(int i) const
{
    return d ? d->conversion.convertToString(data(i, false)) : QString();
}

QString A2lAxisPts::name() const
{
    return d ? d->name : QString();
}

QString A2lAxisPts::longIdentifier() const
{
    return d ? d->longIdentifier : QString();
}

quint32 A2lAxisPts::ecuAddress() const
{
    return d ? d->ecuAddress : 0;
}

QString A2lAxisPts::depositName() const
{
    return d ? d->depositName : QString();
}

QString A2lAxisPts::conversionName() const
{
    return d ? d->conversionName : QString();
}

quint16 A2lAxisPts::MaxAxisPoints() const
{
    return d ? d->maxAxisPoints : 0;
}

A2lDeposit A2lAxisPts::deposit() const
{
    return d ? d->deposit : A2L_DEPOSIT_NONE;
}

A2lEndian A2lAxisPts::byteOrder() const
{
    return d ? d->byteOrder : A2L_ENDIAN_NONE;
}

A2lFormat A2lAxisPts::format() const
{
    return d ? d->format : A2lFormat();
}

A2lConversion A2lAxisPts::conversion() const
{
    return d ? d->conversion : A2lConversion();
}

A2lRecordLayout A2lAxisPts::recordLayout() const
{
    return d ? d->recordLayout : A2lRecordLayout();
}

QSharedPointer<A2lMemSegment> A2lAxisPts::memSegment() const
{
    return d ? d->segment : QSharedPointer<A2lMemSegment>();
}
