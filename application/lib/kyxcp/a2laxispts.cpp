// A2lAxisPts: reading an AXIS_PTS block, resolving its conversion, record
// layout and memory segment, and reading its points from the image. Parser
// thread while reading; data() on the thread that owns the module.
#include "a2laxispts.h"

#include "a2lconversion.h"
#include "a2lformat.h"
#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lproject.h"
#include "a2lrecordlayout.h"
#include "a2ltoken.h"

#include <QtCore/QSharedData>
#include <QtCore/QSharedPointer>

class A2lAxisPtsPrivate : public QSharedData
{
public:
    QString name;
    QString longIdentifier;
    quint32 ecuAddress = 0;
    // Read and stored; the point reads do not use them.
    QString inputQuantity;
    double maxDiff = 0.0;
    double lowerLimit = 0.0;
    double upperLimit = 0.0;
    bool hasExtendedLimits = false;
    double extendedLowerLimit = 0.0;
    double extendedUpperLimit = 0.0;
    quint16 ecuAddressExtension = 0;
    bool hasEcuAddressExtension = false;
    A2lDeposit deposit = A2L_DEPOSIT_NONE;
    A2lEndian byteOrder = A2L_ENDIAN_NONE;
    A2lFormat format;
    QString symbolLink;
    qint16 symbolLinkOffset = 0;

    QString depositName;
    A2lRecordLayout recordLayout; // empty until resolved
    QString conversionName;
    A2lConversion conversion;     // empty until resolved
    quint16 maxAxisPoints = 0;
    QSharedPointer<A2lMemSegment> segment; // holds the ECU address; set when resolved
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
    return d;
}

QString A2lAxisPts::name() const
{
    return d ? d->name : QString();
}

quint16 A2lAxisPts::MaxAxisPoints() const
{
    return d ? d->maxAxisPoints : 0;
}

quint32 A2lAxisPts::ecuAddress() const
{
    return d ? d->ecuAddress : 0;
}

bool A2lAxisPts::setup(A2lParser& parser)
{
    QString keyword;
    if (!parser.readIdent(keyword) || keyword != QLatin1String("AXIS_PTS"))
        return false;
    d = new A2lAxisPtsPrivate;
    return parser.readIdent(d->name) && parser.readString(d->longIdentifier) && parser.readInt(d->ecuAddress)
        && parser.readIdent(d->inputQuantity) && parser.readIdent(d->depositName)
        && parser.readFloat(d->maxDiff) && parser.readIdent(d->conversionName)
        && parser.readInt(d->maxAxisPoints) && parser.readFloat(d->lowerLimit)
        && parser.readFloat(d->upperLimit);
}

bool A2lAxisPts::handleToken(A2lParser& parser, A2lToken& token)
{
    if (!d || token.kind() != A2lToken::TIdent)
        return false;
    // Identifiers inside nested blocks (IF_DATA, ANNOTATION ...) are dropped.
    if (parser.getCurrentBlock() != QLatin1String("AXIS_PTS"))
        return true;
    d.detach();
    const QString& keyword = token.text();
    if (keyword == QLatin1String("EXTENDED_LIMITS")) {
        d->hasExtendedLimits = true;
        return parser.readFloat(d->extendedLowerLimit) && parser.readFloat(d->extendedUpperLimit);
    }
    if (keyword == QLatin1String("ECU_ADDRESS_EXTENSION")) {
        d->hasEcuAddressExtension = true;
        return parser.readInt(d->ecuAddressExtension);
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
            emit parser.error(QStringLiteral("Unexpected token \"%1\"").arg(word), parser.getCurrentLineNo());
        return true;
    }
    if (keyword == QLatin1String("BYTE_ORDER"))
        return parser.readByteOrder(d->byteOrder);
    if (keyword == QLatin1String("FORMAT"))
        return parser.readFormat(d->format);
    if (keyword == QLatin1String("SYMBOL_LINK"))
        return parser.readStringOrIdent(d->symbolLink) && parser.readInt(d->symbolLinkOffset);
    emit parser.error(QStringLiteral("Unexpected token \"%1\"").arg(keyword), parser.getCurrentLineNo());
    return true;
}

bool A2lAxisPts::handleBegin(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    if (token.text() == QLatin1String("FORMULA")) {
        QString formula; // not kept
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
    if (!module)
        return false;
    return module->addAxisPoint(parser, *this);
}

bool A2lAxisPts::resolveReferences(A2lParser& parser)
{
    if (!d)
        return true;
    // Written into the shared data: every copy handed out sees them.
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
    const A2lVariant nothing(qint32(0));
    if (!d || !d->segment || i < 0)
        return nothing;
    const A2lRecordLayout::Record record = d->recordLayout.getRecoord(A2lRecordLayout::AXIS_PTS_X);
    if (record.type != A2lRecordLayout::AXIS_PTS_X)
        return nothing;
    const int size = A2lRecordLayout::dataSize(record.dataType);
    const long long address = (long long)d->ecuAddress + record.offset + (long long)i * size;
    if (!d->segment->containsRange(address, unsigned(size)))
        return nothing;
    unsigned char bytes[8] = {};
    d->segment->readDataByAddress(address, quint16(size), bytes);
    const A2lVariant value = d->segment->byteArrayToVariant(bytes, record.dataType);
    if (raw)
        return value;
    return A2lVariant(d->conversion.raw2phy(value.toDouble()));
}

QString A2lAxisPts::dataAsStr(int i) const
{
    if (!d)
        return QString();
    return d->conversion.convertToString(A2lVariant(data(i, false).toDouble()));
}
