#ifndef KYPROJECTNAMEDIALOG_H
#define KYPROJECTNAMEDIALOG_H

#include "kylib_global.h"
#include "kydialog.h"

#include <QtCore/QString>

class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// Common part of the dialogs that ask for the name and the (new) directory
// of a project: a name line, a directory line with a browse button and a
// red error line. While the follow flag is set, the directory line is the
// base directory plus the name made into a directory name (letters, digits,
// "_" and "-" kept, anything else "_", as session directory names are
// made). OK is enabled only while both lines are filled and the directory
// does not exist yet. The caller reads the lines after exec().
class KYLIB_EXPORT KyProjectNameDialog : public KyDialog
{
    Q_OBJECT
public:
    // The two lines, trimmed.
    QString getProjectName() const;
    QString getProjectDirectory() const;

public slots:
    void onBrowseDirectory();
    void onProjectNameChanged(QString text);
    void onProjectDirectoryEdited(QString text);

protected:
    // Builds rows 0 to 6 of the form with the given texts; the subclass adds
    // row 7 (buttons) with addButtonRow().
    KyProjectNameDialog(QWidget* parent, const QString& nameLabel);
    ~KyProjectNameDialog() override;

    // The directory line for base plus name. cleaned: QDir::cleanPath with
    // native separators, else as built.
    QString directoryFor(const QString& base, const QString& name) const;
    void validate();
    void setBaseDirectory(const QString& directory) { m_baseDirectory = directory; }
    QString baseDirectory() const { return m_baseDirectory; }
    void setFollow(bool follow) { m_follow = follow; }
    bool follows() const { return m_follow; }
    // Whether directory lines are cleaned (see directoryFor).
    void setCleanPaths(bool clean) { m_cleanPaths = clean; }
    // Called when the user chose a directory with the browse button.
    virtual void directoryBrowsed(const QString& directory);

    QGridLayout* m_grid;
    QLineEdit* m_nameEdit;
    QLineEdit* m_directoryEdit;
    QPushButton* m_browseButton;
    QLabel* m_errorLabel;
    QDialogButtonBox* m_buttonBox;
    QPushButton* m_okButton;

private:
    QString m_baseDirectory;
    bool m_follow = true;
    bool m_cleanPaths = false;
};

#endif // KYPROJECTNAMEDIALOG_H
