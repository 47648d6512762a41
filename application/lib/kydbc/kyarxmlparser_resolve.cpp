// The last step of reading an AUTOSAR XML file: references between the
// document's objects are followed and every CAN cluster becomes one network
// database.

#include "kyarxmlcomponent.h"
#include "kyarxmlparser.h"
#include "kydbcmessage.h"
#include "kydbcnetworknode.h"
#include "kydbcsignal.h"

#include <cmath>

void KyARXMLParser::resolveReferences()
{
    KyARXMLDocument* document = m_document.data();
    if (!document)
        return;
    // References are found by path through hashes: a large file names
    // thousands of signals.
    document->buildIndex();

    // 1. The PDUs' signal references: reported when missing, else kept
    // in the mapping (the n-th mapping of a path takes its n-th signal).
    QHash<QString, int> signalOccurrences;
    for (const KyReference<KyARXMLPdu>& pdu : document->getPDUs()) {
        for (const KyReference<KyARXMLPduMapping>& mapping : pdu->getMappings()) {
            if (mapping->hasSignalRef()) {
                KyReference<KyARXMLSignal> signal
                    = document->findSignal(mapping->getSignalRef(), signalOccurrences[mapping->getSignalRef()]++);
                if (!signal)
                    logMessage(QStringLiteral("ERROR: I-SIGNAL-TO-PDU-MAPPINGS ref to signal: ") + mapping->getSignalRef()
                               + QStringLiteral(" not found"));
                mapping->setSignal(signal.data());
            } else if (mapping->hasSignalGroupRef() && !document->findSignalGroup(mapping->getSignalGroupRef())) {
                logMessage(QStringLiteral("ERROR: I-SIGNAL-TO-PDU-MAPPINGS ref to signal group: ")
                           + mapping->getSignalGroupRef() + QStringLiteral(" not found"));
            }
        }
    }

    // 2. The signals' computation methods.
    QHash<QString, int> methodOccurrences;
    for (const KyReference<KyARXMLSignal>& signal : document->getSignals()) {
        if (signal->getCompuMethodRef().isEmpty())
            continue;
        KyReference<KyARXMLCompuMethod> method
            = document->findCompuMethod(signal->getCompuMethodRef(), methodOccurrences[signal->getCompuMethodRef()]++);
        if (method)
            signal->setCompuMethod(method);
        else
            logMessage(QStringLiteral("ERROR: I-SIGNAL ref to COMPU-METHOD: ") + signal->getCompuMethodRef()
                       + QStringLiteral(" not found"));
    }

    // 3. One database per cluster.
    KyProject* project = m_component ? m_component->getProject() : nullptr;
    for (const KyReference<KyARXMLCluster>& cluster : document->getClusters()) {
        KyReference<KyCANDBC> dbc(new KyCANDBC());
        dbc->setName(cluster->getShortName());
        // Messages, signals and attributes take their object ids from the
        // cluster's own database.
        m_attributeDBC = dbc.data();
        for (const KyReference<KyDBCNetworkNode>& node : m_workingDBC->getNetworkNodes()) {
            if (node->getName() == QLatin1String("Pelkora"))
                continue; // built into every database
            dbc->addNetworkNode(KyReference<KyDBCNetworkNode>(new KyDBCNetworkNode(dbc->nextObjectID(), node->getName(), dbc.data())));
        }
        for (const KyReference<KyARXMLFrameTriggering>& triggering : cluster->getFrameTriggerings()) {
            KyReference<KyARXMLFrame> frame = document->findFrame(triggering->getFrameRef());
            if (!frame) {
                logMessage(QStringLiteral("ERROR: CAN-FRAME-TRIGGERING ref to frame: ") + triggering->getFrameRef()
                           + QStringLiteral(" not found"));
                continue;
            }
            triggering->setFrame(frame.data());
            // Extended frames carry bit 31, as the DBC reader stores them.
            quint32 id = triggering->getID();
            if (triggering->isExtended() || id > 0x7FFu)
                id |= 0x80000000u;
            KyReference<KyDBCMessage> message(
                new KyDBCMessage(dbc->nextObjectID(), id, frame->getShortName(), frame->getLength(), nullptr, dbc.data()));
            message->setLongName(frame->getFullName());
            setObjectAttribute(message.data(), KyDBCProperty::Message, QStringLiteral("Protocol"), QStringLiteral("CAN"));
            for (const KyReference<KyARXMLPduFrameMapping>& frameMapping : frame->getMappings()) {
                if (frameMapping->getPDUType() != QLatin1String("I-SIGNAL-I-PDU"))
                    continue;
                KyReference<KyARXMLPdu> pdu = document->findPDU(frameMapping->getPDURef());
                if (!pdu) {
                    logMessage(QStringLiteral("ERROR: PDU not found for frame: ") + triggering->getFrameRef());
                    continue;
                }
                for (const KyReference<KyARXMLPduMapping>& pduMapping : pdu->getMappings()) {
                    QSet<QString> refs;
                    if (KyReference<KyARXMLSignalGroup> group = document->findSignalGroup(pduMapping->getSignalGroupRef()))
                        refs = group->getSignalRefs();
                    else
                        refs.insert(pduMapping->getSignalRef());
                    if (refs.isEmpty()) {
                        logMessage(QStringLiteral("ERROR: SIGNAL or SIGNAL_GROUP not found for PDU: ") + pdu->getFullName());
                        continue;
                    }
                    for (const QString& ref : refs) {
                        KyReference<KyARXMLSignal> isignal = pduMapping->getSignal() && ref == pduMapping->getSignalRef()
                            ? KyReference<KyARXMLSignal>(pduMapping->getSignal())
                            : document->findSignal(ref);
                        if (!isignal) {
                            logMessage(QStringLiteral("ERROR: signal with reference ") + ref
                                       + QStringLiteral(" not found for PDU: ") + pdu->getFullName());
                            continue;
                        }
                        buildSignal(dbc.data(), message.data(), frameMapping.data(), pduMapping.data(), isignal.data());
                    }
                }
            }
            dbc->addMessage(message);
        }
        m_attributeDBC = nullptr;
        dbc->attachProject(project);
        cluster->setDBC(dbc);
    }
}

void KyARXMLParser::buildSignal(KyCANDBC* dbc, KyDBCMessage* message, KyARXMLPduFrameMapping* frameMapping,
                                KyARXMLPduMapping* pduMapping, KyARXMLSignal* isignal)
{
    KyReference<KyDBCSignal> signal(new KyDBCSignal(dbc->nextObjectID(), message, isignal->getShortName()));
    const uint length = isignal->getLength();
    signal->setNumberOfBits(length);
    // Big-endian signals (most significant byte first) name their most
    // significant bit, little-endian ones their least, both numbered as in
    // a DBC file; the PDU's place in the frame moves either by whole bytes.
    signal->setStartBit(pduMapping->getPosition() + frameMapping->getPosition());
    signal->toggleByteOrder(pduMapping->getPackingByteOrder() != QLatin1String("MOST-SIGNIFICANT-BYTE-FIRST"));
    if (length != 0)
        signal->setMaximum(length >= 64 ? std::ldexp(1.0, 64) - 1.0 : double((quint64(1) << length) - 1));
    signal->setFactor(1.0);
    signal->setOffset(0.0);
    signal->setDecimalCount(0);

    // Sign and IEEE form from the SW-BASE-TYPE: its encoding, or without one
    // a name beginning "sint".
    const QString baseRef = isignal->getBaseTypeRef();
    KyARXMLBaseType baseType;
    const bool known = m_document->findBaseType(baseRef, baseType);
    const QString baseName = baseRef.mid(baseRef.lastIndexOf(QLatin1Char('/')) + 1);
    bool isFloat = false;
    if (known && baseType.encoding == QLatin1String("IEEE754")) {
        isFloat = true;
        const uint size = baseType.size ? baseType.size : length;
        signal->setSinglePrecision(size <= 32);
        signal->setDoublePrecision(size > 32);
        signal->setValueSigned(true);
    } else if (known && !baseType.encoding.isEmpty()) {
        signal->setValueSigned(baseType.encoding == QLatin1String("2C"));
    } else {
        signal->setValueSigned(baseName.startsWith(QLatin1String("sint")));
    }

    if (KyReference<KyARXMLCompuMethod> method = isignal->getCompuMethod()) {
        signal->setMinimum(method->getMinimumValue());
        signal->setMaximum(method->getMaximumValue());
        const QString category = method->getCategory();
        const bool linear = category == QLatin1String("LINEAR");
        const bool mixed = category == QLatin1String("SCALE_LINEAR_AND_TEXTTABLE");
        if (linear || (mixed && method->hasLinearScale())) {
            const double denominator = method->getDenominator();
            signal->setFactor(method->getFactor());
            signal->setOffset(denominator == 0.0 ? method->getOffset() : method->getOffset() / denominator);
            signal->setDecimalCount(method->getDecimalCount());
        }
        if (mixed || category == QLatin1String("TEXTTABLE"))
            signal->setValueMap(method->getValueMap());
    }
    if (isFloat)
        signal->setDecimalCount(-1); // an IEEE value is not rounded
    message->addSignal(signal);
}
