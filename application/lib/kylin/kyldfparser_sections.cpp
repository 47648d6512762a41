// The sections of an LDF and what they build: LIN nodes with their
// attributes in the component's node table, network nodes, messages and
// signals in its database, and the header values on the component.
// Schedule tables, diagnostic frames, configurable frames and encoding
// types are checked for their structure only.
#include "kyldfparser.h"

#include "kydbcmessage.h"
#include "kydbcnetworknode.h"
#include "kydbcsignal.h"
#include "kyldfcomponent.h"
#include "kylinnode.h"

#include <QtCore/QTextStream>
#include <QtCore/QVariantList>

#include <cmath>

namespace {
// Tokens the section methods test for with Exact; the same text then appears in the "Expected"
// message.
const QString Close = QStringLiteral("}");
const QString Open = QStringLiteral("{");
const QString Semicolon = QStringLiteral(";");
const QString Comma = QStringLiteral(",");
const QString Equals = QStringLiteral("=");
const QString Colon = QStringLiteral(":");
const QString Ms = QStringLiteral("ms");
} // namespace

// --- Header statements -------------------------------------------------------

void KyLDFParser::parseProtocolVersion(const QStringList& t)
{
    // Position 0 holds the keyword, so the checks begin at 1. The tokenizer has removed the
    // quotes, so "2.1" matches Version with or without them in the file. The value is stored as
    // text, and only after the whole statement has passed.
    if (!expectToken(Equals, Exact, t, 1) || !expectToken(QStringLiteral("version"), Version, t, 2)
        || !expectToken(Semicolon, Exact, t, 3))
        return;
    m_component->setProtocolVersion(t.at(2));
    qCDebug(kyLin) << " LDF protocol version " << t.at(2);
}

void KyLDFParser::parseLanguageVersion(const QStringList& t)
{
    if (!expectToken(Equals, Exact, t, 1) || !expectToken(QStringLiteral("version"), Version, t, 2)
        || !expectToken(Semicolon, Exact, t, 3))
        return;
    m_component->setLanguageVersion(t.at(2));
    qCDebug(kyLin) << " LDF language version " << t.at(2);
}

void KyLDFParser::parseSpeed(const QStringList& t)
{
    // The unit must stand apart from the number: "19.2 kbps" gives two tokens, while "19.2kbps" is
    // split at the dot and fails the check.
    if (!expectToken(Equals, Exact, t, 1) || !expectToken(QStringLiteral("speed"), UnsignedNumber, t, 2)
        || !expectToken(QStringLiteral("kbps"), Exact, t, 3) || !expectToken(Semicolon, Exact, t, 4))
        return;
    // Single precision, truncated toward zero: 19.2 kbps gives 19200.
    // A rate beyond the int range, or one that truncates to 0 bit/s, is no
    // speed at all: a parse error.
    const float bps = t.at(2).toFloat() * 1000.0f;
    // The upper bound is 2^31, which a float holds exactly, unlike the largest int. Staying below
    // it keeps the conversion to int defined. Written as a negation, the test also turns away a
    // NaN.
    if (!(bps >= 1.0f && bps < 2147483648.0f)) {
        printParseError(t.at(0),
                        QStringLiteral("Invalid speed %1 kbps, must be in range 0.001 - 2147483 kbps").arg(t.at(2)));
        return;
    }
    const int speed = int(bps);
    m_component->setSpeed(speed);
    qCDebug(kyLin) << " LDF speed " << speed;
}

void KyLDFParser::parseChannelName(const QStringList& t)
{
    // Identifier applies to the text inside the quotes too, so a name with a space, a hyphen or a
    // leading digit is a parse error.
    if (!expectToken(Equals, Exact, t, 1) || !expectToken(QStringLiteral("name"), Identifier, t, 2)
        || !expectToken(Semicolon, Exact, t, 3))
        return;
    m_component->setChannelName(t.at(2));
    qCDebug(kyLin) << " LDF name " << t.at(2);
}

// --- Nodes -------------------------------------------------------------------

void KyLDFParser::parseNodes(QTextStream& stream, QString& line, const QStringList& opening)
{
    // Fills the node table that parseNodeAttributes and parseFrames look names up in, so this
    // section has to come before theirs in the file.
    if (!expectToken(Open, Exact, opening, 1))
        return;
    QStringList t;
    for (;;) {
        if (!readSequence(stream, line, t)) {
            printParseError(QStringLiteral("Nodes"), QStringLiteral("Nodes block expected to be closed with a '}'"));
            return;
        }
        const QString& first = t.first();
        if (first == Close)
            return;
        if (first == QLatin1String("Master")) {
            // In "Master : M , 5 ms , 0.1 ms ;" the name is at 2, the time base at 4 and the
            // jitter at 7. This gives 5 for the time base and 0 for the jitter. "5ms" without the
            // space is one token and fails as a number.
            if (!expectToken(Colon, Exact, t, 1) || !expectToken(QStringLiteral("node_name"), Identifier, t, 2)
                || !expectToken(Comma, Exact, t, 3) || !expectToken(QStringLiteral("time_base"), UnsignedNumber, t, 4)
                || !expectToken(Ms, Exact, t, 5) || !expectToken(Comma, Exact, t, 6)
                || !expectToken(QStringLiteral("jitter"), UnsignedNumber, t, 7) || !expectToken(Ms, Exact, t, 8)
                || !expectToken(Semicolon, Exact, t, 9))
                return;
            // Whole milliseconds: a value with a fraction gives 0 (a jitter
            // of 0.1 ms is common); a whole number beyond int is an error.
            const auto milliseconds = [this](const QString& what, const QString& text, int& value) {
                value = 0;
                return text.contains(QLatin1Char('.')) || readInteger(QStringLiteral("Master"), what, text, value);
            };
            int timeBase;
            int jitter;
            if (!milliseconds(QStringLiteral("time_base"), t.at(4), timeBase)
                || !milliseconds(QStringLiteral("jitter"), t.at(7), jitter))
                return;
            KyReference<KyLINNode> master(new KyLINMasterNode(t.at(2), timeBase, jitter));
            // A second master is refused as well, even under a new name, and gets the same
            // message.
            if (!m_component->addLINNode(master)) {
                printParseError(QStringLiteral("Master"), t.at(2) + QStringLiteral(" is already named"));
                return;
            }
        } else if (first == QLatin1String("Slaves")) {
            QStringList names;
            if (!expectToken(Colon, Exact, t, 1)
                || !parseCommaList(QStringLiteral("node_name"), Identifier, 2, t, names))
                return;
            // Nodes are added one at a time, so those in front of a duplicate stay in the table. A
            // slave named like the master is a duplicate too, since both kinds share one table.
            for (const QString& name : qAsConst(names)) {
                if (!m_component->addLINNode(KyReference<KyLINNode>(new KyLINSlaveNode(name)))) {
                    printParseError(QStringLiteral("Slaves"), name + QStringLiteral(" node is duplicated"));
                    return;
                }
            }
        } else {
            // Does not return: the statements up to the closing "}" are still read and may be
            // reported as well. Loading ends after the section, because m_error is set.
            printParseError(first, QStringLiteral("Unrecognized node definition"));
        }
    }
}

// Works on two levels: the outer loop reads "<node> {" and the inner one the attributes, until the
// "}" of that node. The next "}" read by the outer loop closes the section. Attributes are set as
// they are read, so a later error leaves the earlier ones on the node.
void KyLDFParser::parseNodeAttributes(QTextStream& stream, QString& line, const QStringList& opening)
{
    if (!expectToken(Open, Exact, opening, 1))
        return;
    const QString section = QStringLiteral("Node_attribues");
    QStringList t;
    for (;;) {
        if (!readSequence(stream, line, t)) {
            printParseError(section, QStringLiteral("Node_attribues block expected to be closed with a '}'"));
            return;
        }
        if (t.first() == Close)
            return;
        if (!expectToken(QStringLiteral("node_name"), Identifier, t, 0) || !expectToken(Open, Exact, t, 1))
            return;
        // A copy, because the inner loop refills t while the name is still needed for reports.
        const QString nodeName = t.at(0);
        const KyReference<KyLINNode> node = m_component->getLINNode(nodeName);
        // The node must have been declared in a Nodes section read before this one.
        if (!node) {
            printParseError(QStringLiteral("Node_attributes"), nodeName + QStringLiteral(" node is not defined"));
            return;
        }
        for (;;) {
            if (!readSequence(stream, line, t)) {
                printParseError(section, QStringLiteral("NODE block expected to be closed with a '}'"));
                return;
            }
            // Also a copy and not a reference, as configurable_frames reads further statements
            // into t.
            const QString name = t.first();
            if (name == Close)
                break;
            QVariant value;
            if (name == QLatin1String("LIN_protocol") || name == QLatin1String("response_error")) {
                // Both attributes have the form "name = value ;" and are stored as text. The
                // signal name is not looked up in the signal table, so Node_attributes may stand
                // before Signals.
                const bool version = name == QLatin1String("LIN_protocol");
                if (!expectToken(Equals, Exact, t, 1)
                    || !expectToken(version ? QStringLiteral("version") : QStringLiteral("signal_name"),
                                    version ? Version : Identifier, t, 2)
                    || !expectToken(Semicolon, Exact, t, 3))
                    return;
                value = t.at(2);
            } else if (name == QLatin1String("configured_NAD") || name == QLatin1String("initial_NAD")) {
                int nad;
                // The pattern is tested before the conversion, so readInteger only has to deal
                // with the range. Here that is the default, 0 up to the largest int, and the cast
                // to uint therefore keeps the value: "0x0A" is stored as 10.
                if (!expectToken(Equals, Exact, t, 1) || !expectToken(QStringLiteral("diag_address"), Integer, t, 2)
                    || !expectToken(Semicolon, Exact, t, 3) || !readInteger(nodeName, name, t.at(2), nad))
                    return;
                value = uint(nad);
            } else if (name == QLatin1String("product_id")) {
                // The number of ids is not checked. "product_id = 0x1E , 0x1 , 255 ;" is stored as
                // the list 30, 1, 255, in file order.
                QStringList items;
                if (!expectToken(Equals, Exact, t, 1)
                    || !parseCommaList(QStringLiteral("attr_id"), Integer, 2, t, items))
                    return;
                QVariantList ids;
                for (const QString& item : qAsConst(items)) {
                    int id;
                    if (!readInteger(nodeName, name, item, id))
                        return;
                    ids << uint(id);
                }
                value = ids;
            } else if (name == QLatin1String("fault_state_signals")) {
                // Stored as a list of names even if there is just one; like response_error, they
                // are not compared with the signal table.
                QStringList names;
                if (!expectToken(Equals, Exact, t, 1)
                    || !parseCommaList(QStringLiteral("signal_name"), Identifier, 2, t, names))
                    return;
                value = names;
            } else if (name == QLatin1String("P2_min") || name == QLatin1String("ST_min")
                       || name == QLatin1String("N_As_timeout") || name == QLatin1String("N_Cr_timeout")) {
                int timeout;
                // The unit is required and has to be a token of its own, and a fraction does not
                // match Integer: "P2_min = 50 ms ;" is stored as 50, while "50.5 ms" is a parse
                // error.
                if (!expectToken(Equals, Exact, t, 1) || !expectToken(QStringLiteral("timeout"), Integer, t, 2)
                    || !expectToken(Ms, Exact, t, 3) || !expectToken(Semicolon, Exact, t, 4)
                    || !readInteger(nodeName, name, t.at(2), timeout))
                    return;
                value = uint(timeout);
            } else if (name == QLatin1String("configurable_frames")) {
                if (!expectToken(Open, Exact, t, 1))
                    return;
                // Consumes the list up to its own "}", so that this brace is not taken for the end
                // of the node block.
                for (;;) {
                    if (!readSequence(stream, line, t)) {
                        printParseError(section,
                                        QStringLiteral("configurable_fames block expected to be closed with a '}'"));
                        return;
                    }
                    if (t.first() == Close)
                        break;
                    if (!expectToken(QStringLiteral("frame_name"), Identifier, t, 0))
                        return;
                    // Two forms are accepted: "Frame1 ;" has two tokens, and "Frame1 = 0x1001 ;"
                    // has four. The size decides which one is checked.
                    if (t.size() < 3) {
                        if (!expectToken(Semicolon, Exact, t, 1))
                            return;
                    } else if (!expectToken(Equals, Exact, t, 1)
                               || !expectToken(QStringLiteral("message_id"), Integer, t, 2)
                               || !expectToken(Semicolon, Exact, t, 3)) {
                        return;
                    }
                }
                // Goes past setAttribute below, as nothing is kept from this list.
                continue;
            } else {
                printParseError(name, QStringLiteral("Unrecognized node attribute"));
                return;
            }
            // The key is the attribute's spelling in the file. The value is a text, a uint, a list
            // of uint or a list of names, depending on the branch above, and whoever reads it has
            // to expect that type.
            node->setAttribute(name, value);
        }
    }
}

// --- Signals and frames ------------------------------------------------------

void KyLDFParser::parseSignals(QTextStream& stream, QString& line, const QStringList&)
{
    // Definitions only go into m_signals. The database gets a signal when parseFrames places it,
    // so Signals has to come before Frames, and a signal no frame uses does not reach the
    // database.
    QStringList t;
    for (;;) {
        if (!readSequence(stream, line, t)) {
            printParseError(QStringLiteral("Signals"), QStringLiteral("Signals block expected to be closed with a '}'"));
            return;
        }
        if (t.first() == Close)
            return;
        if (!expectToken(QStringLiteral("signal_name"), Identifier, t, 0) || !expectToken(Colon, Exact, t, 1)
            || !expectToken(QStringLiteral("signal_size"), Integer, t, 2) || !expectToken(Comma, Exact, t, 3))
            return;
        SignalDefinition def;
        def.name = t.at(0);
        // The upper limit matches the largest frame, 8 bytes or 64 bits.
        if (!readInteger(def.name, QStringLiteral("signal size"), t.at(2), def.size, 1, 64))
            return;
        int f;
        // A "{" ends a statement, so a definition with a value list arrives in three parts. "S :
        // 16 , { 1 , 2 } , M , N ;" is read as "S : 16 , {", then "1 , 2 }", then ", M , N ;".
        if (t.size() > 4 && t.at(4) == Open) {
            QStringList values;
            if (!readSequence(stream, line, values)) {
                printParseError(QStringLiteral("Signals"),
                                QStringLiteral("Signals block expected to be closed with a '}'"));
                return;
            }
            if (values.last() != Close)
                printParseError(QStringLiteral("init_value_list"),
                                QStringLiteral("init_value_list block expected to be closed with a '}'"));
            // The bound leaves out the last token, the closing brace. Even positions hold values
            // and odd ones commas. An empty list passes and leaves initialValueList empty.
            for (int k = 0; k + 1 < values.size(); ++k) {
                if (k % 2 == 0) {
                    int value;
                    if (!expectToken(QStringLiteral("init_value_list"), Integer, values, k)
                        || !readInteger(def.name, QStringLiteral("init_value_list"), values.at(k), value))
                        return;
                    def.initialValueList.append(value);
                } else if (!expectToken(Comma, Exact, values, k)) {
                    return;
                }
            }
            if (!readSequence(stream, line, t)) {
                printParseError(QStringLiteral("Signals"),
                                QStringLiteral("Signals block expected to be closed with a '}'"));
                return;
            }
            // f is the position of the comma in front of the publisher. After a value list, that
            // comma is the first token of the newly read part.
            f = 0;
        } else {
            if (!expectToken(QStringLiteral("init_value"), Integer, t, 4)
                || !readInteger(def.name, QStringLiteral("init_value"), t.at(4), def.initialValue))
                return;
            // In "S : 8 , 0 , M , N ;" the same comma is at 5, so the publisher is at 6 and the
            // first subscriber at 8. The code below thus serves both forms.
            f = 5;
        }
        if (!expectToken(Comma, Exact, t, f) || !expectToken(QStringLiteral("published_by"), Identifier, t, f + 1)
            || !expectToken(Comma, Exact, t, f + 2))
            return;
        // Publisher and subscribers are kept as plain names and are not looked up in the node
        // table.
        def.publisher = t.at(f + 1);
        // Takes a name and the token behind it in each round until that token is ";". At least one
        // subscriber is required, because the first name is tested before the ";" is looked for.
        for (int n = f + 3;; n += 2) {
            if (!expectToken(QStringLiteral("subscribed_by"), Identifier, t, n))
                return;
            def.subscribers.append(t.at(n));
            if (n + 1 < t.size() && t.at(n + 1) == Semicolon)
                break;
            if (n + 1 >= t.size()) {
                expectToken(Semicolon, Exact, t, n + 1);
                return;
            }
            if (!expectToken(Comma, Exact, t, n + 1))
                return;
        }
        // Tested before the insert, because QHash::insert would replace the first definition
        // without notice.
        if (m_signals.contains(def.name)) {
            printParseError(QStringLiteral("Signals"), def.name + QStringLiteral(" signal is already defined"));
            return;
        }
        m_signals.insert(def.name, def);
    }
}

// Builds one message per frame and, inside it, one database signal per placed entry. It depends on
// the node table from Nodes and on the definitions from Signals.
void KyLDFParser::parseFrames(QTextStream& stream, QString& line, const QStringList&)
{
    QStringList t;
    for (;;) {
        if (!readSequence(stream, line, t)) {
            printParseError(QStringLiteral("Frames"), QStringLiteral("Frames block expected to be closed with a '}'"));
            return;
        }
        if (t.first() == Close)
            return;
        // In "F : 0x10 , M , 2 {" the id is at 2, the publisher at 4 and the size in bytes at 6.
        // The "{" ends this statement, so the signals follow as statements of their own.
        if (!expectToken(QStringLiteral("frame_name"), Identifier, t, 0) || !expectToken(Colon, Exact, t, 1)
            || !expectToken(QStringLiteral("frame_id"), Integer, t, 2) || !expectToken(Comma, Exact, t, 3)
            || !expectToken(QStringLiteral("published_by"), Identifier, t, 4) || !expectToken(Comma, Exact, t, 5)
            || !expectToken(QStringLiteral("frame_size"), Integer, t, 6) || !expectToken(Open, Exact, t, 7))
            return;
        // A copy, since t is refilled by the signal loop below while the frame name is still used
        // in its reports.
        const QString frameName = t.at(0);
        if (m_dbc->getMessageMatching(frameName)) {
            printParseError(frameName, QStringLiteral("Is already defined"));
            return;
        }
        int id;
        // The id has to be known to be within 0 - 63 before it is cast to ulong and used to search
        // the database.
        if (!readInteger(frameName, QStringLiteral("frame id"), t.at(2), id, 0, 63))
            return;
        if (const KyReference<KyDBCMessage> existing = m_dbc->getMessage(ulong(id))) {
            printParseError(frameName, existing->getName() + QStringLiteral(" is already defined with id ")
                                           + QString::number(id));
            return;
        }
        // The name is checked against the component's LIN nodes, while the sender below is taken
        // from the database under the same name.
        if (!m_component->getLINNode(t.at(4))) {
            printParseError(frameName, t.at(4) + QStringLiteral(" node is undefined"));
            return;
        }
        int size;
        if (!readInteger(frameName, QStringLiteral("frame size"), t.at(6), size, 1, 8))
            return;
        KyReference<KyDBCNetworkNode> sender = m_dbc->getNetworkNode(t.at(4));
        KyReference<KyDBCMessage> message(
            new KyDBCMessage(m_dbc->nextObjectID(), ulong(id), frameName, uint(size), sender.data(), m_dbc.data()));
        // Added before its signals are read, so an error in one of them leaves the message in the
        // database with the signals placed up to then.
        m_dbc->addMessage(message);
        for (;;) {
            if (!readSequence(stream, line, t)) {
                printParseError(frameName, QStringLiteral("Frame block expected to be closed with a '}'"));
                return;
            }
            if (t.first() == Close)
                break;
            if (!expectToken(QStringLiteral("signal_name"), Identifier, t, 0) || !expectToken(Comma, Exact, t, 1)
                || !expectToken(QStringLiteral("signal_offset"), Integer, t, 2)
                || !expectToken(Semicolon, Exact, t, 3))
                return;
            // The definition stays in the table after use, so the same signal may be placed in
            // several frames; a new KyDBCSignal is created for each place.
            const auto it = m_signals.constFind(t.at(0));
            if (it == m_signals.constEnd()) {
                printParseError(frameName, t.at(0) + QStringLiteral(" signal is undefined"));
                return;
            }
            int offset;
            // This limit keeps the sum below small: it is at most 63 + 64 = 127.
            if (!readInteger(frameName, QStringLiteral("signal offset"), t.at(2), offset, 0, 63))
                return;
            // The end may equal the frame's length but not pass it. In a frame of 2 bytes, a
            // signal of 10 bits fits at offset 6 (6 + 10 = 16) and is refused at offset 7 (17 >
            // 16).
            if (offset + it->size > size * 8) {
                printParseError(frameName, QStringLiteral("%1 signal of %2 bits at offset %3 ends beyond the frame's %4 bits")
                                               .arg(it->name)
                                               .arg(it->size)
                                               .arg(offset)
                                               .arg(size * 8));
                return;
            }
            KyReference<KyDBCSignal> signal(new KyDBCSignal(m_dbc->nextObjectID(), message.data(), it->name));
            // The offset from the file is used as the start bit unchanged.
            signal->setStartBit(uint(offset));
            signal->setNumberOfBits(uint(it->size));
            signal->toggleByteOrder(true);
            signal->setValueSigned(false);
            // Factor 1 and offset 0 make the physical value equal the raw one. Scalings in
            // Signal_encoding_types are not applied. The maximum set below is 255 for 8 bits; for
            // 64 bits a double cannot hold 2^64 - 1, so it is rounded to 2^64.
            signal->setFactor(1.0);
            signal->setOffset(0.0);
            signal->setMinimum(0.0);
            // The largest raw value of n bits.
            signal->setMaximum(std::pow(2.0, it->size) - 1.0);
            // The initial values are not passed on to the database signal; they remain available
            // through getSignalTable().
            signal->setReceiverList(it->subscribers);
            message->addSignal(signal);
        }
    }
}

// --- Sections checked for their structure -----------------------------------

void KyLDFParser::parseDiagnosticFrames(QTextStream& stream, QString& line, const QStringList&)
{
    // Looks only at the name that opens each frame and skips its entries, so ids and signals of
    // diagnostic frames do not reach the database.
    QStringList t;
    for (;;) {
        if (!readSequence(stream, line, t)) {
            printParseError(QStringLiteral("Diagnostic_frames"),
                            QStringLiteral("Diagnostic_frames block expected to be closed with a '}'"));
            return;
        }
        if (t.first() == Close)
            return;
        if (!expectToken(QStringLiteral("diag_frame_def"), Identifier, t, 0))
            return;
        const QString name = t.at(0);
        // The entries are plain statements without braces of their own, so the first "}" ends the
        // frame and the simple form of skipBlock is enough. The "}" after that closes the section.
        if (name == QLatin1String("MasterReq") || name == QLatin1String("SlaveResp"))
            skipBlock(stream, line, name, name + QStringLiteral(" block expected to be closed with a '}'"));
        else
            printParseError(QStringLiteral("Diagnostic_frames"), QStringLiteral("Unknown definition: ") + name);
    }
}

void KyLDFParser::parseScheduleTables(QTextStream& stream, QString& line, const QStringList&)
{
    // Entries with these names are accepted without a check of the delay that follows them.
    static const QStringList commands = {
        QStringLiteral("MasterReq"),          QStringLiteral("SlaveResp"),         QStringLiteral("AssignNAD"),
        QStringLiteral("ConditionalChangeNAD"), QStringLiteral("DataDump"),        QStringLiteral("SaveConfiguration"),
        QStringLiteral("AssignFrameIdRange"), QStringLiteral("FreeFormat"),        QStringLiteral("AssignFrameId")};
    const QString section = QStringLiteral("Schedule_tables");
    QStringList t;
    for (;;) {
        if (!readSequence(stream, line, t)) {
            printParseError(section, QStringLiteral("Schedule_tables block expected to be closed with a '}'"));
            return;
        }
        if (t.first() == Close)
            return;
        if (!expectToken(QStringLiteral("schedule_table_name"), Identifier, t, 0) || !expectToken(Open, Exact, t, 1))
            return;
        // Copied, because t is overwritten by the entries while the table's name is still needed
        // in reports.
        const QString table = t.at(0);
        for (;;) {
            if (!readSequence(stream, line, t)) {
                printParseError(section, table + QStringLiteral(" block expected to be closed with a '}'"));
                return;
            }
            if (t.first() == Close)
                break;
            if (!expectToken(QStringLiteral("command"), Identifier, t, 0))
                return;
            const QString command = t.at(0);
            if (t.size() > 1 && t.at(1) == Open) {
                QStringList sub;
                // Reads on until a statement ends with "}", so the arguments may be separated by
                // commas, as in "{ a , b }", or closed with semicolons. They are dropped.
                do {
                    if (!readSequence(stream, line, sub)) {
                        printParseError(section, command + QStringLiteral(" sub block expected to be closed with a '}'"));
                        return;
                    }
                } while (sub.last() != Close);
                if (!readSequence(stream, line, t)) {
                    printParseError(section, table + QStringLiteral(" block expected to be closed with a '}'"));
                    return;
                }
                // Puts the command back in front of what follows the sub block: "X { 1 } delay 10
                // ms ;" ends up as "X delay 10 ms ;". The positions tested below are then the same
                // with and without a sub block.
                t.prepend(command);
            }
            if (commands.contains(command))
                continue;
            // Applies to names outside the command list, usually frames: "F delay 10 ms ;".
            // Whether a frame of that name exists is not checked.
            if (!expectToken(QStringLiteral("delay"), Exact, t, 1)
                || !expectToken(QStringLiteral("frame_time"), Integer, t, 2) || !expectToken(Ms, Exact, t, 3)
                || !expectToken(Semicolon, Exact, t, 4))
                return;
        }
    }
}

// Walks through the blocks in two levels, like the schedule tables: the inner loop ends at the "}"
// of one encoding type, the outer one at the "}" of the section.
void KyLDFParser::parseSignalEncodingTypes(QTextStream& stream, QString& line, const QStringList&)
{
    const QString section = QStringLiteral("Signal_encoding_types");
    QStringList t;
    for (;;) {
        if (!readSequence(stream, line, t)) {
            printParseError(section, QStringLiteral("Signal_encoding_types block expected to be closed with a '}'"));
            return;
        }
        if (t.first() == Close)
            return;
        if (!expectToken(QStringLiteral("signal_encoding_type_name"), Identifier, t, 0)
            || !expectToken(Open, Exact, t, 1))
            return;
        const QString name = t.at(0);
        for (;;) {
            if (!readSequence(stream, line, t)) {
                printParseError(section, name + QStringLiteral(" block expected to be closed with a '}'"));
                return;
            }
            if (t.first() == Close)
                break;
            // Only the first token of an entry is tested. The kind of encoding and its values are
            // neither checked nor stored, though an invalid character in them is still reported by
            // the tokenizer.
            if (!expectToken(QStringLiteral("encoding_type"), Identifier, t, 0))
                return;
        }
    }
}
