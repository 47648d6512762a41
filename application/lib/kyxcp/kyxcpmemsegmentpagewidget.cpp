// KyXCPMemSegmentPageWidget: the form and the texts of a segment's codes and
// addresses. GUI thread.
#include "kyxcpmemsegmentpagewidget.h"

#include "a2lmemsegment.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>

#include <initializer_list>

namespace {

// The name of a code in a list indexed by code; empty for an unknown code.
QString codeName(int code, std::initializer_list<const char*> names)
{
    if (code < 0 || code >= int(names.size()))
        return QString();
    return QString::fromLatin1(names.begin()[code]);
}

} // namespace

KyXCPMemSegmentPageWidget::KyXCPMemSegmentPageWidget(QWidget* parent) : QWidget(parent)
{
    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_nameLabel = addValueRow(tr("Name:"), QStringLiteral("<name>"), "nameLabel", true);
    m_memoryTypeLabel = addValueRow(tr("Memory type:"), QStringLiteral("<mem-type>"), "memoryTypeLabel", false);
    m_programTypeLabel = addValueRow(tr("Program type:"), QStringLiteral("<prg-type>"), "programTypeLabel", false);
    m_attributeLabel = addValueRow(tr("Attribute:"), QStringLiteral("<attribute>"), "attributeLabel", false);
    m_startAddressLabel =
        addValueRow(tr("Start address:"), QStringLiteral("<start-address>"), "startAddressLabel", false);
    m_endAddressLabel = addValueRow(tr("End address:"), QStringLiteral("<end-address>"), "endAddressLabel", false);
    m_sizeLabel = addValueRow(tr("Size:"), QStringLiteral("<size>"), "sizeLabel", false);
}

KyXCPMemSegmentPageWidget::~KyXCPMemSegmentPageWidget() = default;

QLabel* KyXCPMemSegmentPageWidget::addValueRow(const QString& label, const QString& placeholder,
                                               const char* objectName, bool wordWrap)
{
    auto* value = new QLabel(placeholder, this);
    value->setObjectName(QLatin1String(objectName));
    value->setWordWrap(wordWrap);
    value->setTextFormat(Qt::PlainText);
    static_cast<QFormLayout*>(layout())->addRow(label, value);
    return value;
}

void KyXCPMemSegmentPageWidget::setMemorySegment(QSharedPointer<A2lMemSegment> segment)
{
    m_segment = std::move(segment);
    if (!m_segment)
        return;
    const A2lMemSegment& s = *m_segment;
    m_nameLabel->setText(s.name());
    m_memoryTypeLabel->setText(codeName(s.memoryType(), {"EEPROM", "EPROM", "FLASH", "xRAM", "ROM", "REGISTER"}));
    m_programTypeLabel->setText(codeName(s.programType(),
                                         {"CALIBRATION_VARIABLES", "CODE", "DATA", "EXCLUDE_FROM_FLASH",
                                          "OFFLINE_DATA", "RESERVED", "SERAM", "VARIABLES"}));
    m_attributeLabel->setText(codeName(s.attribute(), {"INTERN", "EXTERN"}));
    const quint32 start = s.getAddress();
    // The first address behind the segment, wrapped to 32 bits.
    const quint32 end = start + quint32(s.getSize());
    m_startAddressLabel->setText(QString::asprintf("%08xh", start));
    m_endAddressLabel->setText(QString::asprintf("%08xh", end));
    m_sizeLabel->setText(QString::number(s.getSize()));
}
