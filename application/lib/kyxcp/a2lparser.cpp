// Reading an A2L file block by block, the routing of its tokens to the
// project, and the model facade (parser thread).
#include "a2lparser.h"

#include "a2lcompuvtab.h"
#include "a2lconversion.h"
#include "a2lmodule.h"
#include "a2lproject.h"
#include "a2lrecordlayout.h"
#include "a2lunit.h"
#include "a2lxcp.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>

A2lParser::A2lParser(QObject* parent)
    : QObject(parent), m_project(new A2lProject)
{
}

A2lParser::~A2lParser() = default;

int A2lParser::read(const QString& fileName)
{
    m_fileName = fileName;
    m_duplicateCount = 0;
    m_lastResult = ResultOk;
    m_asap2Version.clear();
    m_a2mlVersion.clear();
    m_project->clear();
    setInputData(QByteArray());

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    setInputData(file.readAll());
    file.close();

    A2lToken token;
    while (m_pos < m_end || !m_pushback.isEmpty()) {
        readTokenX(token);
        if (token.kind() == A2lToken::TUnknown) {
            // A stray byte on the first line (a UTF-8 byte-order mark) does no harm.
            if (m_lineNo == 1)
                continue;
            // Anywhere else a character that starts no token ends the read as
            // a failure, so the rest of the file is not silently dropped. An
            // invalid number has already been reported by the tokenizer.
            const QString text = token.text();
            if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String(".")) {
                const QString shown = text.isEmpty()
                    ? QString(QChar(ushort(token.integerValue())))
                    : text;
                emit error(tr("Unexpected character '%1' (line %2)").arg(shown, QString::number(m_lineNo)),
                           m_lineNo);
            }
            m_lastResult = ResultFailed;
            break;
        }
        const bool ok = handleToken(token);
        if (token.kind() == A2lToken::TUnknown || token.kind() == A2lToken::TEof
            || token.kind() == A2lToken::TError)
            break;
        if (!ok) {
            emit error(QStringLiteral("Parsing A2L failed due to an semantic error"), m_lineNo);
            break;
        }
    }
    m_input.clear();
    m_pos = m_end = nullptr;

    // A file cut short (or empty) would otherwise read as a smaller, sound
    // description: the end of the file must close every block, and a
    // description holds a PROJECT.
    if (m_lastResult == ResultOk) {
        if (!m_blocks.isEmpty()) {
            emit error(tr("Unexpected end of file in block %1").arg(m_blocks.last()), m_lineNo);
            m_lastResult = ResultFailed;
        } else if (!m_project->isValid()) {
            emit error(tr("No PROJECT block in the file"), m_lineNo);
            m_lastResult = ResultFailed;
        } else if (!m_project->getDefaultModule()) {
            // Nothing to measure or calibrate: not a description of an ECU.
            emit error(tr("PROJECT %1 holds no MODULE").arg(m_project->name()), m_lineNo);
            m_lastResult = ResultFailed;
        }
    }

    if (m_duplicateCount != 0)
        emit warning(QStringLiteral("A2L has ") + QString::number(m_duplicateCount)
                         + QStringLiteral(" duplicated symbol definitions"),
                     m_lineNo);
    if (m_lastResult != ResultOk)
        return -1;
    if (m_project->isValid())
        m_project->resolveReferences(*this);
    return 0;
}

bool A2lParser::resolveReferences()
{
    return m_project->isValid() ? m_project->resolveReferences(*this) : false;
}

bool A2lParser::readVersion(A2lToken& token, QString& version)
{
    const QString keyword = token.text();
    readTokenX(token);
    if (token.kind() != A2lToken::TInteger) {
        emit error(QStringLiteral("Integer value-0 expected after ") + keyword, m_lineNo);
        m_lastResult = ResultFailed;
        return false;
    }
    const qint16 major = token.intValue();
    readTokenX(token);
    if (token.kind() != A2lToken::TInteger) {
        emit error(QStringLiteral("Integer value-1 expected after ") + keyword, m_lineNo);
        m_lastResult = ResultFailed;
        return false;
    }
    version = QString::number(major) + QLatin1Char('.') + QString::number(token.intValue());
    return true;
}

bool A2lParser::handleToken(A2lToken& token)
{
    switch (token.kind()) {
    case A2lToken::TBegin:
        readTokenX(token);
        if (token.kind() != A2lToken::TIdent) {
            emit error(tr("Identifier expected after /begin"), m_lineNo);
            m_lastResult = ResultFailed;
        } else {
            const QString name = token.text();
            if (handleBegin(token))
                m_blocks.append(name);
        }
        break;
    case A2lToken::TEnd: {
        readTokenX(token);
        if (token.kind() != A2lToken::TIdent) {
            emit error(tr("Identifier expected after /end"), m_lineNo);
            m_lastResult = ResultFailed;
            break;
        }
        // An /end with no block open is reported like an unmatched one.
        if (m_blocks.isEmpty() || token.text() != m_blocks.last()) {
            emit error(tr("Unmatched /end detected, expected: %1").arg(getCurrentBlock()), m_lineNo);
            m_lastResult = ResultFailed;
            break;
        }
        const bool ok = handleEnd(token);
        m_blocks.removeLast();
        if (m_lastResult == ResultDuplicate) {
            ++m_duplicateCount;
            m_lastResult = ResultOk;
            return true;
        }
        return ok && m_lastResult == ResultOk;
    }
    case A2lToken::TIdent:
        if (!m_blocks.isEmpty()) {
            if (!m_project->handleToken(*this, token)) {
                emit error(tr("Reading variable part object failed"), m_lineNo);
                m_lastResult = ResultFailed;
            }
        } else if (token.text() == QLatin1String("ASAP2_VERSION")) {
            readVersion(token, m_asap2Version);
        } else if (token.text() == QLatin1String("A2ML_VERSION")) {
            readVersion(token, m_a2mlVersion);
        } else {
            m_lastResult = ResultFailed;
        }
        break;
    default:
        // Numbers, strings and operands that no object reads are skipped.
        break;
    }
    return m_lastResult == ResultOk;
}

bool A2lParser::handleBegin(A2lToken& token)
{
    if (token.text() == QLatin1String("PROJECT")) {
        if (!m_blocks.isEmpty()) {
            emit error(QStringLiteral("PROJECT definition only allowed on top-level"), m_lineNo);
            m_lastResult = ResultFailed;
            return false;
        }
        pushToken(token);
        if (!m_project->setup(*this)) {
            m_lastResult = ResultFailed;
            return false;
        }
        return true;
    }
    if (!m_blocks.isEmpty() && m_project->isValid()) {
        if (!m_project->handleBegin(*this, token)) {
            m_lastResult = ResultFailed;
            return false;
        }
        return true;
    }
    emit error(token.text() + QStringLiteral(" definition not allowed on top-level"), m_lineNo);
    m_lastResult = ResultFailed;
    return false;
}

bool A2lParser::handleEnd(A2lToken& token)
{
    if (token.text() == QLatin1String("PROJECT") && m_blocks.size() != 1) {
        emit error(QStringLiteral("missplaced /end PROJECT in A2L"), m_lineNo);
        m_lastResult = ResultFailed;
        return false;
    }
    return m_project->handleEnd(*this, token);
}

void A2lParser::warningResolveFailed(const QString& what, const QString& name, const QString& kind,
                                     const QString& objectName)
{
    emit warning(tr("Unable to resolve %1 '%2' in %3-object '%4'").arg(what, name, kind, objectName),
                 m_lineNo);
}

QString A2lParser::getCurrentBlock() const
{
    return m_blocks.isEmpty() ? QString() : m_blocks.last();
}

void A2lParser::printToken(A2lToken& token)
{
    switch (token.kind()) {
    case A2lToken::TUnknown: qCDebug(kyXcp).noquote() << "TUnknown"; break;
    case A2lToken::TEof: qCDebug(kyXcp).noquote() << "TEof"; break;
    case A2lToken::TError: qCDebug(kyXcp).noquote() << "TError"; break;
    case A2lToken::TInteger:
        qCDebug(kyXcp).noquote() << QStringLiteral("TInteger, value=%1").arg(token.integerValue());
        break;
    case A2lToken::TDouble:
        qCDebug(kyXcp).noquote() << QStringLiteral("TDouble, value=%1").arg(token.doubleValue(), 0, 'g');
        break;
    case A2lToken::TString:
        qCDebug(kyXcp).noquote() << QStringLiteral("TString, value='%1'").arg(token.text());
        break;
    case A2lToken::TIdent:
        qCDebug(kyXcp).noquote() << QStringLiteral("TIdent, value='%1'").arg(token.text());
        break;
    case A2lToken::TOperand:
        qCDebug(kyXcp).noquote()
            << QStringLiteral("TOperand, value='%1'").arg(QChar(ushort(token.integerValue())));
        break;
    case A2lToken::TBegin: qCDebug(kyXcp).noquote() << "TBegin"; break;
    case A2lToken::TEnd: qCDebug(kyXcp).noquote() << "TEnd"; break;
    }
}

// ---- Model facade ----

A2lProject& A2lParser::getProject()
{
    return *m_project;
}

QSharedPointer<A2lModule> A2lParser::getDefaultModule() const
{
    return m_project->getDefaultModule();
}

bool A2lParser::isValid() const
{
    return !m_project->getDefaultModule().isNull();
}

A2lModule* A2lParser::facadeModule() const
{
    if (!m_project->isValid()) {
        qCWarning(kyXcp) << "WARNING: no valid project in A2lParser";
        return nullptr;
    }
    A2lModule* module = m_project->getDefaultModule().data();
    if (!module)
        qCWarning(kyXcp) << "WARNING: no default module in A2lParser ";
    return module;
}

QList<A2lUnit> A2lParser::units() const
{
    A2lModule* module = facadeModule();
    return module ? module->units() : QList<A2lUnit>();
}

A2lConversion A2lParser::findConversion(const QString& name) const
{
    A2lModule* module = facadeModule();
    return module ? module->findConversion(name) : A2lConversion();
}

A2lCompuVtab A2lParser::findConversionTable(const QString& name) const
{
    A2lModule* module = facadeModule();
    return module ? module->findConversionTable(name) : A2lCompuVtab();
}

A2lRecordLayout A2lParser::findRecoordLayout(const QString& name) const
{
    A2lModule* module = facadeModule();
    return module ? module->findRecoordLayout(name) : A2lRecordLayout();
}

QList<A2lConversion> A2lParser::conversions() const
{
    A2lModule* module = facadeModule();
    return module ? module->conversions() : QList<A2lConversion>();
}

QList<A2lCompuVtab> A2lParser::conversionTables() const
{
    A2lModule* module = facadeModule();
    return module ? module->conversionTables() : QList<A2lCompuVtab>();
}

A2lXCP A2lParser::getXCP() const
{
    A2lModule* module = facadeModule();
    return module ? module->getXCPObject() : A2lXCP();
}
