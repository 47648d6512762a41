// A2lXCP: reading the IF_DATA XCP block, the default description of a module
// without one, and the setters of the settings pages. Reading on the parser's
// thread; setters on the GUI thread, each on its own copy.
#include "a2lxcp.h"

#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lproject.h"

#include <QtCore/QSharedData>

// Turns an IF_DATA XCP block into one shared data object and hands it to the current module.
// setup() checks the two head words and makes fresh data, handleBegin() reads the fixed parameters
// of nested blocks, handleToken() the keywords inside them, and handleEnd() saves the main DAQ and
// passes the object on. The enclosing block decides where a layer or DAQ goes, and m_daqTarget
// keeps that choice for the events and keywords that follow. Without data the handlers return
// false and the setters do nothing; before a write they detach, so other copies keep their values.
class A2lXCPPrivate : public QSharedData
{
public:
    A2lXCP::ProtocolLayer protocolLayer; // from IF_DATA or XCP_ON_CAN
    quint16 canVersion = 0;
    A2lXCP::CANParameters can;
    A2lXCP::CANFDParameters canFD;
    A2lXCP::XCP_ON_UDP_IP udp;
    A2lXCP::XCP_ON_TCP_IP tcp;
};

namespace {

struct WordCode {
    const char* word;
    qint32 code;
};

const WordCode kGranularity[] = {
    {"ADDRESS_GRANULARITY_BYTE", 1}, {"ADDRESS_GRANULARITY_WORD", 2}, {"ADDRESS_GRANULARITY_DWORD", 4}};
const WordCode kOptimisation[] = {
    {"OPTIMISATION_TYPE_DEFAULT", 0},        {"OPTIMISATION_TYPE_ODT_TYPE_16", 1},
    {"OPTIMISATION_TYPE_ODT_TYPE_32", 2},    {"OPTIMISATION_TYPE_ODT_TYPE_64", 3},
    {"OPTIMISATION_TYPE_ODT_TYPE_ALIGNMENT", 4}, {"OPTIMISATION_TYPE_MAX_ENTRY_SIZE", 5}};
const WordCode kAddressExtension[] = {
    {"ADDRESS_EXTENSION_FREE", 0}, {"ADDRESS_EXTENSION_ODT", 1}, {"ADDRESS_EXTENSION_DAQ", 3}};
const WordCode kIdentificationField[] = {
    {"IDENTIFICATION_FIELD_TYPE_ABSOLUTE", 0}, {"IDENTIFICATION_FIELD_TYPE_RELATIVE_BYTE", 1},
    {"IDENTIFICATION_FIELD_TYPE_RELATIVE_WORD", 2}, {"IDENTIFICATION_FIELD_TYPE_RELATIVE_WORD_ALIGNED", 3}};
const WordCode kOdtEntryGranularity[] = {
    {"GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE", 1}, {"GRANULARITY_ODT_ENTRY_SIZE_DAQ_WORD", 2},
    {"GRANULARITY_ODT_ENTRY_SIZE_DAQ_DWORD", 4}, {"GRANULARITY_ODT_ENTRY_SIZE_DAQ_DLONG", 8}};
const WordCode kOverload[] = {
    {"NO_OVERLOAD_INDICATION", 0}, {"OVERLOAD_INDICATION_PID", 1}, {"OVERLOAD_INDICATION_EVENT", 2}};
// The codes equal DaqEvent::Type, since lookup() writes them straight into event.type; DAQ_STIM is
// 3, the bits of DAQ (1) and STIM (2) together.
const WordCode kEventType[] = {{"DAQ", 1}, {"STIM", 2}, {"DAQ_STIM", 3}};
// SINGLE appears here and in kSyncEdge, so a word has a meaning only with the table of its own
// field.
const WordCode kSampleRate[] = {{"SINGLE", 1}, {"TRIPLE", 3}};
const WordCode kSyncEdge[] = {{"SINGLE", 1}, {"DUAL", 2}};
const WordCode kDelayCompensation[] = {{"OFF", 0}, {"ON", 1}};

QString quoted(const QString& word)
{
    return QLatin1Char('"') + word + QLatin1Char('"');
}

// N comes from the array itself, so a table needs no end marker. The comparison is case-sensitive,
// and code is written only on a hit, which readWord() relies on to leave a field unchanged.
template <size_t N>
bool lookup(const WordCode (&table)[N], const QString& word, qint32& code)
{
    for (const WordCode& entry : table) {
        if (word == QLatin1String(entry.word)) {
            code = entry.code;
            return true;
        }
    }
    return false;
}

// Reads one identifier of an enumerated field. A word outside the list is
// reported and leaves the field unchanged; false only when no identifier came.
template <size_t N>
bool readWord(A2lParser& parser, const WordCode (&table)[N], qint32& field)
{
    QString word;
    if (!parser.readIdent(word))
        return false;
    // The word is already consumed here, so reading can go on with the next field; returning false
    // would stop the caller's && chain.
    if (!lookup(table, word, field))
        emit parser.error(QStringLiteral("Unexpected token ") + quoted(word), parser.getCurrentLineNo());
    return true;
}

bool readProtocolLayer(A2lParser& parser, A2lXCP::ProtocolLayer& pl)
{
    // The parameters are told apart by position alone, so the order of these calls is the format.
    // The && chain stops at the first failed read; fields read before that keep their new values.
    return parser.readInt(pl.version) && parser.readInt(pl.T1) && parser.readInt(pl.T2)
        && parser.readInt(pl.T3) && parser.readInt(pl.T4) && parser.readInt(pl.T5)
        && parser.readInt(pl.T6) && parser.readInt(pl.T7) && parser.readInt(pl.MAX_CTO)
        && parser.readInt(pl.MAX_DTO) && parser.readByteOrder(pl.byteOrder)
        && readWord(parser, kGranularity, pl.addressGranularity);
}

bool readDaq(A2lParser& parser, A2lXCP::DAQ& daq)
{
    QString kind;
    if (!parser.readIdent(kind))
        return false;
    daq.type = kind == QLatin1String("DYNAMIC") ? 1 : 0;
    return parser.readInt(daq.maxDaq) && parser.readInt(daq.maxEventChannel)
        && parser.readInt(daq.minDaq) && readWord(parser, kOptimisation, daq.optimisationType)
        && readWord(parser, kAddressExtension, daq.addressExtension)
        && readWord(parser, kIdentificationField, daq.identificationFieldType)
        && readWord(parser, kOdtEntryGranularity, daq.granularityOdtEntrySizeDaq)
        && parser.readInt(daq.maxOdtEntrySizeDaq) && readWord(parser, kOverload, daq.overloadIndication);
}

bool readEvent(A2lParser& parser, A2lXCP::DaqEvent& event)
{
    QString kind;
    if (!parser.readStringOrIdent(event.name) || !parser.readStringOrIdent(event.shortName)
        || !parser.readInt(event.channelNumber) || !parser.readIdent(kind))
        return false;
    // Unlike readWord(), an unknown type word is not reported: the event gets type NONE and its
    // other parameters are still read.
    if (!lookup(kEventType, kind, event.type))
        event.type = A2lXCP::DaqEvent::NONE;
    return parser.readInt(event.maxDaqList) && parser.readInt(event.timeCycle)
        && parser.readInt(event.timeUnit) && parser.readInt(event.priority);
}

// Protocol-layer fields without the DAQ descriptions.
void copyLayerFields(A2lXCP::ProtocolLayer& to, const A2lXCP::ProtocolLayer& from)
{
    // A new ProtocolLayer field must be added here too, or setProtocolLayer() drops it. Assigning
    // the whole struct would also overwrite daq and daqSaved.
    to.version = from.version;
    to.T1 = from.T1;
    to.T2 = from.T2;
    to.T3 = from.T3;
    to.T4 = from.T4;
    to.T5 = from.T5;
    to.T6 = from.T6;
    to.T7 = from.T7;
    to.MAX_CTO = from.MAX_CTO;
    to.MAX_DTO = from.MAX_DTO;
    to.byteOrder = from.byteOrder;
    to.addressGranularity = from.addressGranularity;
    to.optionalCommands = from.optionalCommands;
}

const A2lXCPPrivate& emptyData()
{
    // One default object serves the getters of every A2lXCP without data. It is built on the first
    // call, which C++ makes thread-safe, and lives until the program ends, so references to it
    // stay valid.
    static const A2lXCPPrivate empty;
    return empty;
}

} // namespace

A2lXCP::A2lXCP() = default;

// A copy shares the data but is not in the middle of reading a DAQ block.
A2lXCP::A2lXCP(const A2lXCP& other)
    : A2lComponentBase(other)
    , d(other.d)
{
}

A2lXCP& A2lXCP::operator=(const A2lXCP& other)
{
    d = other.d;
    // A DAQ target left over from the old data would send later events into the newly shared data.
    m_daqTarget = NoDaq;
    return *this;
}

// Has to stay in the .cpp: destroying d needs the complete A2lXCPPrivate, which the header only
// declares.
A2lXCP::~A2lXCP() = default;

void A2lXCP::clear()
{
    d.reset();
    m_daqTarget = NoDaq;
}

bool A2lXCP::isValid() const
{
    return d;
}

// Accepts only IF_DATA followed by XCP or XCPplus. After any other word the data held so far
// stays, since d is replaced only once both words fit.
bool A2lXCP::setup(A2lParser& parser)
{
    QString keyword;
    if (!parser.readIdent(keyword))
        return false;
    if (keyword != QLatin1String("IF_DATA")) {
        emit parser.error(QStringLiteral("Unexpected token ") + quoted(keyword), parser.getCurrentLineNo());
        return false;
    }
    QString tag;
    if (!parser.readIdent(tag))
        return false;
    if (tag != QLatin1String("XCP") && tag != QLatin1String("XCPplus")) {
        emit parser.error(QStringLiteral("Unexpected token ") + quoted(tag), parser.getCurrentLineNo());
        return false;
    }
    d = new A2lXCPPrivate;
    m_daqTarget = NoDaq;
    return true;
}

// Turns the stored target into an address at each call; a kept pointer would go stale when
// detach() replaces the data. Needs data unless the target is NoDaq, and a caller that writes
// through the result has to detach first.
A2lXCP::DAQ* A2lXCP::currentDaq()
{
    switch (m_daqTarget) {
    case MainDaq: return &d->protocolLayer.daq;
    case UdpDaq: return &d->udp.protocolLayer.daq;
    case TcpDaq: return &d->tcp.protocolLayer.daq;
    case NoDaq: break;
    }
    return nullptr;
}

bool A2lXCP::handleBegin(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    // QExplicitlySharedDataPointer does not detach by itself. This has to come before target or
    // currentDaq() is taken, or the writes would go into data that other copies still show.
    d.detach();
    const QString keyword = token.stringValue();
    const QString enclosing = parser.getCurrentBlock();
    const bool inMain = enclosing == QLatin1String("IF_DATA") || enclosing == QLatin1String("XCP_ON_CAN");
    const bool inUdp = enclosing == QLatin1String("XCP_ON_UDP_IP");
    const bool inTcp = enclosing == QLatin1String("XCP_ON_TCP_IP");

    if (keyword == QLatin1String("PROTOCOL_LAYER")) {
        // A PROTOCOL_LAYER directly inside XCP_ON_TCP_IP, for example, fills d->tcp.protocolLayer
        // and leaves the main one alone. Inside XCP_ON_CAN it is the main one.
        ProtocolLayer* target = inMain ? &d->protocolLayer
                              : inUdp  ? &d->udp.protocolLayer
                              : inTcp  ? &d->tcp.protocolLayer
                                       : nullptr;
        if (!target) {
            emit parser.error(QStringLiteral("Unexpected token ") + quoted(keyword), parser.getCurrentLineNo());
            return false;
        }
        return readProtocolLayer(parser, *target);
    }
    if (keyword == QLatin1String("XCP_ON_CAN"))
        return parser.readInt(d->canVersion);
    if (keyword == QLatin1String("CAN_FD")) {
        if (enclosing != QLatin1String("XCP_ON_CAN")) {
            emit parser.error(QStringLiteral("Missplaced block ") + quoted(keyword), parser.getCurrentLineNo());
            return false;
        }
        // Only the switch is set here; the parameters arrive one by one in handleToken() with
        // CAN_FD as the current block.
        d->can.canFD = true;
        return true;
    }
    if (keyword == QLatin1String("XCP_ON_UDP_IP"))
        return parser.readInt(d->udp.version) && parser.readInt(d->udp.port);
    if (keyword == QLatin1String("XCP_ON_TCP_IP"))
        return parser.readInt(d->tcp.version) && parser.readInt(d->tcp.port);
    if (keyword == QLatin1String("DAQ")) {
        // The choice outlasts this call: the EVENT blocks and DAQ keywords that follow find their
        // description through it.
        m_daqTarget = inMain ? MainDaq : inUdp ? UdpDaq : inTcp ? TcpDaq : NoDaq;
        if (m_daqTarget == NoDaq) {
            emit parser.error(QStringLiteral("Unexpected token ") + quoted(keyword), parser.getCurrentLineNo());
            return false;
        }
        return readDaq(parser, *currentDaq());
    }
    if (keyword == QLatin1String("EVENT")) {
        DaqEvent event;
        // Read in full before looking for a DAQ, so the parameters are consumed even when the
        // event is then ignored.
        if (!readEvent(parser, event))
            return false;
        if (DAQ* daq = currentDaq())
            daq->events.append(event);
        else
            emit parser.warning(QStringLiteral("EVENT outside a DAQ block ignored: ") + quoted(event.name),
                                parser.getCurrentLineNo());
        return true;
    }
    // XCP_ON_FLX, TIMESTAMP_SUPPORTED, STIM, PAG, PGM, DAQ_LIST, SEGMENT ...:
    // accepted, nothing read.
    return true;
}

bool A2lXCP::handleToken(A2lParser& parser, A2lToken& token)
{
    if (!d || token.kind() != A2lToken::TIdent)
        return false;
    d.detach();
    const QString keyword = token.stringValue();
    const QString block = parser.getCurrentBlock();
    auto is = [&keyword](const char* word) { return keyword == QLatin1String(word); };
    // Reports the keyword but returns true, so an unknown one costs a message and does not make
    // this handler fail.
    auto unexpected = [&](const QString& prefix) {
        emit parser.error(prefix + quoted(keyword), parser.getCurrentLineNo());
        return true;
    };

    if (block == QLatin1String("PROTOCOL_LAYER")) {
        if (is("OPTIONAL_CMD")) {
            QString command;
            return parser.readIdent(command);
        }
        return true;
    }
    if (block == QLatin1String("XCP_ON_CAN")) {
        CANParameters& can = d->can;
        if (is("CAN_ID_BROADCAST"))
            return parser.readInt(can.CAN_ID_BROADCAST);
        if (is("CAN_ID_MASTER"))
            return parser.readInt(can.CAN_ID_MASTER);
        if (is("CAN_ID_SLAVE"))
            return parser.readInt(can.CAN_ID_SLAVE);
        if (is("BAUDRATE"))
            return parser.readInt(can.BAUDRATE);
        if (is("MAX_BUS_LOAD"))
            return parser.readInt(can.MAX_BUS_LOAD);
        if (is("SAMPLE_POINT"))
            return parser.readInt(can.SAMPLE_POINT);
        if (is("BTL_CYCLES"))
            return parser.readInt(can.BTL_CYCLES);
        if (is("SJW"))
            return parser.readInt(can.SJW);
        if (is("SAMPLE_RATE"))
            return readWord(parser, kSampleRate, can.SAMPLE_RATE);
        if (is("SYNC_EDGE"))
            return readWord(parser, kSyncEdge, can.SYNC_EDGE);
        if (is("MAX_DLC_REQUIRED")) {
            can.MAX_DLC_REQUIRED = true;
            return true;
        }
        if (is("TRANSPORT_LAYER_INSTANCE"))
            return true;
        return unexpected(QStringLiteral("Unexpected[XCP_ON_CAN] token "));
    }
    // SAMPLE_POINT, BTL_CYCLES, SJW, SYNC_EDGE and MAX_DLC_REQUIRED also occur in XCP_ON_CAN; the
    // current block decides which of the two structs they reach.
    if (block == QLatin1String("CAN_FD")) {
        CANFDParameters& fd = d->canFD;
        if (is("MAX_DLC"))
            return parser.readInt(fd.MAX_DLC);
        if (is("CAN_FD_DATA_TRANSFER_BAUDRATE"))
            return parser.readInt(fd.CAN_FD_DATA_TRANSFER_BAUDRATE);
        if (is("SAMPLE_POINT"))
            return parser.readInt(fd.SAMPLE_POINT);
        if (is("BTL_CYCLES"))
            return parser.readInt(fd.BTL_CYCLES);
        if (is("SJW"))
            return parser.readInt(fd.SJW);
        if (is("SECONDARY_SAMPLE_POINT"))
            return parser.readInt(fd.SECONDARY_SAMPLE_POINT);
        if (is("SYNC_EDGE"))
            return readWord(parser, kSyncEdge, fd.SYNC_EDGE);
        if (is("TRANSCEIVER_DELAY_COMPENSATION"))
            return readWord(parser, kDelayCompensation, fd.TRANSCEIVER_DELAY_COMPENSATION);
        if (is("MAX_DLC_REQUIRED")) {
            fd.MAX_DLC_REQUIRED = true;
            return true;
        }
        return unexpected(QStringLiteral("Unexpected[XCP_ON_CAN.CAN_FD] token "));
    }
    // ADDRESS and HOST_NAME fill the same field, so the later of the two wins.
    if (block == QLatin1String("XCP_ON_UDP_IP") || block == QLatin1String("XCP_ON_TCP_IP")) {
        const bool udp = block == QLatin1String("XCP_ON_UDP_IP");
        if (is("ADDRESS") || is("HOST_NAME"))
            return parser.readString(udp ? d->udp.address : d->tcp.address);
        if (is("TRANSPORT_LAYER_INSTANCE"))
            return true;
        return unexpected(QStringLiteral("Unexpected[%1] token ").arg(block));
    }
    if (block == QLatin1String("XCP_ON_FLX") || block == QLatin1String("LPDU_ID")
        || block == QLatin1String("XCP_PACKET") || block == QLatin1String("INITIAL_CMD_BUFFER")
        || block == QLatin1String("INITIAL_RES_ERR_BUFFER") || block == QLatin1String("POOL_BUFFER"))
        return true;
    if (block == QLatin1String("DAQ")) {
        // Null when no DAQ target is set; the keyword is then reported like an unknown one.
        DAQ* daq = currentDaq();
        if (daq && is("PRESCALER_SUPPORTED")) {
            daq->prescalerSupported = true;
            return true;
        }
        if (daq && is("RESUME_SUPPORTED")) {
            daq->resumeSupported = true;
            return true;
        }
        return unexpected(QStringLiteral("Unexpected token "));
    }
    if (block == QLatin1String("TIMESTAMP_SUPPORTED") || block == QLatin1String("PGM")
        || block == QLatin1String("PAG") || block == QLatin1String("STIM"))
        return true;
    emit parser.warning(QStringLiteral("A2lXCP::handleToken ") + block + QLatin1Char(' ') + keyword,
                        parser.getCurrentLineNo());
    return true;
}

bool A2lXCP::handleEnd(A2lParser& parser, A2lToken& token)
{
    if (!d)
        return false;
    if (token.stringValue() != QLatin1String("IF_DATA"))
        return true;
    qCDebug(kyXcp) << "Original set";
    d.detach();
    // Taken now, when the events of the block have been appended, so setOrigDAQSettings() can undo
    // later edits.
    d->protocolLayer.daqSaved = d->protocolLayer.daq;
    m_daqTarget = NoDaq;
    QSharedPointer<A2lModule> module = parser.getProject().getCurrentModule();
    if (!module)
        return false;
    // The last step, so the module receives the object with its saved DAQ; the module's answer
    // becomes the result here. Without a current module the block fails.
    return module->setXCPObject(parser, *this);
}

const A2lXCP::ProtocolLayer& A2lXCP::getProtocolLayer() const
{
    // The reference points into data this object holds. Do not keep it across clear(), an
    // assignment or a setter, which may replace that data. The same goes for the other getters
    // that return references.
    return (d ? *d : emptyData()).protocolLayer;
}

const A2lXCP::CANParameters& A2lXCP::getCANParameters() const
{
    return (d ? *d : emptyData()).can;
}

const A2lXCP::CANFDParameters& A2lXCP::getCANFDParameters() const
{
    return (d ? *d : emptyData()).canFD;
}

const A2lXCP::XCP_ON_UDP_IP& A2lXCP::getUDPParameters() const
{
    return (d ? *d : emptyData()).udp;
}

const A2lXCP::XCP_ON_TCP_IP& A2lXCP::getTCPParameters() const
{
    return (d ? *d : emptyData()).tcp;
}

bool A2lXCP::isCANFDEnabled() const
{
    return d && d->can.canFD;
}

QList<A2lXCP::DaqEvent> A2lXCP::getDAQEventList() const
{
    return d ? d->protocolLayer.daq.events : QList<DaqEvent>();
}

void A2lXCP::setProtocolLayer(const ProtocolLayer& layer)
{
    // A setter never creates data; that is left to setup() and createDefaultSetup().
    if (!d)
        return;
    d.detach();
    copyLayerFields(d->protocolLayer, layer);
}

void A2lXCP::setCANParameters(const CANParameters& params)
{
    if (!d)
        return;
    d.detach();
    // The switch in params is ignored. With CAN FD on and params.canFD still at its default false,
    // plain assignment would turn it off.
    const bool fd = d->can.canFD;
    d->can = params;
    d->can.canFD = fd;
}

void A2lXCP::enableCANFD(bool enable)
{
    if (!d)
        return;
    d.detach();
    d->can.canFD = enable;
}

void A2lXCP::setCANFDParameters(const CANFDParameters& params)
{
    if (!d)
        return;
    d.detach();
    d->canFD = params;
}

void A2lXCP::setUDPParameters(const XCP_ON_UDP_IP& params)
{
    if (!d)
        return;
    d.detach();
    // Replaces the whole struct, its protocol layer, DAQ and saved DAQ included. To change single
    // fields, start from a copy of getUDPParameters().
    d->udp = params;
}

void A2lXCP::setTCPParameters(const XCP_ON_TCP_IP& params)
{
    if (!d)
        return;
    d.detach();
    d->tcp = params;
}

void A2lXCP::setDAQEventList(const QList<DaqEvent>& events)
{
    if (!d)
        return;
    d.detach();
    // daqSaved is not touched, so setOrigDAQSettings() can bring the former events back.
    d->protocolLayer.daq.events = events;
}

void A2lXCP::setOrigDAQSettings()
{
    if (!d)
        return;
    d.detach();
    // The saved copy stays, so this can be repeated. Before the end of IF_DATA has been read,
    // daqSaved holds only defaults and this would empty the DAQ.
    d->protocolLayer.daq = d->protocolLayer.daqSaved;
}

void A2lXCP::createDefaultSetup()
{
    d = new A2lXCPPrivate;
    m_daqTarget = NoDaq;
    QList<DaqEvent>& events = d->protocolLayer.daq.events;
    for (int i = 0; i < 20; ++i) {
        DaqEvent event;
        event.name = QStringLiteral("Default Ch ") + QString::number(i);
        event.shortName = QStringLiteral("Ch") + QString::number(i);
        event.channelNumber = quint16(i);
        // A DAQ channel for one list with a cycle of (i + 1) * 10 ms
        // (time unit code 6 is 1 ms).
        event.type = DaqEvent::DAQ;
        event.maxDaqList = 1;
        // The largest value comes from i = 19: (19 + 1) * 10 = 200, which still fits quint8. At i
        // = 25 the result 260 would wrap to 4, so the event count cannot grow that far with this
        // formula.
        event.timeCycle = quint8((i + 1) * 10);
        event.timeUnit = 6;
        event.priority = quint8(i);
        events.append(event);
    }
    // The defaults are what setOrigDAQSettings brings back.
    d->protocolLayer.daqSaved = d->protocolLayer.daq;
}
