#ifndef KYSELECTQMLSOURCEWIDGET_H
#define KYSELECTQMLSOURCEWIDGET_H

// The QML file picker of the "New QML Quick 2.x presenter" dialog (form
// "SelectQMLSource"): a line edit with the file and a browse button. The
// chosen file's directory is remembered in the global setting
// "QMLSourceDirectory". GUI thread.

#include <QtCore/QString>
#include <QtWidgets/QWidget>

class KyProject;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class KySelectQMLSourceWidget : public QWidget
{
    Q_OBJECT
public:
    // The global settings key of the last directory a QML file was chosen in.
    static const char* const DirectorySetting;

    // project: its directory is the start directory when the setting is empty
    // (may be null).
    explicit KySelectQMLSourceWidget(KyProject* project, QWidget* parent = nullptr);
    ~KySelectQMLSourceWidget() override;

    QLineEdit* qmlSourceFileEdit() const { return m_fileEdit; }
    QString getStartDirectory() const { return m_startDirectory; }

public slots:
    void onBrowseButtonClicked();

private:
    void retranslateUi();

    QGridLayout* m_layout = nullptr;
    QLabel* m_label = nullptr;
    QLineEdit* m_fileEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QString m_startDirectory;
};

#endif // KYSELECTQMLSOURCEWIDGET_H
