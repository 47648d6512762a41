/*
 * Turns the stored records of one parent source into a stream of single signal values. The
 * constructor asks the parent for an iterator over the log file, and stepToNextEvent pulls records
 * from it until one yields a value. getProgress compares the records pulled so far with the
 * iterator's item count, so both share the step counter.
 */
#include "kysensorsignaldataiterator.h"

#include "kydatasource.h"
#include "kydatasourceiterator.h"
#include "kylogdatafile.h"
#include "kysensordata.h"
#include "kysession.h"
#include "kysignaldata.h"

KySensorSignalDataIterator::KySensorSignalDataIterator(KyLogDataFile* file, int valueIndex, KyDataSource* parent)
    : m_valueIndex(valueIndex), m_parent(parent)
{
    if (file) {
        // Without a parent the session is still kept, while stepping ends at once and progress
        // reads 100.
        if (parent)
            m_parentIterator = parent->startIterate(file);
        m_session = file->getSession();
    }
}

KySensorSignalDataIterator::~KySensorSignalDataIterator() = default;

const QString KySensorSignalDataIterator::getObjectText()
{
    return QStringLiteral("Sensor signal data iterator");
}

KyReference<KyData> KySensorSignalDataIterator::stepToNextEvent()
{
    if (!m_parentIterator || m_valueIndex < 0)
        return {};
    while (KyReference<KyData> record = m_parentIterator->nextData()) {
        // Counted before the filters, so passed-over records advance progress too: 50 pulled of
        // 200 gives 25.0, however many values came out.
        ++m_stepCount;
        // A sample's getValue is only defined below getNumberOfValues: a
        // shorter sample (or a record of another kind in the file) is passed
        // over rather than read out of range.
        if (!KySensorData::isSensorData(record.data()))
            continue;
        const auto* sample = static_cast<const KySensorData*>(record.data());
        const auto index = unsigned(m_valueIndex);
        if (index >= sample->getNumberOfValues())
            continue;
        return KyReference<KyData>(new KySignalData(sample->getValue(index).value, record->getTimeStampInUs(), 0));
    }
    return {};
}

double KySensorSignalDataIterator::getProgress()
{
    if (!m_parentIterator)
        return 100.0;
    const quint64 count = m_parentIterator->getItemCount();
    // Keeps an empty log from dividing by zero.
    if (count == 0)
        return 100.0;
    return double(m_stepCount) / double(count) * 100.0;
}

KySession* KySensorSignalDataIterator::getSession()
{
    return m_session.data();
}
