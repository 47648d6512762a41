// Image processor base and its outline record.
#include "kyimageprocessor.h"

#include "kyvideoframedata.h"

namespace {

QPoint scalePoint(const QPoint& p, const QSize& from, const QSize& to)
{
    return QPoint(to.width() * p.x() / from.width(), to.height() * p.y() / from.height());
}

bool keepsPoints(const QSize& from, const QSize& to)
{
    // An empty source size would divide by zero; the outline stays as it is.
    return from == to || from.width() <= 0 || from.height() <= 0;
}

} // namespace

QPolygon KyImageProcessor::Object::scale(const QSize& from, const QSize& to) const
{
    if (keepsPoints(from, to))
        return polygon;
    QPolygon scaled;
    scaled.reserve(polygon.size());
    for (const QPoint& p : polygon)
        scaled.append(scalePoint(p, from, to));
    return scaled;
}

QPoint KyImageProcessor::Object::scaleInfoPos(const QSize& from, const QSize& to) const
{
    if (keepsPoints(from, to))
        return infoPos;
    return scalePoint(infoPos, from, to);
}

KyImageProcessor::KyImageProcessor()
{
    static const int listType = qRegisterMetaType<QList<KyImageProcessor::Object>>("QList<KyImageProcessor::Object>");
    Q_UNUSED(listType)
}

KyImageProcessor::~KyImageProcessor() = default;
