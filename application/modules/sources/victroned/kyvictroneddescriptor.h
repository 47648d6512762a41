#ifndef KYVICTRONEDDESCRIPTOR_H
#define KYVICTRONEDDESCRIPTOR_H

#include "kysourcedescriptor.h"

// The root object of the Victron Energy device source plug-in: the
// "victron-energy-device" kind ("Victron Energy device" in the menu for
// adding sources). The constructor builds the source kind's table of
// VE.Direct values. create() asks with the "New Victron Energy Device
// Source" dialog for the serial port and its line settings; newInstance()
// makes a source with the defaults; load() one read from its project-file
// element. GUI thread.
class KyVictronEdDescriptor : public KySourceDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.source.VictronED" FILE "victronedsource.json")
public:
    KyVictronEdDescriptor();

    QIcon getIcon() override;
    KyDataSource* create(KyProject* project, QWidget* parent) override;
    KyDataSource* newInstance(KyProject* project) override;
    KyDataSource* load(KyProject* project, QDomElement& element) override;
};

#endif // KYVICTRONEDDESCRIPTOR_H
