#include "kydatasourceiterator.h"

#include "kydata.h"
#include "kydatasource.h"
#include "kylogdatafile.h"

KyDataSourceIterator::KyDataSourceIterator(KyDataSource* source, KyLogDataFile* logFile)
    : m_source(source), m_logFile(logFile)
{
}

KyDataSourceIterator::~KyDataSourceIterator() = default;

const QString KyDataSourceIterator::getObjectText()
{
    const QString sourceText = m_source ? m_source->getDisplayText() : QString();
    const QString fileText = m_logFile ? m_logFile->getObjectText() : QString();
    return sourceText + QStringLiteral(" - Iterator on: ") + fileText;
}

KyDataSource* KyDataSourceIterator::getSource() const
{
    return m_source.data();
}

KyLogDataFile* KyDataSourceIterator::getLogFile() const
{
    return m_logFile.data();
}
