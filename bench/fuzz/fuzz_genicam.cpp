// libFuzzer entry of the GenICam description reader: the bytes a camera's
// set-up reads from its memory go through the same unzipping, bounded XML
// pass and feature tables, the first input byte picking the file name of the
// camera's URL (odd: "cam.zip", an archive; even: "cam.xml"). Every register
// the features name is then resolved as a feature read would. An accepted
// description must respect the pass's depth limit and declare no entity.

#include "kyfuzzsupport.h"
#include "kyfuzzxml.h"
#include "kygigaevisiondevice.h"
#include "kygigaevisiondeviceprivate.h"

#include <QtXml/QDomElement>
#include <QtXml/QDomNodeList>

namespace {

QString firstText(const QDomElement& element, const QString& tag)
{
    const QDomNodeList list = element.elementsByTagName(tag);
    return list.isEmpty() ? QString() : list.at(0).toElement().text().trimmed();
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
    const QString name = (data[0] & 1) ? QStringLiteral("cam.zip") : QStringLiteral("cam.xml");
    if (!d.parseDescription(name, QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1))))
        return 0;
    KyFuzz::checkAcceptedDocument(d.genicam, KyGigaEVisionDevice::MaxDescriptionDepth);
    resolveAll(d, d.intRegs);
    resolveAll(d, d.integers);
    resolveAll(d, d.commands);
    resolveAll(d, d.stringRegs);
    return 0;
}
