// KyMccdaqLogHeader: the "mccdaq" log's header text.
#include "kymccdaqlogheader.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

// Writes a recording's settings as a title followed by compact JSON, and reads four of them back.
// toText relies on title() ending in a bar and a space, and parse cuts at the first bar, so the
// title must keep exactly one.
QString KyMccdaqLogHeader::suffix()
{
    return QStringLiteral("mccdaq");
}

QString KyMccdaqLogHeader::title()
{
    return QStringLiteral("MccDAQ Device Log Data File | ");
}

QString KyMccdaqLogHeader::toText() const
{
    // QJsonObject keeps its keys sorted, so the text comes out in
    // alphabetical order.
    QJsonObject o;
    o.insert(QStringLiteral("adcChannelCount"), adcChannelCount);
    o.insert(QStringLiteral("deviceName"), deviceName);
    o.insert(QStringLiteral("digChannelCount"), digChannelCount);
    o.insert(QStringLiteral("gainIndex"), gainIndex);
    o.insert(QStringLiteral("samplFreq"), samplFreq);
    o.insert(QStringLiteral("version"), version);
    return title() + QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool KyMccdaqLogHeader::parse(const QString& text, KyMccdaqLogHeader& header)
{
    qCDebug(kyMccdaq) << "Parsing description:" << text;
    // The first bar is the title's own; a later one inside deviceName stays part of the JSON.
    const int bar = text.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return false;
    const QJsonObject o = QJsonDocument::fromJson(text.mid(bar + 1).toLocal8Bit()).object();
    header.adcChannelCount = o.value(QStringLiteral("adcChannelCount")).toInt();
    header.digChannelCount = o.value(QStringLiteral("digChannelCount")).toInt();
    header.samplFreq = o.value(QStringLiteral("samplFreq")).toDouble();
    header.gainIndex = o.value(QStringLiteral("gainIndex")).toInt();
    return true;
}
