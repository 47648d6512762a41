// HEADER and MODULE nesting of the PROJECT block; everything inside a module
// goes to that module (parser thread).
#include "a2lproject.h"

#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2ltoken.h"

struct A2lProject::Private
{
    QString name;
    QString longIdentifier;
    bool valid = false;
    bool inHeader = false;
    QString defaultModuleName;
    QSharedPointer<A2lModule> currentModule;
    QMap<QString, QSharedPointer<A2lModule>> modules;
};

A2lProject::A2lProject()
    : d(new Private)
{
}

A2lProject::~A2lProject() = default;

void A2lProject::clear()
{
    d.reset(new Private);
}

bool A2lProject::isValid() const
{
    return d->valid;
}

bool A2lProject::setup(A2lParser& parser)
{
    QString keyword;
    QString name;
    QString longIdentifier;
    if (!parser.readIdent(keyword) || !parser.readIdent(name) || !parser.readString(longIdentifier)) {
        clear();
        return false;
    }
    d->currentModule.reset();
    d->name = name;
    d->longIdentifier = longIdentifier;
    d->valid = true;
    return true;
}

bool A2lProject::resolveReferences(A2lParser& parser)
{
    for (const QSharedPointer<A2lModule>& module : qAsConst(d->modules)) {
        if (!module->resolveReferences(parser))
            return false;
    }
    return true;
}

bool A2lProject::handleBegin(A2lParser& parser, A2lToken& token)
{
    const QString& keyword = token.text();
    if (keyword == QLatin1String("HEADER")) {
        if (d->currentModule) {
            emit parser.error(QStringLiteral("project HEADER definition not allowed inside MODULE"),
                              parser.getCurrentLineNo());
            parser.setLastResult(A2lParser::ResultFailed);
            return false;
        }
        if (d->inHeader) {
            emit parser.error(QStringLiteral("HEADER definition not allowed recursively"),
                              parser.getCurrentLineNo());
            parser.setLastResult(A2lParser::ResultFailed);
            return false;
        }
        d->inHeader = true;
        return true;
    }
    if (keyword == QLatin1String("MODULE")) {
        if (d->currentModule) {
            emit parser.error(QStringLiteral("MODULE definition not allowed recursively"),
                              parser.getCurrentLineNo());
            parser.setLastResult(A2lParser::ResultFailed);
            return false;
        }
        d->currentModule.reset(new A2lModule);
        if (!d->currentModule->setup(parser))
            return false;
        const QString name = d->currentModule->getName();
        if (d->modules.contains(name)) {
            emit parser.error(QStringLiteral("MODULE named ") + name + QStringLiteral(" is already defined"),
                              parser.getCurrentLineNo());
            parser.setLastResult(A2lParser::ResultFailed);
            d->currentModule.reset();
            return false;
        }
        return true;
    }
    if (d->currentModule)
        return d->currentModule->handleBegin(parser, token);
    emit parser.error(keyword + QStringLiteral(" without MODULE definition"), parser.getCurrentLineNo());
    parser.setLastResult(A2lParser::ResultFailed);
    return false;
}

bool A2lProject::handleEnd(A2lParser& parser, A2lToken& token)
{
    const QString keyword = token.text();
    if (keyword == QLatin1String("HEADER")) {
        if (d->currentModule) {
            emit parser.error(QStringLiteral("premature /end HEADER block inside MODULE \"")
                                  + d->currentModule->getName() + QLatin1Char('"'),
                              parser.getCurrentLineNo());
            parser.setLastResult(A2lParser::ResultFailed);
            return false;
        }
        if (!d->inHeader) {
            emit parser.error(QStringLiteral("unexpected /end HEADER block"), parser.getCurrentLineNo());
            parser.setLastResult(A2lParser::ResultFailed);
            return false;
        }
        d->inHeader = false;
        return true;
    }
    if (keyword == QLatin1String("PROJECT"))
        return true;
    if (d->currentModule) {
        const bool result = d->currentModule->handleEnd(parser, token);
        if (keyword == QLatin1String("MODULE") && d->currentModule->isValid()) {
            const QString name = d->currentModule->getName();
            d->modules.insert(name, d->currentModule);
            if (d->defaultModuleName.isEmpty())
                d->defaultModuleName = name;
            d->currentModule.reset();
        }
        return result;
    }
    emit parser.error(QStringLiteral("No current MODULE"), parser.getCurrentLineNo());
    parser.setLastResult(A2lParser::ResultFailed);
    return false;
}

bool A2lProject::handleToken(A2lParser& parser, A2lToken& token)
{
    if (d->inHeader)
        return true; // VERSION, PROJECT_NO and their values go nowhere
    // An identifier inside PROJECT but outside every HEADER and MODULE has no
    // module to go to and is rejected, as a block there is.
    if (!d->currentModule)
        return false;
    return d->currentModule->handleToken(parser, token);
}

QSharedPointer<A2lModule> A2lProject::getCurrentModule() const
{
    return d->currentModule;
}

QSharedPointer<A2lModule> A2lProject::getDefaultModule() const
{
    return d->modules.value(d->defaultModuleName);
}

QMap<QString, QSharedPointer<A2lModule>> A2lProject::modules() const
{
    return d->modules;
}

QString A2lProject::name() const
{
    return d->name;
}

QString A2lProject::longIdentifier() const
{
    return d->longIdentifier;
}
