// KyXCPSource in the project file, the project's copy of its A2L file and the
// protocol parameter override set. GUI thread.
#include "kyxcpsource.h"
#include "kyxcpsourceprivate.h"

#include "a2lmodule.h"
#include "a2lxcp.h"
#include "kyproject.h"
#include "kyslavesource.h"
#include "kysystemutil.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QString DaqItemTag = QStringLiteral("DAQItem");
const QString CharacteristicTag = QStringLiteral("Characteristic");

// Booleans are stored as integers, true when not 0.
bool readBool(const QDomElement& e, const QString& name, const QString& fallback)
{
    return e.attribute(name, fallback).toInt() != 0;
}

// A missing attribute reads as 0.
quint32 readU32(const QDomElement& e, const QString& name)
{
    return e.attribute(name, QStringLiteral("0")).toUInt();
}

qint32 readI32(const QDomElement& e, const QString& name)
{
    return e.attribute(name, QStringLiteral("0")).toInt();
}

// Object id of a selection's source: "-1" (the default) asks for a new id.
quint64 readObjectId(const QDomElement& e)
{
    return quint64(e.attribute(QStringLiteral("object_id"), QStringLiteral("-1")).toLongLong());
}

} // namespace

void KyXCPSource::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    const QDir projectDir(getProject() ? getProject()->getDirectory() : QString());
    element.setAttribute(QStringLiteral("type"), getType());
    element.setAttribute(QStringLiteral("set_l1_source_comm_params"), d->setL1SourceCommParams ? 1 : 0);
    if (d->l1Source)
        element.setAttribute(QStringLiteral("l1_source_id"), QString::number(d->l1Source->getObjectID()));
    element.setAttribute(QStringLiteral("etas_bad_dto_length"), d->etasBadDTOLength.load() ? 1 : 0);
    element.setAttribute(QStringLiteral("a2l_source"),
                         d->a2lFilePath.isEmpty() ? QString() : projectDir.relativeFilePath(d->a2lFilePath));
    element.setAttribute(QStringLiteral("hex_source"),
                         d->hexFilePath.isEmpty() ? QString() : projectDir.relativeFilePath(d->hexFilePath));
    if (d->overrideProtocolParameters) {
        const A2lXCP::CANParameters& can = d->overrideCan;
        const A2lXCP::CANFDParameters& fd = d->overrideCanFd;
        element.setAttribute(QStringLiteral("a2l_protocol_parameter_override"), 1);
        element.setAttribute(QStringLiteral("a2l_can_baudrate"), QString::number(can.BAUDRATE));
        element.setAttribute(QStringLiteral("a2l_can_id_slave"), QString::number(can.CAN_ID_SLAVE));
        element.setAttribute(QStringLiteral("a2l_can_id_master"), QString::number(can.CAN_ID_MASTER));
        element.setAttribute(QStringLiteral("a2l_can_sample_point"), QString::number(can.SAMPLE_POINT));
        element.setAttribute(QStringLiteral("a2l_use_max_dlc"), can.MAX_DLC_REQUIRED ? 1 : 0);
        element.setAttribute(QStringLiteral("a2l_can_sample_rate"), QString::number(can.SAMPLE_RATE));
        element.setAttribute(QStringLiteral("a2l_can_btl_cycles"), QString::number(can.BTL_CYCLES));
        element.setAttribute(QStringLiteral("a2l_can_sjw"), QString::number(can.SJW));
        element.setAttribute(QStringLiteral("a2l_can_sync_edge"), QString::number(can.SYNC_EDGE));
        element.setAttribute(QStringLiteral("a2l_can_max_bus_load"), QString::number(can.MAX_BUS_LOAD));
        element.setAttribute(QStringLiteral("a2l_enable_can_fd"), d->overrideCanFdEnabled ? 1 : 0);
        element.setAttribute(QStringLiteral("a2l_can_fd_max_dlc"), QString::number(fd.MAX_DLC));
        element.setAttribute(QStringLiteral("a2l_can_fd_baudrate"), QString::number(fd.CAN_FD_DATA_TRANSFER_BAUDRATE));
        element.setAttribute(QStringLiteral("a2l_can_fd_sample_point"), QString::number(fd.SAMPLE_POINT));
        element.setAttribute(QStringLiteral("a2l_can_fd_btl_cycles"), QString::number(fd.BTL_CYCLES));
        element.setAttribute(QStringLiteral("a2l_can_fd_sjw"), QString::number(fd.SJW));
        element.setAttribute(QStringLiteral("a2l_can_fd_sync_edge"), QString::number(fd.SYNC_EDGE));
        element.setAttribute(QStringLiteral("a2l_can_fd_max_dlc_required"), fd.MAX_DLC_REQUIRED ? 1 : 0);
        element.setAttribute(QStringLiteral("a2l_can_fd_secondary_sample_point"),
                             QString::number(fd.SECONDARY_SAMPLE_POINT));
        element.setAttribute(QStringLiteral("a2l_can_fd_tdc"), QString::number(fd.TRANSCEIVER_DELAY_COMPENSATION));
        element.setAttribute(QStringLiteral("a2l_tcp_address"), d->overrideTcp.address);
        element.setAttribute(QStringLiteral("a2l_tcp_port"), QString::number(d->overrideTcp.port));
        element.setAttribute(QStringLiteral("a2l_udp_address"), d->overrideUdp.address);
        element.setAttribute(QStringLiteral("a2l_udp_port"), QString::number(d->overrideUdp.port));
    }
    // The selection maps' order, each with its slave source's object id, so
    // that presenters and triggers find the same source after loading.
    for (const KyReference<KyXCPDaqItem>& item : qAsConst(d->daqItems)) {
        QDomElement child = document.createElement(DaqItemTag);
        child.setAttribute(QStringLiteral("name"), item->getMeasurementName());
        child.setAttribute(QStringLiteral("channel"), QString::number(item->getEventChannel()));
        child.setAttribute(QStringLiteral("array_index"), QString::number(item->getArrayIndex()));
        if (KySource* signal = item->getSignalSource())
            child.setAttribute(QStringLiteral("object_id"), QString::number(signal->getObjectID()));
        element.appendChild(child);
    }
    for (const A2lCharacteristic& c : qAsConst(d->characteristics)) {
        QDomElement child = document.createElement(CharacteristicTag);
        child.setAttribute(QStringLiteral("name"), c.name());
        // Looked up without getSlaveSourceFor, which may ask presenters to
        // make a slave source: saving must not add components.
        const QString signalKey = c.name() + QLatin1Char('#') + QString::number(getObjectID());
        const QList<KyReference<KySlaveSource>> slaves =
            getProject() ? getProject()->getSlaveSourceList() : QList<KyReference<KySlaveSource>>();
        for (const KyReference<KySlaveSource>& slave : slaves) {
            if (slave->getParentSource().data() == this && slave->match(nullptr, signalKey)) {
                child.setAttribute(QStringLiteral("object_id"), QString::number(slave->getObjectID()));
                break;
            }
        }
        element.appendChild(child);
    }
    // Selections read while the A2L could not be loaded go back as they came.
    for (const QDomElement& pending : qAsConst(d->pendingSelections))
        element.appendChild(document.importNode(pending, true));
}

void KyXCPSource::load(KyProject* project, QDomElement& element)
{
    KyDataSource::load(project, element);
    d->setL1SourceCommParams = readBool(element, QStringLiteral("set_l1_source_comm_params"), QStringLiteral("1"));
    d->etasBadDTOLength = readBool(element, QStringLiteral("etas_bad_dto_length"), QStringLiteral("0"));
    if (project && element.hasAttribute(QStringLiteral("l1_source_id"))) {
        const KyReference<KySource> l1 =
            project->getSourceMatching(element.attribute(QStringLiteral("l1_source_id")).toULongLong());
        if (l1)
            d->setL1Source(l1.data());
    }
    const QDir projectDir(project ? project->getDirectory() : QString());
    const QString a2l = element.attribute(QStringLiteral("a2l_source"));
    const QString hex = element.attribute(QStringLiteral("hex_source"));
    if (!a2l.isEmpty())
        d->a2lFilePath = QDir::cleanPath(projectDir.absoluteFilePath(a2l));
    if (!hex.isEmpty())
        d->hexFilePath = QDir::cleanPath(projectDir.absoluteFilePath(hex));

    d->overrideProtocolParameters =
        readBool(element, QStringLiteral("a2l_protocol_parameter_override"), QStringLiteral("0"));
    if (d->overrideProtocolParameters) {
        A2lXCP::CANParameters& can = d->overrideCan;
        A2lXCP::CANFDParameters& fd = d->overrideCanFd;
        can.BAUDRATE = readU32(element, QStringLiteral("a2l_can_baudrate"));
        can.CAN_ID_SLAVE = readU32(element, QStringLiteral("a2l_can_id_slave"));
        can.CAN_ID_MASTER = readU32(element, QStringLiteral("a2l_can_id_master"));
        can.SAMPLE_POINT = quint8(readU32(element, QStringLiteral("a2l_can_sample_point")));
        can.MAX_DLC_REQUIRED = readBool(element, QStringLiteral("a2l_use_max_dlc"), QStringLiteral("0"));
        can.SAMPLE_RATE = readI32(element, QStringLiteral("a2l_can_sample_rate"));
        can.BTL_CYCLES = quint8(readU32(element, QStringLiteral("a2l_can_btl_cycles")));
        can.SJW = quint8(readU32(element, QStringLiteral("a2l_can_sjw")));
        can.SYNC_EDGE = readI32(element, QStringLiteral("a2l_can_sync_edge"));
        can.MAX_BUS_LOAD = readU32(element, QStringLiteral("a2l_can_max_bus_load"));
        d->overrideCanFdEnabled = readBool(element, QStringLiteral("a2l_enable_can_fd"), QStringLiteral("0"));
        // Written as 16 bits; only the low 8 are a DLC.
        fd.MAX_DLC = quint8(readU32(element, QStringLiteral("a2l_can_fd_max_dlc")));
        fd.CAN_FD_DATA_TRANSFER_BAUDRATE = readU32(element, QStringLiteral("a2l_can_fd_baudrate"));
        fd.SAMPLE_POINT = quint8(readU32(element, QStringLiteral("a2l_can_fd_sample_point")));
        fd.BTL_CYCLES = quint8(readU32(element, QStringLiteral("a2l_can_fd_btl_cycles")));
        fd.SJW = quint8(readU32(element, QStringLiteral("a2l_can_fd_sjw")));
        fd.SYNC_EDGE = readI32(element, QStringLiteral("a2l_can_fd_sync_edge"));
        fd.MAX_DLC_REQUIRED = readBool(element, QStringLiteral("a2l_can_fd_max_dlc_required"), QStringLiteral("0"));
        fd.SECONDARY_SAMPLE_POINT = quint8(readU32(element, QStringLiteral("a2l_can_fd_secondary_sample_point")));
        fd.TRANSCEIVER_DELAY_COMPENSATION = readI32(element, QStringLiteral("a2l_can_fd_tdc"));
        d->overrideTcp.address = element.attribute(QStringLiteral("a2l_tcp_address"));
        d->overrideTcp.port = quint16(readU32(element, QStringLiteral("a2l_tcp_port")));
        d->overrideUdp.address = element.attribute(QStringLiteral("a2l_udp_address"));
        d->overrideUdp.port = quint16(readU32(element, QStringLiteral("a2l_udp_port")));
    }
    // The selections wait for a loaded A2L description (loadA2L applies
    // them); while none loads they are kept as read.
    d->pendingSelections.clear();
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == DaqItemTag || e.tagName() == CharacteristicTag)
            d->pendingSelections.append(e.cloneNode(true).toElement());
    }
    if (!a2l.isEmpty() || !hex.isEmpty())
        d->loadA2L();
}

void KyXCPSourcePrivate::applyPendingSelections()
{
    const QList<QDomElement> pending = pendingSelections;
    pendingSelections.clear();
    // Selections the A2L does not (or no longer) contain are dropped;
    // addMeasurment checks the element index and the event channel.
    for (const QDomElement& e : pending) {
        const QString name = e.attribute(QStringLiteral("name"));
        if (name.isEmpty())
            continue;
        if (e.tagName() == DaqItemTag) {
            const int channel = e.attribute(QStringLiteral("channel"), QStringLiteral("-1")).toInt();
            if (channel < 0)
                continue;
            const int arrayIndex = int(e.attribute(QStringLiteral("array_index"), QStringLiteral("0")).toUInt());
            const A2lMeasurement m = parser.findMeasurement(name);
            if (m.name() == name)
                owner->addMeasurment(m, arrayIndex, channel, readObjectId(e));
        } else {
            const A2lCharacteristic c = parser.findCharacteristic(name);
            if (c.name() == name)
                owner->addCharacteristic(c, readObjectId(e));
        }
    }
}

void KyXCPSource::delayLoad(KyProject* project, QDomElement& element)
{
    KyDataSource::delayLoad(project, element);
    if (!project || !element.hasAttribute(QStringLiteral("l1_source_id")))
        return;
    const KyReference<KySource> l1 =
        project->getSourceMatching(element.attribute(QStringLiteral("l1_source_id")).toULongLong());
    if (l1 && l1.data() != d->l1Source.data())
        d->setL1Source(l1.data());
}

void KyXCPSource::saveA2LProtocolParameters()
{
    d->overrideProtocolParameters = true;
    const A2lXCP xcp = d->parser.getXCP();
    if (!xcp.isValid())
        return;
    d->overrideCanFdEnabled = xcp.isCANFDEnabled();
    d->overrideCan = xcp.getCANParameters();
    d->overrideCanFd = xcp.getCANFDParameters();
    d->overrideTcp = xcp.getTCPParameters();
    d->overrideUdp = xcp.getUDPParameters();
}

void KyXCPSource::resetA2LProtocolParameters()
{
    d->overrideProtocolParameters = false;
    const A2lXCP xcp = d->parser.getXCP();
    if (!xcp.isValid())
        return;
    d->overrideCanFdEnabled = xcp.isCANFDEnabled();
    d->overrideCan = xcp.getCANParameters();
    d->overrideCanFd = xcp.getCANFDParameters();
    d->overrideTcp = xcp.getTCPParameters();
    d->overrideUdp = xcp.getUDPParameters();
}

bool KyXCPSourcePrivate::a2lFileToParse(QString& path)
{
    KyProject* project = owner->getProject();
    // A project without a directory has no place for the copy (an empty
    // QDir would be the working directory).
    const bool writable = project && !project->getDirectory().isEmpty() && !project->isReadOnlyResource();
    const QDir projectDir(project ? project->getDirectory() : QString());
    if (writable && !projectDir.exists(QStringLiteral("a2l")) && !projectDir.mkpath(QStringLiteral("a2l"))) {
        owner->logMessage(QStringLiteral("ERROR: failed to create project A2L directory"));
        return false;
    }
    path = a2lFilePath;
    if (!owner->isObjectIDSet() || !writable)
        return true;
    const QString target =
        projectDir.filePath(QStringLiteral("a2l/__a2l%1.a2l").arg(QString::number(owner->getObjectID())));
    if (QFileInfo::exists(a2lFilePath)) {
        // The user may have picked the copy itself: copying onto itself would
        // truncate it.
        if (QFileInfo(a2lFilePath).canonicalFilePath() != QFileInfo(target).canonicalFilePath()
            && !KySystemUtil::copyFile(a2lFilePath, target))
            owner->logMessage(QStringLiteral("ERROR: failed to copy %1 -> %2").arg(a2lFilePath, target));
        return true;
    }
    if (QFileInfo::exists(target)) {
        path = target;
        return true;
    }
    owner->logMessage(QStringLiteral("ERROR: A2L file: ") + a2lFilePath + QStringLiteral(" not found"));
    return false;
}

void KyXCPSourcePrivate::applyProtocolOverrides()
{
    if (!overrideProtocolParameters)
        return;
    const QSharedPointer<A2lModule> module = parser.getDefaultModule();
    if (!module)
        return;
    A2lXCP& xcp = module->getXCPObject();
    xcp.setCANParameters(overrideCan);
    xcp.enableCANFD(overrideCanFdEnabled);
    xcp.setCANFDParameters(overrideCanFd);
    xcp.setTCPParameters(overrideTcp);
    xcp.setUDPParameters(overrideUdp);
}
