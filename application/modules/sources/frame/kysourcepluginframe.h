#ifndef KYSOURCEPLUGINFRAME_H
#define KYSOURCEPLUGINFRAME_H

#include <QtCore/QString>

class QDialog;
class QWidget;

// The steps every source plug-in with a new-source dialog shares. A plug-in
// is a shared library in plugins/source/ whose root object is its
// KySourceDescriptor, declared with
//
//     Q_PLUGIN_METADATA(IID "com.drevant.source.<Kind>" FILE "<kind>.json")
//
// Qt's plug-in entry creates that descriptor on the first request and keeps
// it in a guarded pointer (a new one only after it was destroyed); creating
// it registers the kind with KySourceFactory. create() then builds its
// dialog on the given parent, and:
//
//     if (channels.isEmpty()) { KySourcePluginFrame::reportNoDevices(parent, "No LIN devices found"); return nullptr; }
//     ... fill the device list with KySourcePluginFrame::deviceEntry ...
//     if (!KySourcePluginFrame::runModal(&dialog)) return nullptr;   // cancelled: no source, no message
//     ... construct the source, hand it the dialog's values, return it (floating) ...
//
// GUI thread.
namespace KySourcePluginFrame {

// Makes the dialog modal and runs it through KyDialogRunner; true when
// accepted.
bool runModal(QDialog* dialog);
// Critical message box titled "Error" with the text and one Close button.
void reportNoDevices(QWidget* parent, const QString& text);
// A device list entry: the object text, followed by a blank and the device
// description when that is not empty.
QString deviceEntry(const QString& objectText, const QString& description);

} // namespace KySourcePluginFrame

#endif // KYSOURCEPLUGINFRAME_H
