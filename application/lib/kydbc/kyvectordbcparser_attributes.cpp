// The attribute statements of the DBC reader: BA_DEF_ (definitions),
// BA_DEF_DEF_ (defaults) and BA_ (values), and the attributes that change the
// database beyond their value (ProtocolType, VFrameFormat, J1939PGN,
// NmStationAddress, SignalLongName).

#include "kyvectordbcparser.h"

#include "kycandbc.h"
#include "kydbclog.h"
#include "kydbcproperty.h"

#include <QtCore/QDebug>

#include <cmath>

namespace {

using Component = KyVectorDBCComponent;

// Turns the three attribute statements into definitions held by the component and properties
// attached to database objects. The order of statements matters: a definition has to be in the
// component before a default or a value for it can be read, since both look it up by name and
// report an undefined attribute otherwise. Values arrive as text and go through
// setObjectAttribute, which converts them by the definition's value type. A few names also act on
// the parser or the database directly, by way of m_protocolType, m_frameFormat, the ID mask and
// shift, the node address map and the signals' long names.
KyDBCProperty::Type propertyType(Component::AttributeObjectType kind)
{
    switch (kind) {
    case Component::Network:
        return KyDBCProperty::Network;
    case Component::Node:
        return KyDBCProperty::Node;
    case Component::Message:
        return KyDBCProperty::Message;
    case Component::Signal:
        return KyDBCProperty::Signal;
    default:
        return KyDBCProperty::EnvironmentVariable;
    }
}

// Anything other than the four listed types counts as Enum, which matches the default branch of
// the switch in setObjectAttribute, where the value is taken as an index.
KyDBCProperty::ValueType propertyValueType(int valueType)
{
    switch (valueType) {
    case Component::Int:
        return KyDBCProperty::Integer;
    case Component::Hex:
        return KyDBCProperty::Hex;
    case Component::Float:
        return KyDBCProperty::Float;
    case Component::String:
        return KyDBCProperty::String;
    default:
        return KyDBCProperty::Enum;
    }
}

// A double truncated toward zero into [lo, hi]; false when out of range.
template <class T>
bool truncated(double value, T& out)
{
    // Truncating before the range check lets a fraction just past the limit through: for qint32,
    // 2147483647.5 becomes 2147483647 and is accepted, and -7.9 becomes -7. The condition is
    // written negated so that NaN, for which both comparisons are false, is rejected as well. On
    // failure out is left untouched.
    const double t = std::trunc(value);
    if (!(t >= double(std::numeric_limits<T>::min()) && t <= double(std::numeric_limits<T>::max())))
        return false;
    out = T(t);
    return true;
}

} // namespace

// Collects the whole definition in a local object and hands it to the component as the last step.
// Any reader that fails on the way returns early, so a half-read definition is not registered.
void KyVectorDBCParser::parseBA_DEF_(Text& line)
{
    if (!nextTokenExpect(QLatin1String("BA_DEF_"), line))
        return;
    // Must go before the tokens are read: the ENUM loop below takes the end of the text as the end
    // of its list and reports anything but a comma between values.
    line.removeFinalSemicolon();

    Component::AttributeDefinition definition;
    QStringRef token;
    if (!nextTokenToString(line, token))
        return;
    // The object keyword is optional. Without one, the first token is already the attribute's name
    // and objectType keeps its initial value; with one, the name is read from the token after it.
    QStringRef name = token;
    if (token == QLatin1String("BU_") || token == QLatin1String("BO_") || token == QLatin1String("SG_")
        || token == QLatin1String("EV_")) {
        definition.objectType = token == QLatin1String("BU_") ? Component::Node
            : token == QLatin1String("BO_")                   ? Component::Message
            : token == QLatin1String("SG_")                   ? Component::Signal
                                                              : Component::EnvironmentVariable;
        if (!nextTokenToString(line, name))
            return;
    }
    definition.name = name.toString();

    QStringRef type;
    if (!nextTokenToCIdentifier(line, type))
        return;
    if (type == QLatin1String("INT") || type == QLatin1String("HEX")) {
        definition.valueType = type == QLatin1String("INT") ? Component::Int : Component::Hex;
        qint32 minimum = 0;
        qint32 maximum = 0;
        // Both bounds are required for INT and HEX, and both are read as signed 32-bit numbers,
        // whichever of the two types it is.
        if (!nextTokenToSignedNumber(line, minimum) || !nextTokenToSignedNumber(line, maximum))
            return;
        definition.minimum = minimum;
        definition.maximum = maximum;
    } else if (type == QLatin1String("FLOAT")) {
        definition.valueType = Component::Float;
        if (!nextTokenToDouble(line, definition.minimum) || !nextTokenToDouble(line, definition.maximum))
            return;
    } else if (type == QLatin1String("STRING")) {
        definition.valueType = Component::String;
    } else if (type == QLatin1String("ENUM")) {
        definition.valueType = Component::Enum;
        QStringRef value;
        // Reads value and comma in turn. For "Off","On" the first pass finds a comma and goes on,
        // the second finds nothing after On and leaves the loop with two values. Their order
        // counts, because BA_ statements refer to an enum value by its position in this list.
        while (nextToken(line, value, false)) {
            definition.enumValues.append(value.toString());
            QStringRef comma;
            if (!nextToken(line, comma, false))
                break;
            if (comma != QLatin1String(",")) {
                printParseError(comma, QStringLiteral("expected ','"));
                return;
            }
        }
    } else {
        printParseError(type, QStringLiteral("Invalid value-type for attribute: ") + definition.name);
        return;
    }
    if (m_component)
        m_component->addAttributeDefinition(definition);
}

// Reads the default in the form its definition asks for and stores it in that definition. The
// ProtocolType, J1939PGN and VFrameFormat defaults take effect beyond it, as if they were settings
// for the file.
void KyVectorDBCParser::parseBA_DEF_DEF_(Text& line)
{
    QString name;
    if (!beginNamedStatement(QLatin1String("BA_DEF_DEF_"), line, name))
        return;
    Component::AttributeDefinition* definition = m_component ? m_component->findAttributeDefinition(name) : nullptr;
    if (!definition) {
        printParseError(name, QStringLiteral("Undefined attribute"));
        return;
    }

    QVariant value;
    switch (definition->valueType) {
    case Component::Int:
        // An integer default may be written with a decimal point; it is then read as a double and
        // cut toward zero, so 12.7 gives 12 and -3.5 gives -3. Without a point the integer reader
        // is used directly.
        if (line.rest().contains(QLatin1Char('.'))) {
            double d = 0.0;
            qint32 v = 0;
            if (!nextTokenToDouble(line, d))
                return;
            if (!truncated(d, v)) {
                printParseError(line.rest(), QStringLiteral("not a signed integer number"));
                return;
            }
            value = v;
        } else {
            qint32 v = 0;
            if (!nextTokenToSignedNumber(line, v))
                return;
            value = v;
        }
        break;
    case Component::Hex: {
        // The default may stand after blanks: "0x" is looked for at the
        // first character that is not white space.
        quint32 v = 0;
        const QStringRef rest = line.rest();
        int first = 0;
        while (first < rest.size() && rest.at(first).isSpace())
            ++first;
        if (rest.mid(first).startsWith(QLatin1String("0x"))) {
            // Skips the blanks and the prefix, so the hex reader starts at the digits: with two
            // blanks before 0x1F, pos moves on by 4 and the value is 31. The prefix match is
            // case-sensitive; other text is read as a decimal number.
            line.pos += first + 2;
            if (!nextTokenToHex(line, v))
                return;
        } else if (!nextTokenToNumber(line, v)) {
            return;
        }
        value = v;
        break;
    }
    case Component::Float: {
        double v = 0.0;
        if (!nextTokenToDouble(line, v))
            return;
        value = v;
        break;
    }
    // String and Enum defaults are both kept as text. An enum default is thus the value's name,
    // whereas setObjectAttribute stores an index for a BA_ value.
    default: {
        QStringRef v;
        if (!nextTokenToString(line, v))
            return;
        value = v.toString();
        break;
    }
    }
    // Reached only when the value was read, so a faulty default leaves the definition's earlier
    // one in place.
    definition->defaultValue = value;

    if (name == QLatin1String("ProtocolType")) {
        // A default must not replace a protocol type that is already set. BA_ assigns it
        // unconditionally, so an explicit value wins whichever of the two statements comes first.
        if (m_protocolType.isEmpty()) {
            qCDebug(kyDbc) << " -*-* ProtocolType";
            m_protocolType = value.toString();
        }
    } else if (name == QLatin1String("J1939PGN")) {
        // A default of 0 leaves the database's ID mask and shift alone; any other number sets
        // them, just as a BA_ value does.
        if (value.toUInt() != 0) {
            qCDebug(kyDbc) << " -*-* J1939 PGN";
            dbc()->setIDMaskAndShift(0xFFFF, 8);
        }
    } else if (name == QLatin1String("VFrameFormat")) {
        qCDebug(kyDbc) << " -*-* VFrameFormat";
        m_frameFormat = value.toString();
    }
}

// Reads the name, then the object keyword that selects the target, then the key of that object and
// the value. ProtocolType and J1939PGN are handled ahead of this, because their value follows the
// name directly and always goes to the database object.
void KyVectorDBCParser::parseBA(Text& line)
{
    QString name;
    if (!beginNamedStatement(QLatin1String("BA_"), line, name))
        return;
    KyCANDBC* db = dbc();

    if (name == QLatin1String("ProtocolType")) {
        QStringRef value;
        if (!nextTokenToString(line, value))
            return;
        // Set before the definition is looked up, so the parser knows the protocol even if
        // setObjectAttribute then reports the attribute as undefined.
        m_protocolType = value.toString();
        qCDebug(kyDbc) << " -*-* ProtocolType";
        if (m_protocolType == QLatin1String("J1939"))
            qCDebug(kyDbc) << " -*-* J1939 protocol";
        setObjectAttribute(db, Component::Network, name, m_protocolType);
        return;
    }
    if (name == QLatin1String("J1939PGN")) {
        quint32 pgn = 0;
        if (!nextTokenToNumber(line, pgn))
            return;
        if (pgn != 0) {
            qCDebug(kyDbc) << " -*-* J1939 PGN";
            db->setIDMaskAndShift(0xFFFF, 8);
        }
        // The number goes back to decimal text because setObjectAttribute converts from text by
        // the defined type; decimal digits without a prefix suit its Int, Hex and Enum branches
        // alike.
        setObjectAttribute(db, Component::Network, name, QString::number(pgn));
        return;
    }

    QStringRef kind;
    // This token is either an object keyword or, for a network attribute, the value itself: in BA_
    // "Rate" 500 it holds 500 and ends up in the last branch.
    if (!nextTokenToStringOrNumber(line, kind))
        return;
    if (kind == QLatin1String("BO_")) {
        quint32 id = 0;
        if (!nextTokenToNumber(line, id))
            return;
        QStringRef value;
        // Values are read with keepSigns on, unlike the signal name further down, since their text
        // may be converted to a signed number later.
        if (!nextToken(line, value, true)) {
            printParseError(line.rest(), QStringLiteral("BO_ expected a token after key"));
            return;
        }
        // An ID with no message in the database is passed over without a log line, while an
        // unknown node below is reported.
        if (KyDBCMessage* message = db->lookupMessage(id))
            setObjectAttribute(message, Component::Message, name, value.toString());
    } else if (kind == QLatin1String("BU_")) {
        QStringRef nodeName;
        if (!nextTokenToCIdentifier(line, nodeName)) {
            printParseError(line.rest(), QStringLiteral("BU_ expected node-name after property key"));
            return;
        }
        const KyReference<KyDBCNetworkNode> node = db->getNetworkNode(nodeName.toString());
        if (!node) {
            printParseError(line.rest(), QStringLiteral("BU_ node '") + nodeName.toString()
                                + QStringLiteral("' not defined in DBC"));
            return;
        }
        QStringRef value;
        if (!nextToken(line, value, true)) {
            printParseError(line.rest(), QStringLiteral("BU_ expected property-value after after node-name"));
            return;
        }
        setObjectAttribute(node.data(), Component::Node, name, value.toString());
        if (name == QLatin1String("NmStationAddress")) {
            // The address has to be plain decimal text, so 32 is mapped and a word is reported.
            // The mapping does not depend on whether the attribute itself could be stored.
            bool ok = false;
            const int address = value.toInt(&ok, 10);
            if (ok)
                db->mapNetworkNode(node, address);
            else
                printParseError(line.rest(), QStringLiteral("BU_ NmStationAddress expected to be a numeric value"));
        }
    } else if (kind == QLatin1String("SG_")) {
        quint32 id = 0;
        if (!nextTokenToNumber(line, id))
            return;
        QStringRef signalName;
        if (!nextToken(line, signalName, false)) {
            printParseError(line.rest(), QStringLiteral("SG_ expected a token after message id"));
            return;
        }
        QStringRef value;
        if (!nextToken(line, value, true)) {
            printParseError(line.rest(), QStringLiteral("SG_ expected long signal name after signal"));
            return;
        }
        // Looked up after all tokens are read, so a missing signal name or value is still reported
        // when the message is unknown. An unknown message ends the statement without a log line.
        KyDBCMessage* message = db->lookupMessage(id);
        if (!message)
            return;
        const QString text = value.toString();
        const bool longName = name == QLatin1String("SignalLongName");
        // The loop does not stop at the first match: if several signals of the message share the
        // name, each gets the attribute. If none matches, nothing is stored or logged.
        for (const KyReference<KyDBCSignal>& signal : message->getSignalVector()) {
            if (signal->getName() != signalName)
                continue;
            setObjectAttribute(signal.data(), Component::Signal, name, text);
            if (longName)
                signal->setLongName(text);
        }
    } else if (kind == QLatin1String("EV_")) {
        // environment variables carry no attribute values
    } else {
        setObjectAttribute(db, Component::Network, name, kind.toString());
    }
}

// Converts the text by the attribute's definition and attaches the result to object as a new
// property. Each failure is logged and returns false before a property is created, leaving the
// object unchanged. The object must not be null.
bool KyVectorDBCParser::setObjectAttribute(KyDBCObject* object, Component::AttributeObjectType kind,
                                           const QString& name, const QString& value)
{
    const Component::AttributeDefinition* definition =
        m_component ? m_component->findAttributeDefinition(name) : nullptr;
    if (!definition) {
        printParseError(name, QStringLiteral("Undefined attribute"));
        return false;
    }

    QVariant converted;
    bool ok = false;
    switch (definition->valueType) {
    case Component::Int:
        // Same rule as for integer defaults: 100.0 is stored as 100. The result is 64 bits wide
        // here, so 3000000000 is accepted although it would not fit the qint32 used for a default.
        if (value.contains(QLatin1Char('.'))) {
            const double d = value.toDouble(&ok);
            qint64 v = 0;
            if (!ok || !truncated(d, v)) {
                printParseError(value, QStringLiteral("'%1' attribute expected a numeric value").arg(name));
                return false;
            }
            converted = qlonglong(v);
        } else {
            const qint64 v = value.toLongLong(&ok, 10);
            if (!ok) {
                printParseError(value, QStringLiteral("'%1' attribute expected an integer value").arg(name));
                return false;
            }
            converted = qlonglong(v);
        }
        break;
    case Component::Hex:
        // 0x1F and 31 both end up as 31. Either way the value must fit 32 unsigned bits, so a
        // negative number is reported.
        if (value.startsWith(QLatin1String("0x"))) {
            const quint32 v = value.midRef(2).toUInt(&ok, 16);
            if (!ok) {
                printParseError(value, QStringLiteral("'%1' attribute expected a hex value").arg(name));
                return false;
            }
            converted = v;
        } else {
            const quint32 v = value.toUInt(&ok, 10);
            if (!ok) {
                printParseError(value, QStringLiteral("'%1' attribute expected a decimal value").arg(name));
                return false;
            }
            converted = v;
        }
        break;
    case Component::Float: {
        const double v = value.toDouble(&ok);
        if (!ok) {
            printParseError(value, QStringLiteral("'%1' attribute expected a floating point value").arg(name));
            return false;
        }
        converted = v;
        break;
    }
    case Component::String:
        converted = value;
        break;
    default: {
        const int index = value.toInt(&ok, 10);
        if (!ok) {
            printParseError(value, QStringLiteral("'%1' attribute expected an integer index").arg(name));
            return false;
        }
        // The index counts from 0 in the order the definition listed its values: with two values,
        // 0 and 1 pass and 2 is reported. The index is stored, not the name.
        if (index < 0 || index >= definition->enumValues.size()) {
            printParseError(value, QStringLiteral("'%1' enumeration index is out of range").arg(name));
            return false;
        }
        converted = index;
        break;
    }
    }

    // The ID is drawn once the conversion has succeeded, so rejected values use none up. IDs come
    // from the database even when the property belongs to a node, message or signal.
    KyReference<KyDBCProperty> property(new KyDBCProperty(dbc()->nextObjectID(), name, propertyType(kind),
                                                          propertyValueType(definition->valueType),
                                                          QVariant(definition->minimum),
                                                          QVariant(definition->maximum), object));
    property->setValue(converted);
    object->setProperty(name, property);
    return true;
}
