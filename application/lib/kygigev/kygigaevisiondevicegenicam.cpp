// GenICam description and feature access of KyGigaEVisionDevice.
#include "kygigaevisiondevice.h"
#include "kygigaevisiondeviceprivate.h"

#include "kyxmldocument.h"

#include <QtCore/QBuffer>
#include <QtCore/QtEndian>
#include <QtXml/QDomNodeList>

#include <quazip.h>
#include <quazipfile.h>

namespace {

QString genicamHex(quint32 value)
{
    return QString::number(value, 16);
}

// Text of the first descendant element `tag` below `element`; null when none.
QString childText(const QDomElement& element, const QString& tag)
{
    const QDomNodeList list = element.elementsByTagName(tag);
    if (list.isEmpty())
        return QString();
    return list.at(0).toElement().text();
}

bool parseHex(QString text, quint32& value)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    bool ok = false;
    value = text.toUInt(&ok, 16);
    return ok && !text.isEmpty();
}

QString latin1UpToZero(const QByteArray& bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

void fillTable(const QDomElement& root, const QString& tag, QHash<QString, QDomElement>& table, bool listNames)
{
    const QDomNodeList list = root.elementsByTagName(tag);
    if (listNames)
        qCDebug(kyGigEV) << "StringReg count" << list.size();
    for (int i = 0; i < list.size(); ++i) {
        const QDomElement element = list.at(i).toElement();
        const QString name = element.attribute(QStringLiteral("Name"));
        if (name.isEmpty())
            continue;
        if (listNames)
            qCDebug(kyGigEV).noquote() << "  Name" << name;
        table.insert(name, element);
    }
}

} // namespace

bool KyGigaEVisionDevicePrivate::refuse(const QString& text)
{
    qCWarning(kyGigEV).noquote() << text;
    lastError = text;
    return false;
}

bool KyGigaEVisionDevicePrivate::loadDescription(KyGigaEVisionDevice* device)
{
    QByteArray urlBytes;
    if (!device->readMemory(KyGigaEVisionDevice::FirstUrlRegister, 512, urlBytes)
        && !device->readMemory(KyGigaEVisionDevice::SecondUrlRegister, 512, urlBytes)) {
        if (aborted.load()) // an abort is no camera's fault
            return false;
        return refuse(QStringLiteral("Failed to read GenICAM data"));
    }
    const QString url = latin1UpToZero(urlBytes);
    qCDebug(kyGigEV).noquote() << "GenICAM data" << url;
    if (!url.startsWith(QLatin1String("local:"), Qt::CaseInsensitive)) {
        return refuse(QStringLiteral("ERROR: unsupported GenICAM URL: ") + url);
    }
    const QStringList parts = url.split(QLatin1Char(';'));
    if (parts.size() != 3) {
        return refuse(QStringLiteral("ERROR: failed to parse  GenICAM URL: ") + url);
    }
    quint32 address = 0;
    quint32 length = 0;
    if (!parseHex(parts[1], address)) {
        return refuse(QStringLiteral("ERROR: failed to parse GenICAM address ") + parts[1]);
    }
    if (!parseHex(parts[2], length)) {
        return refuse(QStringLiteral("ERROR: failed to parse GenICAM content size ") + parts[2]);
    }
    // The length comes from the camera: a description beyond any real one
    // would have us read gigabytes over GVCP.
    if (length > KyGigaEVisionDevice::MaxDescriptionSize) {
        return refuse(QStringLiteral("ERROR: GenICAM content size %1 bytes exceeds the limit of %2 bytes")
                          .arg(length)
                          .arg(KyGigaEVisionDevice::MaxDescriptionSize));
    }
    qCDebug(kyGigEV).noquote() << "Read" << genicamHex(address) << genicamHex(length);
    QByteArray content;
    if (!device->readMemory(address, length, content)) {
        if (aborted.load())
            return false;
        return refuse(QStringLiteral("ERROR: failed to read GenICAM content %1 %2").arg(genicamHex(address), genicamHex(length)));
    }
    content.truncate(int(length));
    return parseDescription(parts[0], content);
}

bool KyGigaEVisionDevicePrivate::parseDescription(const QString& fileName, QByteArray content)
{
    QByteArray xml;
    if (fileName.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        QBuffer buffer(&content);
        QuaZip zip(&buffer);
        if (!zip.open(QuaZip::mdUnzip)) {
            return refuse(QStringLiteral("ERROR: failed to open GenICAM ZIP archive"));
        }
        if (zip.getEntriesCount() <= 0 || !zip.goToFirstFile()) {
            return refuse(QStringLiteral("ERROR: failed to GenICAM ZIP archive is empty"));
        }
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly)) {
            return refuse(QStringLiteral("ERROR: failed extract GenICAM ZIP archive"));
        }
        // Read at most one byte past the limit: the entry's declared size
        // is the archive's word, not a fact.
        xml = entry.read(KyGigaEVisionDevice::MaxUnzippedSize + 1);
        if (xml.size() > KyGigaEVisionDevice::MaxUnzippedSize) {
            return refuse(QStringLiteral("ERROR: unzipped GenICAM content exceeds the limit of %1 bytes")
                              .arg(KyGigaEVisionDevice::MaxUnzippedSize));
        }
    } else {
        xml = content;
    }

    QString errorText;
    int line = 0;
    int column = 0;
    // Nesting and entity declarations are refused before the document
    // parser, which recurses per level, sees the description.
    if (!kyReadXmlDocument(xml, KyGigaEVisionDevice::MaxDescriptionDepth, genicam, errorText, line, column)) {
        genicam = QDomDocument();
        // A debug line, as ever; the reason reaches the console through the
        // discovery (lastError).
        qCDebug(kyGigEV).noquote() << "ERROR failed to parse GenICAM XML" << fileName << " at line:" << line
                                   << ", column" << column << ":" << errorText;
        lastError = QStringLiteral("ERROR failed to parse GenICAM XML %1  at line: %2 , column %3 : %4")
                        .arg(fileName)
                        .arg(line)
                        .arg(column)
                        .arg(errorText);
        return false;
    }
    qCDebug(kyGigEV) << "GenICAM data loaded";
    const QDomElement root = genicam.elementsByTagName(QStringLiteral("RegisterDescription")).at(0).toElement();
    if (root.isNull()) {
        return refuse(QStringLiteral("ERROR Failed to parse GenICAM, no root element"));
    }
    stringRegs.clear();
    intRegs.clear();
    integers.clear();
    commands.clear();
    fillTable(root, QStringLiteral("StringReg"), stringRegs, true);
    fillTable(root, QStringLiteral("IntReg"), intRegs, false);
    fillTable(root, QStringLiteral("MaskedIntReg"), intRegs, false);
    fillTable(root, QStringLiteral("Integer"), integers, false);
    qCDebug(kyGigEV) << "Integer count" << integers.size();
    fillTable(root, QStringLiteral("Command"), commands, false);
    qCDebug(kyGigEV) << "Command count" << commands.size();
    return true;
}

bool KyGigaEVisionDevicePrivate::resolveRegister(const QString& name, quint32& address, bool& bigEndian) const
{
    auto it = intRegs.constFind(name);
    if (it == intRegs.constEnd())
        it = intRegs.constFind(name + QLatin1String("Reg"));
    if (it == intRegs.constEnd())
        return false;
    if (!parseHex(childText(*it, QStringLiteral("Address")), address))
        return false;
    bigEndian = childText(*it, QStringLiteral("Endianess")) == QLatin1String("BigEndian");
    return true;
}

bool KyGigaEVisionDevice::setupDevice()
{
    if (!open()) {
        d->lastError = QStringLiteral("ERROR: bind failed");
        return false;
    }
    // A camera answering slowly, or asking for time again and again, cannot
    // hold the set-up longer than this.
    d->setupDeadline = QDeadlineTimer(SetupLimitMs);
    d->lastError.clear();
    const bool loaded = d->loadDescription(this);
    if (!loaded && d->setupDeadline.hasExpired()) {
        d->lastError = QStringLiteral("ERROR: GigE vision device %1 not set up within %2 s")
                           .arg(d->deviceAddress.toString())
                           .arg(SetupLimitMs / 1000);
        qCWarning(kyGigEV).noquote() << d->lastError;
    }
    d->setupDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    close();
    return loaded;
}

QString KyGigaEVisionDevice::getLastError() const
{
    return d->lastError;
}

bool KyGigaEVisionDevice::getIntRegister(const QString& name, qint32& value)
{
    quint32 address = 0;
    bool bigEndian = false;
    if (!d->resolveRegister(name, address, bigEndian))
        return false;
    QByteArray bytes;
    if (!readRegisterBytes(address, bytes))
        return false;
    value = bigEndian ? qFromBigEndian<qint32>(bytes.constData()) : qFromLittleEndian<qint32>(bytes.constData());
    qCDebug(kyGigEV).noquote() << "Read" << genicamHex(address) << value << bigEndian;
    return true;
}

bool KyGigaEVisionDevice::setIntRegister(const QString& name, qint32 value)
{
    quint32 address = 0;
    bool bigEndian = false;
    if (!d->resolveRegister(name, address, bigEndian))
        return false;
    char bytes[4];
    if (bigEndian)
        qToBigEndian(value, bytes);
    else
        qToLittleEndian(value, bytes);
    qCDebug(kyGigEV).noquote() << "Write" << genicamHex(address) << value << bigEndian;
    return writeRegisterBytes(address, QByteArray(bytes, 4));
}

bool KyGigaEVisionDevice::getInteger(const QString& name, qint32& value)
{
    const auto it = d->integers.constFind(name);
    if (it == d->integers.constEnd())
        return false;
    const QString pValue = childText(*it, QStringLiteral("pValue"));
    if (!pValue.isNull())
        return getIntRegister(pValue.trimmed(), value);
    const QString constant = childText(*it, QStringLiteral("Value"));
    if (constant.isNull())
        return false;
    bool ok = false;
    const qint32 number = constant.trimmed().toInt(&ok);
    if (ok)
        value = number;
    return ok;
}

bool KyGigaEVisionDevice::setInteger(const QString& name, qint32 value)
{
    const auto it = d->integers.constFind(name);
    if (it == d->integers.constEnd())
        return false;
    const QString pValue = childText(*it, QStringLiteral("pValue"));
    if (!pValue.isNull())
        return setIntRegister(pValue.trimmed(), value);
    const QDomNodeList values = it->elementsByTagName(QStringLiteral("Value"));
    if (values.isEmpty())
        return false;
    QDomElement element = values.at(0).toElement();
    while (element.hasChildNodes())
        element.removeChild(element.firstChild());
    element.appendChild(d->genicam.createTextNode(QString::number(value)));
    return true;
}

bool KyGigaEVisionDevice::getStringRegister(const QString& name, QString& text)
{
    const auto it = d->stringRegs.constFind(name);
    if (it == d->stringRegs.constEnd())
        return false;
    quint32 address = 0;
    quint32 length = 0;
    if (!parseHex(childText(*it, QStringLiteral("Address")), address)
        || !parseHex(childText(*it, QStringLiteral("Length")), length))
        return false;
    qCDebug(kyGigEV).noquote() << "String reg" << genicamHex(address) << genicamHex(length);
    // The length is the camera's word: no string register is near this.
    if (length > MaxStringRegisterLength) {
        qCWarning(kyGigEV).noquote() << "ERROR: StringReg" << name << "length" << length << "exceeds the limit of"
                                     << MaxStringRegisterLength << "bytes";
        return false;
    }
    QByteArray bytes;
    if (!readMemory(address, length, bytes))
        return false;
    text = latin1UpToZero(bytes.left(int(length)));
    return true;
}

bool KyGigaEVisionDevice::command(const QString& name)
{
    const auto it = d->commands.constFind(name);
    if (it == d->commands.constEnd())
        return false;
    const QString pValue = childText(*it, QStringLiteral("pValue"));
    const QString commandValue = childText(*it, QStringLiteral("CommandValue"));
    if (pValue.isNull() || commandValue.isNull())
        return false;
    const qint32 number = commandValue.trimmed().toInt(); // unreadable: 0
    return setIntRegister(pValue.trimmed(), number);
}
