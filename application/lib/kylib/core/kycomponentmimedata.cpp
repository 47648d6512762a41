#include "kycomponentmimedata.h"

const char* const KyComponentMimeData::MimeType = "application/pelkora.component";

KyComponentMimeData::KyComponentMimeData(KyComponent* component) : m_component(component) {}

KyComponentMimeData::~KyComponentMimeData() = default;

QStringList KyComponentMimeData::formats() const
{
    QStringList list = QMimeData::formats();
    list.append(QString::fromLatin1(MimeType));
    return list;
}

bool KyComponentMimeData::hasFormat(const QString& mimeType) const
{
    if (mimeType == QLatin1String(MimeType))
        return true;
    return QMimeData::hasFormat(mimeType);
}
