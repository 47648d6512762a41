// KyXCPMemSegmentPageWidget: the A2L explorer's read-only page of one memory
// segment (name, kinds, address range and size). GUI thread.
#ifndef KYXCPMEMSEGMENTPAGEWIDGET_H
#define KYXCPMEMSEGMENTPAGEWIDGET_H

#include "kyxcp_global.h"

#include <QtCore/QSharedPointer>
#include <QtWidgets/QWidget>

class A2lMemSegment;
class QLabel;

class KYXCP_EXPORT KyXCPMemSegmentPageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KyXCPMemSegmentPageWidget(QWidget* parent = nullptr);
    ~KyXCPMemSegmentPageWidget() override;

    // Keeps the segment (shared with the description) and shows it; a null
    // segment is kept and leaves the rows as they are.
    void setMemorySegment(QSharedPointer<A2lMemSegment> segment);
    QSharedPointer<A2lMemSegment> memorySegment() const { return m_segment; }

private:
    QLabel* addValueRow(const QString& label, const QString& placeholder, const char* objectName, bool wordWrap);

    QSharedPointer<A2lMemSegment> m_segment;
    QLabel* m_nameLabel;
    QLabel* m_memoryTypeLabel;
    QLabel* m_programTypeLabel;
    QLabel* m_attributeLabel;
    QLabel* m_startAddressLabel;
    QLabel* m_endAddressLabel;
    QLabel* m_sizeLabel;
};

#endif // KYXCPMEMSEGMENTPAGEWIDGET_H
