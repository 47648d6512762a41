// Edits a KySolectrixSettings record for one capture port (may be null:
// only the Replay tab is shown) and the playback-capable ports of the
// discovery, shows the cards' firmware and adapter data and runs INI files
// on a card behind a busy indicator. OK and Apply write the record; Cancel
// leaves it. GUI thread; logMessage is emitted from the INI worker thread,
// so receivers in the GUI thread get it queued. Device, settings and
// discovery are held by counted reference: pass objects made with new.
#ifndef KYSOLECTRIXSETTINGSDIALOG_H
#define KYSOLECTRIXSETTINGSDIALOG_H

#include "kysolectrixdevice.h"
#include "kysolectrixdiscovery.h"
#include "kysolectrixsettings.h"

#include <core/kyreference.h>
#include <ui/kydialog.h>

#include <memory>

class QLineEdit;

namespace Ui {
class KySolectrixSettingsDialog;
}

class KYSOX_EXPORT KySolectrixSettingsDialog : public KyDialog
{
    Q_OBJECT
public:
    KySolectrixSettingsDialog(KySolectrixDevice* device, KySolectrixSettings* settings,
        KySolectrixDiscovery* discovery, QWidget* parent = nullptr);
    ~KySolectrixSettingsDialog() override;

signals:
    void logMessage(QString msg);

private:
    void initCaptureUI();
    void initReplayUI();
    void updateReplayInfo(int deviceIndex);
    void runINISequence(const QString& path, KySolectrixDevice* device, bool showInConsole, int executeValue);
    void browse(QLineEdit* target);
    void applyCaptureRules();
    void applyReplayRules();
    void store();

    std::unique_ptr<Ui::KySolectrixSettingsDialog> ui;
    KyReference<KySolectrixDevice> m_device;
    KyReference<KySolectrixSettings> m_settings;
    KyReference<KySolectrixDiscovery> m_discovery;
};

#endif // KYSOLECTRIXSETTINGSDIALOG_H
