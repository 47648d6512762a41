// Reading the MOD_COMMON block (parser thread).
#include "a2lmodcommon.h"

#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lproject.h"

// Gathers the module-wide settings while their block is parsed and hands them to the current
// module at the block's end. setup creates the data object if there is none, handleToken then
// overwrites single settings, and handleEnd passes the result on. Copies share one data object
// until one of them is written, because non-const access through the pointer detaches
// automatically. The getters work without data too and then return the same defaults as the
// fields.
class A2lModCommonData : public QSharedData
{
public:
    QString comment;
    A2lEndian byteOrder = A2L_ENDIAN_NONE;
    A2lDeposit deposit = A2L_DEPOSIT_NONE;
    quint8 alignByte = 1;
    quint8 alignWord = 2;
    quint8 alignLong = 4;
    quint8 alignFloat16 = 2;
    quint8 alignFloat32 = 4;
    quint8 alignFloat64 = 4; // not 8: the value a module gets without the keyword
    quint8 alignInt64 = 8;
};

A2lModCommon::A2lModCommon() = default;
A2lModCommon::A2lModCommon(const A2lModCommon& other) = default;
A2lModCommon& A2lModCommon::operator=(const A2lModCommon& other) = default;
A2lModCommon::~A2lModCommon() = default;

void A2lModCommon::clear()
{
    // Drops only this object's share of the data; other copies keep theirs, and the getters here
    // return to the defaults.
    d = nullptr;
}

bool A2lModCommon::isValid() const
{
    return d.constData() != nullptr;
}

bool A2lModCommon::setup(A2lParser& parser)
{
    QString keyword;
    QString comment;
    // Both reads go into locals first, so a failed read leaves the existing settings as they were
    // and does not make an empty object valid.
    if (!parser.readIdent(keyword) || !parser.readString(comment))
        return false;
    if (!d)
        d = new A2lModCommonData;
    d->comment = comment;
    return true;
}

bool A2lModCommon::handleToken(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    const QString& key = token.text();
    if (key == QLatin1String("BYTE_ORDER"))
        return parser.readByteOrder(d->byteOrder);
    // Picks the target field so that one read serves the seven keywords. Taking the address goes
    // through the non-const pointer and detaches first, so the read lands in this object's own
    // data and not in a copy's. For ALIGNMENT_WORD, for instance, it points at alignWord, whose
    // default 2 is replaced.
    quint8* alignment = nullptr;
    if (key == QLatin1String("ALIGNMENT_BYTE"))
        alignment = &d->alignByte;
    else if (key == QLatin1String("ALIGNMENT_WORD"))
        alignment = &d->alignWord;
    else if (key == QLatin1String("ALIGNMENT_LONG"))
        alignment = &d->alignLong;
    else if (key == QLatin1String("ALIGNMENT_FLOAT16_IEEE"))
        alignment = &d->alignFloat16;
    else if (key == QLatin1String("ALIGNMENT_FLOAT32_IEEE"))
        alignment = &d->alignFloat32;
    else if (key == QLatin1String("ALIGNMENT_FLOAT64_IEEE"))
        alignment = &d->alignFloat64;
    else if (key == QLatin1String("ALIGNMENT_INT64"))
        alignment = &d->alignInt64;
    if (alignment)
        return parser.readInt(*alignment);
    if (key == QLatin1String("DEPOSIT")) {
        QString word;
        if (!parser.readIdent(word))
            return false;
        // Another word is reported and leaves the deposit at its earlier value; only an unreadable
        // word returns false.
        if (word == QLatin1String("ABSOLUTE"))
            d->deposit = A2L_ABSOLUTE;
        else if (word == QLatin1String("DIFFERENCE"))
            d->deposit = A2L_DIFFERENCE;
        else
            emit parser.error(QStringLiteral("Unexpected token \"") + word + QLatin1Char('"'),
                              parser.getCurrentLineNo());
        return true;
    }
    // DATA_SIZE, S_REC_LAYOUT, ...: reported; the parser skips their values.
    emit parser.error(QStringLiteral("Unexpected token \"") + key + QLatin1Char('"'),
                      parser.getCurrentLineNo());
    return true;
}

bool A2lModCommon::handleEnd(A2lParser& parser, A2lToken& token)
{
    // Ends of other blocks are accepted and ignored; only the block's own end hands the settings
    // over.
    if (token.text() != QLatin1String("MOD_COMMON"))
        return true;
    const QSharedPointer<A2lModule> module = parser.getProject().getCurrentModule();
    return module ? module->setModCommonObject(parser, *this) : false;
}

A2lEndian A2lModCommon::getBYTE_ORDER() const { return d ? d->byteOrder : A2L_ENDIAN_NONE; }
A2lDeposit A2lModCommon::getDEPOSIT() const { return d ? d->deposit : A2L_DEPOSIT_NONE; }
QString A2lModCommon::comment() const { return d ? d->comment : QString(); }
// The fallbacks from here on repeat the initializers in A2lModCommonData. Change both together, or
// a module without the block would report other alignments than one whose block omits the keyword.
quint8 A2lModCommon::getALIGNMENT_BYTE() const { return d ? d->alignByte : 1; }
quint8 A2lModCommon::getALIGNMENT_WORD() const { return d ? d->alignWord : 2; }
quint8 A2lModCommon::getALIGNMENT_LONG() const { return d ? d->alignLong : 4; }
quint8 A2lModCommon::getALIGNMENT_FLOAT16_IEEE() const { return d ? d->alignFloat16 : 2; }
quint8 A2lModCommon::getALIGNMENT_FLOAT32_IEEE() const { return d ? d->alignFloat32 : 4; }
quint8 A2lModCommon::getALIGNMENT_FLOAT64_IEEE() const { return d ? d->alignFloat64 : 4; }
quint8 A2lModCommon::getALIGNMENT_INT64() const { return d ? d->alignInt64 : 8; }
