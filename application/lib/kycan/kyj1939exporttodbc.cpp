// DBC-decoded CSV export of J1939 logs; both passes on the CSV export thread.
#include "kyj1939exporttodbc.h"

#include "kyj1939framedata.h"
#include "kyj1939source.h"
#include "kylogdatafile.h"
#include "kytypeids.h"

namespace {

// Records with this bit set are left out of the header pass.
constexpr quint32 kStatisticFlag = 0x10000;

} // namespace

KyJ1939ExportToDBC::KyJ1939ExportToDBC(KyDataSource* source) : KyCANExportToDBC(source) {}

KyJ1939ExportToDBC::~KyJ1939ExportToDBC() = default;

bool KyJ1939ExportToDBC::startHeaderPass(KyLogDataFile* log_data_file)
{
    const KyReference<KyDataSource> source =
        log_data_file ? log_data_file->getSource() : KyReference<KyDataSource>();
    // Without a log file the reference is empty and the cast gives null, so both a missing file
    // and a foreign source are refused here.
    if (!qobject_cast<KyJ1939Source*>(source.data()))
        return false;
    m_iterator = source->startIterateAll(log_data_file);
    return !m_iterator.isNull();
}

// Steps over foreign and statistic records until one fits. An empty reference means the end of the
// log, or that no iterator is open.
KyReference<KySAEData> KyJ1939ExportToDBC::nextHeaderRecord()
{
    while (m_iterator) {
        const KyReference<KyData> data = m_iterator->nextData();
        if (!data)
            break;
        if (data->getTypeID() != KyTypeId::J1939Frame)
            continue;
        auto* record = static_cast<KyJ1939FrameData*>(data.data());
        if (record->getFlags() & kStatisticFlag)
            continue;
        return KyReference<KySAEData>(record);
    }
    return KyReference<KySAEData>();
}

void KyJ1939ExportToDBC::endHeaderPass()
{
    // Lets go of the iterator, so a later nextHeaderRecord() returns empty until startHeaderPass()
    // succeeds again.
    m_iterator.reset();
}
