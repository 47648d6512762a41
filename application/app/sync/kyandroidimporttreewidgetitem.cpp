#include "kyandroidimporttreewidgetitem.h"

#include <QtGui/QIcon>

KyAndroidImportTreeWidgetItem::KyAndroidImportTreeWidgetItem(KySyncSessionRecord* session) : m_session(session)
{
    setFlags(flags() | Qt::ItemIsUserCheckable);
    setCheckState(0, Qt::Unchecked);
    setIcon(1, QIcon(QStringLiteral(":/icons/session/clapperboard.png")));
    setText(1, m_session->getObjectText());
    setText(2, m_session->dateTime.toString(Qt::ISODate));
    setText(3, sizeText(m_session->size));
    setText(4, m_session->comment);
}

QString KyAndroidImportTreeWidgetItem::sizeText(qint64 bytes)
{
    const double s = double(bytes);
    if (s / double(1 << 30) > 1)
        return QString::asprintf("%.2lf Gb", s / double(1 << 30));
    if (s / double(1 << 20) > 1)
        return QString::asprintf("%.2lf Mb", s / double(1 << 20));
    if (s / double(1 << 10) > 1)
        return QString::asprintf("%.2lf Kb", s / double(1 << 10));
    return QString::number(bytes) + QStringLiteral(" bytes");
}
