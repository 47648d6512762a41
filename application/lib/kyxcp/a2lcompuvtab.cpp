// A2lCompuVtab: reading a COMPU_VTAB block. Parser thread only.
#include "a2lcompuvtab.h"

#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lproject.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QSharedData>

class A2lCompuVtabPrivate : public QSharedData
{
public:
    QString name;
    QString longIdentifier;
    qint32 type = A2lCompuVtab::TAB_VERB;
    // The declared count. It equals pairs.size() once setup() has succeeded, but can be larger
    // after a setup() that failed midway.
    quint16 pairCount = 0;
    // Kept in file order, duplicates included; A2lConversion::convertToString relies on that order
    // when two pairs share an input.
    QList<QPair<double, QString>> pairs;
    QString defaultValue; // DEFAULT_VALUE; no conversion uses it
};

A2lCompuVtab::A2lCompuVtab() = default;
A2lCompuVtab::A2lCompuVtab(const A2lCompuVtab& other) = default;
A2lCompuVtab& A2lCompuVtab::operator=(const A2lCompuVtab& other) = default;
A2lCompuVtab::~A2lCompuVtab() = default;

void A2lCompuVtab::clear()
{
    // Releases this object's reference only; copies made earlier keep their data.
    d.reset();
}

bool A2lCompuVtab::isValid() const
{
    return d;
}

QString A2lCompuVtab::name() const
{
    return d ? d->name : QString();
}

quint16 A2lCompuVtab::NumberValuePairs() const
{
    return d ? d->pairCount : 0;
}

double A2lCompuVtab::getInVal(int i) const
{
    // The bound is the list, not the declared count, so a partly read table cannot be overrun. 0.0
    // is also a legal input value, so a caller has to check its index itself.
    if (!d || i < 0 || i >= d->pairs.size())
        return 0.0;
    return d->pairs.at(i).first;
}

QString A2lCompuVtab::getOutVal(int i) const
{
    if (!d || i < 0 || i >= d->pairs.size())
        return QString();
    return d->pairs.at(i).second;
}

bool A2lCompuVtab::setup(A2lParser& parser)
{
    QString keyword;
    if (!parser.readIdent(keyword) || keyword != QLatin1String("COMPU_VTAB"))
        return false;
    // Starts with a new data block, so copies of an earlier table are unaffected. From here on
    // isValid() is true even if a later read fails, which makes the return value the sign of
    // success.
    d = new A2lCompuVtabPrivate;
    QString kind;
    if (!parser.readIdent(d->name) || !parser.readString(d->longIdentifier) || !parser.readIdent(kind))
        return false;
    // Another table kind is reported but does not stop the read; the pairs are still taken as
    // number and text.
    if (kind != QLatin1String("TAB_VERB"))
        emit parser.error(QStringLiteral("Unexpected token \"%1\"").arg(kind), parser.getCurrentLineNo());
    if (!parser.readInt(d->pairCount))
        return false;
    d->pairs.reserve(d->pairCount);
    for (int i = 0; i < d->pairCount; ++i) {
        double in = 0.0;
        QString out;
        // A block with the count 2 and the pairs 0 "Off" and 1 "On" gives inputs 0 and 1 at
        // indexes 0 and 1. The first unreadable pair fails the setup.
        if (!parser.readFloat(in) || !parser.readString(out))
            return false;
        d->pairs.append(qMakePair(in, out));
    }
    return true;
}

bool A2lCompuVtab::handleBegin(A2lParser&, A2lToken&)
{
    return true;
}

bool A2lCompuVtab::handleToken(A2lParser& parser, A2lToken& token)
{
    if (!d || token.kind() != A2lToken::TIdent)
        return false;
    // The explicitly shared pointer does not copy on write by itself; without this, the default
    // value would also change in other copies.
    d.detach();
    const QString keyword = token.stringValue();
    if (keyword == QLatin1String("DEFAULT_VALUE"))
        return parser.readString(d->defaultValue);
    // An unknown keyword is reported and then accepted, so the parse goes on.
    emit parser.error(QStringLiteral("Unexpected token \"%1\"").arg(keyword), parser.getCurrentLineNo());
    return true;
}

bool A2lCompuVtab::handleEnd(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    // The end of a nested block also arrives here; only the table's own end registers it.
    if (token.stringValue() != QLatin1String("COMPU_VTAB"))
        return true;
    QSharedPointer<A2lModule> module = parser.getProject().getCurrentModule();
    if (!module)
        return false;
    // The table is handed to the module only now, when its optional keywords have been read.
    return module->addCompuVtab(parser, *this);
}
