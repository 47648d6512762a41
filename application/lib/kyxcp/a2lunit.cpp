// Reading UNIT blocks (parser thread).
#include "a2lunit.h"

#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lproject.h"

class A2lUnitData : public QSharedData
{
public:
    QString name;
    QString longIdentifier;
    QString display;
    A2lUnit::Kind kind = A2lUnit::DERIVED;
};

A2lUnit::A2lUnit() = default;
A2lUnit::A2lUnit(const A2lUnit& other) = default;
A2lUnit& A2lUnit::operator=(const A2lUnit& other) = default;
A2lUnit::~A2lUnit() = default;

void A2lUnit::clear()
{
    d = nullptr;
}

bool A2lUnit::isValid() const
{
    return d.constData() != nullptr;
}

bool A2lUnit::setup(A2lParser& parser)
{
    d = new A2lUnitData;
    QString keyword;
    QString kind;
    if (!parser.readIdent(keyword) || !parser.readIdent(d->name) || !parser.readString(d->longIdentifier)
        || !parser.readString(d->display) || !parser.readIdent(kind))
        return false;
    if (kind == QLatin1String("DERIVED"))
        d->kind = DERIVED;
    else if (kind == QLatin1String("EXTENDED_SI"))
        d->kind = EXTENDED_SI;
    else
        emit parser.error(QStringLiteral("Unexpected token \"") + kind + QLatin1Char('"'),
                          parser.getCurrentLineNo());
    return true;
}

bool A2lUnit::handleEnd(A2lParser& parser, A2lToken& token)
{
    if (token.text() != QLatin1String("UNIT"))
        return true;
    const QSharedPointer<A2lModule> module = parser.getProject().getCurrentModule();
    return module ? module->addUnit(parser, *this) : false;
}

QString A2lUnit::name() const { return d ? d->name : QString(); }
QString A2lUnit::longIdentifier() const { return d ? d->longIdentifier : QString(); }
QString A2lUnit::display() const { return d ? d->display : QString(); }
A2lUnit::Kind A2lUnit::kind() const { return d ? d->kind : DERIVED; }
