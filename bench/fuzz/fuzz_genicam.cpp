// libFuzzer entry of the GenICam description reader: the bytes a camera's
// set-up reads from its memory go through the same unzipping, bounded XML
// pass and feature tables, the first input byte picking the file name of the
// camera's URL (odd: "cam.zip", an archive; even: "cam.xml"). Every register
// the features name is then resolved as a feature read would. An accepted
// description must respect the pass's depth limit, declare no entity, name
// an encoding Qt can decode and, zipped, unpack to at most MaxUnzippedSize.

#include "kyfuzzsupport.h"
#include "kyfuzzxml.h"
#include "kygigaevisiondevice.h"
#include "kygigaevisiondeviceprivate.h"

#include <QtCore/QBuffer>
#include <QtXml/QDomElement>
#include <QtXml/QDomNodeList>

#include <quazip.h>
#include <quazipfile.h>

namespace {

QString firstText(const QDomElement& element, const QString& tag)
{
    const QDomNodeList list = element.elementsByTagName(tag);
    return list.isEmpty() ? QString() : list.at(0).toElement().text().trimmed();
}

// The first entry of an archive, at most one byte past the bound; empty
// when there is none.
QByteArray unzippedDescription(QByteArray archive)
{
    QBuffer buffer(&archive);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip) || !zip.goToFirstFile())
        return QByteArray();
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly))
        return QByteArray();
    return entry.read(KyGigaEVisionDevice::MaxUnzippedSize + 1);
}

void resolveAll(KyGigaEVisionDevicePrivate& d, const QHash<QString, QDomElement>& table)
{
    quint32 address = 0;
    bool bigEndian = false;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        d.resolveRegister(it.key(), address, bigEndian);
        const QString pValue = firstText(*it, QStringLiteral("pValue"));
        if (!pValue.isEmpty())
            d.resolveRegister(pValue, address, bigEndian);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::silenceOnce();
    if (size < 1)
        return 0;
    KyGigaEVisionDevicePrivate d(QHostAddress::LocalHost, QHostAddress::LocalHost, QString(), QString(), QString(),
                                 QString(), QString());
    const bool zipped = data[0] & 1;
    const QByteArray content(reinterpret_cast<const char*>(data + 1), int(size - 1));
    if (!d.parseDescription(zipped ? QStringLiteral("cam.zip") : QStringLiteral("cam.xml"), content))
        return 0;
    KyFuzz::checkAcceptedDocument(d.genicam, KyGigaEVisionDevice::MaxDescriptionDepth);
    const QByteArray xml = zipped ? unzippedDescription(content) : content;
    if (xml.size() > KyGigaEVisionDevice::MaxUnzippedSize)
        __builtin_trap();
    KyFuzz::checkAcceptedBytes(xml, KyGigaEVisionDevice::MaxDescriptionDepth);
    resolveAll(d, d.intRegs);
    resolveAll(d, d.integers);
    resolveAll(d, d.commands);
    resolveAll(d, d.stringRegs);
    return 0;
}
