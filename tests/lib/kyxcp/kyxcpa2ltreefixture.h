#ifndef KYXCPA2LTREEFIXTURE_H
#define KYXCPA2LTREEFIXTURE_H

// The A2L explorer's tree model over a small description with three DAQ
// events (channels 0, 1, 2: short names e0, e1, e2), a scalar EngineRpm, an
// array VehicleSpeed of 4 elements and a characteristic RevLimit, with the
// tests' selection as its XCP source.

#include "a2ltestreader.h"
#include "kyxcpa2ltreemodel.h"
#include "kyxcptestselection.h"

struct KyXCPA2lTreeFixture
{
    A2lTestReader reader;
    KyXCPTestSelection selection{&reader.parser};
    KyXCPA2lTreeModel model;

    // The description as A2L file text.
    static QByteArray a2lText()
    {
        const QByteArray body =
            "/begin IF_DATA XCP\n"
            "/begin PROTOCOL_LAYER 0x0104 2000 100 0 200 0 0 0 0xF8 0x0400 BYTE_ORDER_MSB_LAST"
            " ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
            "/begin DAQ DYNAMIC 0x10 3 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE"
            " IDENTIFICATION_FIELD_TYPE_RELATIVE_BYTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 0x07"
            " NO_OVERLOAD_INDICATION\n"
            "/begin EVENT \"fast\" \"e0\" 0 DAQ 255 1 6 0 /end EVENT\n"
            "/begin EVENT \"medium\" \"e1\" 1 DAQ 255 10 6 0 /end EVENT\n"
            "/begin EVENT \"slow\" \"e2\" 2 DAQ 255 100 6 0 /end EVENT\n"
            "/end DAQ\n/end IF_DATA\n"
            "/begin MEASUREMENT EngineRpm \"engine speed\" UWORD NO_COMPU_METHOD 1 0 0 8000 /end MEASUREMENT\n"
            "/begin MEASUREMENT VehicleSpeed \"wheel speeds\" UWORD NO_COMPU_METHOD 1 0 0 300 ARRAY_SIZE 4"
            " /end MEASUREMENT\n"
            "/begin CHARACTERISTIC RevLimit \"max rpm limit\" VALUE 0x1000 RL 0 NO_COMPU_METHOD 0 9000"
            " /end CHARACTERISTIC\n"
            "/begin RECORD_LAYOUT RL FNC_VALUES 1 UWORD COLUMN_DIR DIRECT /end RECORD_LAYOUT\n";
        return A2lTestReader::inModule(body);
    }

    bool read()
    {
        if (reader.readText(a2lText()) != 0 || reader.parser.getXCP().getDAQEventList().size() != 3)
            return false;
        model.setSource(&selection);
        return true;
    }

    // Nodes by name: "EngineRpm", "VehicleSpeed", "VehicleSpeed[i]",
    // "RevLimit", "Memory" (a group), in the given column.
    QModelIndex node(const QString& name, int column) const
    {
        const QModelIndex file = model.index(0, 0);
        if (name == QLatin1String("Memory"))
            return model.index(3, column, file);
        if (name == QLatin1String("RevLimit"))
            return model.index(0, column, model.index(2, 0, file));
        const QModelIndex measurements = model.index(1, 0, file);
        if (name == QLatin1String("EngineRpm"))
            return model.index(0, column, measurements);
        const QModelIndex speed = model.index(1, 0, measurements);
        if (name == QLatin1String("VehicleSpeed"))
            return speed.siblingAtColumn(column);
        const int element = name.mid(13, 1).toInt(); // VehicleSpeed[i]
        return model.index(element, column, speed);
    }

    void select(const QString& measurement, int element, int eventPosition)
    {
        selection.addMeasurment(reader.parser.findMeasurement(measurement), element, eventPosition, quint64(-1));
    }
};

#endif // KYXCPA2LTREEFIXTURE_H
