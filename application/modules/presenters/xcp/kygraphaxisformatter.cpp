// The fixed-label axis formatter. GUI thread (the graph's renderer reads its
// copy, made by populateCopy).
#include "kygraphaxisformatter.h"

#include <cmath>

// Shows fixed texts at whole-number axis positions and leaves other values to the base formatter;
// createNewInstance() and populateCopy() carry the texts into copies.
KyGraphAxisFormatter::KyGraphAxisFormatter(QObject* parent) : QValue3DAxisFormatter(parent) {}

KyGraphAxisFormatter::~KyGraphAxisFormatter() = default;

void KyGraphAxisFormatter::setLabelAt(int index, const QString& label)
{
    if (index < 0)
        return;
    // Setting index 3 first leaves 0 to 2 as empty labels, which stringForValue() returns as they
    // are.
    while (m_labels.size() <= index)
        m_labels.append(QString());
    m_labels[index] = label;
    markDirty(true);
}

QString KyGraphAxisFormatter::stringForValue(qreal value, const QString& format) const
{
    // Truncated toward zero: -0.5 is position 0.
    const double position = std::trunc(value);
    if (position >= 0 && position < m_labels.size())
        return m_labels.at(int(position));
    return QValue3DAxisFormatter::stringForValue(value, format);
}

QtDataVisualization::QValue3DAxisFormatter* KyGraphAxisFormatter::createNewInstance() const
{
    return new KyGraphAxisFormatter;
}

void KyGraphAxisFormatter::populateCopy(QtDataVisualization::QValue3DAxisFormatter& copy) const
{
    QValue3DAxisFormatter::populateCopy(copy);
    // The cast relies on createNewInstance() having made the copy; a plain base formatter here
    // would be undefined behaviour.
    static_cast<KyGraphAxisFormatter&>(copy).m_labels = m_labels;
}
