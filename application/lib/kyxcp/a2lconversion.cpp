// A2lConversion: reading a COMPU_METHOD block, resolving its COMPU_VTAB and
// converting values. Reading on the parser's thread; the conversions are const
// and run on any thread that holds a copy.
#include "a2lconversion.h"

#include "a2lcompuvtab.h"
#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lproject.h"

#include <QtCore/QSharedData>

#include <cmath>
#include <limits>

// Shared by all copies of one conversion. handleToken() and handleBegin() detach before they
// write, while resolveReferences() writes to the shared block on purpose.
class A2lConversionPrivate : public QSharedData
{
public:
    QString name;
    QString longIdentifier;
    A2lConversion::Type type = A2lConversion::IDENTICAL;
    A2lFormat format;
    QString unit;
    QString formula;
    QString inverseFormula; // FORMULA_INV inside FORMULA; read, not evaluated
    QString tableRef;       // COMPU_TAB_REF or STATUS_STRING_REF, the later wins
    QString refUnit;
    A2lCompuVtab table;     // empty until references are resolved
    // LINEAR uses a and b alone; RAT_FUNC uses all six, under the letters of the formula in
    // raw2phy().
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0, e = 0.0, f = 0.0;
    int coeffCount = 0;
};

namespace {

// The order must match A2lConversion::Type, because setup() casts the index of the matching word
// to the enum: "LINEAR" is at index 2 and LINEAR is 2.
const char* const kTypeWords[] = {"IDENTICAL", "FORM", "LINEAR", "RAT_FUNC", "TAB_INTP", "TAB_NOINTP", "TAB_VERB"};

} // namespace

A2lConversion::A2lConversion() = default;
A2lConversion::A2lConversion(const A2lConversion& other) = default;
A2lConversion& A2lConversion::operator=(const A2lConversion& other) = default;
A2lConversion::~A2lConversion() = default;

void A2lConversion::clear()
{
    d.reset();
}

bool A2lConversion::isValid() const
{
    return d;
}

QString A2lConversion::name() const
{
    return d ? d->name : QString();
}

A2lConversion::Type A2lConversion::type() const
{
    return d ? d->type : IDENTICAL;
}

QString A2lConversion::unit() const
{
    return d ? d->unit : QString();
}

A2lFormat A2lConversion::format() const
{
    return d ? d->format : A2lFormat();
}

bool A2lConversion::setup(A2lParser& parser)
{
    QString keyword;
    if (!parser.readIdent(keyword) || keyword != QLatin1String("COMPU_METHOD"))
        return false;
    // The new block leaves earlier copies untouched and resets the coefficients, formula and table
    // to their defaults.
    d = new A2lConversionPrivate;
    QString kind;
    if (!parser.readIdent(d->name) || !parser.readString(d->longIdentifier) || !parser.readIdent(kind))
        return false;
    bool known = false;
    for (int i = 0; i < int(sizeof(kTypeWords) / sizeof(kTypeWords[0])); ++i) {
        if (kind == QLatin1String(kTypeWords[i])) {
            d->type = Type(i);
            known = true;
            break;
        }
    }
    // An unknown word is only reported. The type stays IDENTICAL, so values pass through
    // unconverted and the rest of the block is still read.
    if (!known)
        emit parser.error(QStringLiteral("Unexpected token \"%1\"").arg(kind), parser.getCurrentLineNo());
    else if (d->type == LINEAR)
        qCDebug(kyXcp) << "COMPU method linear" << d->name;
    QString unit;
    if (!parser.readFormat(d->format, QStringLiteral("COMPU_METHOD ") + d->name) || !parser.readString(unit))
        return false;
    // "deg C" is kept as "deg": the unit ends at its first blank.
    unit = unit.trimmed();
    // The unit was trimmed first; otherwise a leading blank would make this loop stop at once and
    // leave an empty unit.
    int blank = 0;
    while (blank < unit.size() && unit.at(blank) != QLatin1Char(' ') && unit.at(blank) != QLatin1Char('\t'))
        ++blank;
    d->unit = unit.left(blank);
    return true;
}

bool A2lConversion::handleToken(A2lParser& parser, A2lToken& token)
{
    if (!d || token.kind() != A2lToken::TIdent)
        return false;
    // Separates this object from its copies before any field is changed; the pointer type does not
    // do so on its own.
    d.detach();
    const QString keyword = token.stringValue();
    if (keyword == QLatin1String("COEFFS")) {
        d->coeffCount = 0;
        // File order is a to f. The pointers let one loop fill the fields, and those read before a
        // failure keep their new values.
        double* const coeffs[] = {&d->a, &d->b, &d->c, &d->d, &d->e, &d->f};
        for (double* value : coeffs) {
            if (!parser.readFloat(*value))
                return false;
            ++d->coeffCount;
        }
        return true;
    }
    // Gives slope and offset, phys = a * raw + b. With 0.5 and -40 a raw 100 becomes 10, and
    // phy2raw() turns 10 back into (10 + 40) / 0.5 = 100.
    if (keyword == QLatin1String("COEFFS_LINEAR")) {
        d->coeffCount = 0;
        if (!parser.readFloat(d->a))
            return false;
        ++d->coeffCount;
        if (!parser.readFloat(d->b))
            return false;
        ++d->coeffCount;
        return true;
    }
    // Both keywords fill the same field, so a method has one table at most.
    if (keyword == QLatin1String("COMPU_TAB_REF") || keyword == QLatin1String("STATUS_STRING_REF"))
        return parser.readIdent(d->tableRef);
    if (keyword == QLatin1String("REF_UNIT"))
        return parser.readIdent(d->refUnit);
    // The inverse formula belongs to the FORMULA block (ASAM MCD-2 MC).
    if (keyword == QLatin1String("FORMULA_INV") && parser.getCurrentBlock() == QLatin1String("FORMULA"))
        return parser.readString(d->inverseFormula);
    // Any other identifier fails the parse, which is stricter than A2lCompuVtab, where it is
    // merely reported.
    return false;
}

bool A2lConversion::handleBegin(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    if (token.stringValue() == QLatin1String("FORMULA")) {
        // The formula text is written to the data, so it needs the same detach as in
        // handleToken().
        d.detach();
        return parser.readString(d->formula);
    }
    return true;
}

bool A2lConversion::handleEnd(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    // The end of an inner block such as FORMULA is passed over; the method is registered at its
    // own end only.
    if (token.stringValue() != QLatin1String("COMPU_METHOD"))
        return true;
    QSharedPointer<A2lModule> module = parser.getProject().getCurrentModule();
    if (!module)
        return false;
    return module->addConversion(parser, *this);
}

bool A2lConversion::resolveReferences(A2lParser& parser)
{
    if (!d)
        return false;
    // A method without a table reference has nothing to resolve and counts as success.
    if (d->tableRef.isEmpty())
        return true;
    // Written into the shared data without a private copy, so that every copy
    // already handed out (measurements, characteristics) sees the table.
    d->table = parser.findConversionTable(d->tableRef);
    // A missing table is a warning, not a failure. The table stays invalid and convertToString()
    // falls back to the number format.
    if (!d->table.isValid())
        parser.warningResolveFailed(QStringLiteral("Conversion_table"), d->tableRef,
                                    QStringLiteral("COMPU_METHOD"), d->name);
    return true;
}

double A2lConversion::raw2phy(double x) const
{
    if (!d)
        return x;
    switch (d->type) {
    case LINEAR:
        return d->a * x + d->b;
    case RAT_FUNC: {
        // x = (a*P^2 + b*P + c) / (d*P^2 + e*P + f), solved for P.
        const double A = x * d->d - d->a;
        const double B = x * d->e - d->b;
        const double C = x * d->f - d->c;
        // Without a quadratic part the equation is B * P + C = 0, and dividing by 2 * A would
        // fail. With b = 10, f = 1 and the rest 0, a raw 50 gives A = 0, B = -10 and P = (0 - 50)
        // / -10 = 5.
        if (std::fabs(A) <= 1e-12)
            return (d->c - x * d->f) / B;
        const double disc = B * B - 4.0 * A * C;
        // No real physical value belongs to this raw value; NaN marks that instead of a plausible
        // number.
        if (disc < 0.0)
            return std::numeric_limits<double>::quiet_NaN();
        // Of the two roots only the one with the added square root is returned. With a = 1, f = 1
        // and the rest 0, a raw 9 gives A = -1, B = 0, C = 9 and the result 6 / -2 = -3.
        return (std::sqrt(disc) - B) / (2.0 * A);
    }
    // The table and formula kinds end up here too, so for TAB_VERB the physical value is still the
    // number that convertToString() looks up.
    default:
        qCDebug(kyXcp) << "A2l raw2phy - unknown type" << int(d->type);
        return x;
    }
}

double A2lConversion::phy2raw(double x) const
{
    if (!d)
        return x;
    switch (d->type) {
    case LINEAR:
        // A slope of practically zero cannot be inverted; 0 is returned instead of dividing by it.
        if (std::fabs(d->a) <= 1e-12)
            return 0.0;
        return (x - d->b) / d->a;
    case RAT_FUNC:
        // The fraction is evaluated directly. With b = 10 and f = 1, the physical 5 gives 50 / 1 =
        // 50, the inverse of the raw2phy() example.
        return (d->a * x * x + d->b * x + d->c) / (d->d * x * x + d->e * x + d->f);
    default:
        qCDebug(kyXcp) << "A2l phy2raw - unknown type" << int(d->type);
        return x;
    }
}

QString A2lConversion::convertToString(const A2lVariant& value) const
{
    // Without a method there is no format, so six significant digits are shown: 1234567 appears as
    // 1.23457e+06.
    if (!d)
        return QString::number(value.toDouble(), 'g', 6);
    if (d->type == TAB_VERB && d->table.isValid()) {
        const double x = value.toDouble();
        // Last pair first, so that of two pairs with one input the later wins.
        for (int i = d->table.NumberValuePairs() - 1; i >= 0; --i) {
            const double in = d->table.getInVal(i);
            // Equality within about one part in 10^12, which absorbs rounding in computed values.
            // Two zeros match because 0 >= 0 holds; 3 against 4 fails because 3 is less than 1e12.
            // A zero matches nothing but zero.
            if (qMin(std::fabs(x), std::fabs(in)) >= std::fabs(x - in) * 1e12)
                return d->table.getOutVal(i);
        }
    }
    // Reached by the other kinds, by a TAB_VERB whose table is unresolved and by a value that no
    // pair matches.
    return d->format.toString(value);
}
