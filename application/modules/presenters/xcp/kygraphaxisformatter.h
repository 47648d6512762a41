// KyGraphAxisFormatter: a 3-D value axis formatter with fixed labels, one per
// integer position ("GraphAxisFormatter" 1.0 in "com.drevant.Pelkora");
// the map view labels its axes with the axis point texts. GUI thread.
#ifndef KYGRAPHAXISFORMATTER_H
#define KYGRAPHAXISFORMATTER_H

#include <QtCore/QStringList>
#include <QtDataVisualization/QValue3DAxisFormatter>

class KyGraphAxisFormatter : public QtDataVisualization::QValue3DAxisFormatter
{
    Q_OBJECT
public:
    explicit KyGraphAxisFormatter(QObject* parent = nullptr);
    ~KyGraphAxisFormatter() override;

    // Pads the list with empty labels up to index; a negative index is ignored.
    Q_INVOKABLE void setLabelAt(int index, const QString& label);
    QStringList labels() const { return m_labels; }

    // The label at the value truncated toward zero, else the base's text.
    QString stringForValue(qreal value, const QString& format) const override;

protected:
    QtDataVisualization::QValue3DAxisFormatter* createNewInstance() const override;
    void populateCopy(QtDataVisualization::QValue3DAxisFormatter& copy) const override;

private:
    QStringList m_labels;
};

#endif // KYGRAPHAXISFORMATTER_H
