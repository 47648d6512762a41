#ifndef KYDBCCOMPONENTDESCRIPTOR_H
#define KYDBCCOMPONENTDESCRIPTOR_H

#include "kylib_global.h"
#include "kyplugindescriptor.h"

class KyDBCComponent;
class KyProject;
class QDomElement;

// Announces one signal-database kind and the file extension of its files.
// Registers itself with KyDBCComponentFactory on construction (the first
// descriptor of a type name wins) and unregisters on destruction. Static
// objects of the libraries that define database kinds.
class KYLIB_EXPORT KyDBCComponentDescriptor : public KyPluginDescriptor
{
    Q_OBJECT
public:
    // fileExtension without dot, for example "dbc".
    KyDBCComponentDescriptor(const QString& name, const QString& fileExtension, const QString& description);
    ~KyDBCComponentDescriptor() override;

    QString getFileExtension() const { return m_fileExtension; }

    // A new, floating component loaded from the file (with the project's next
    // object id), or null when the file is not of this kind. The registry asks
    // the kinds in turn and takes the first non-null answer.
    virtual KyDBCComponent* createFromFile(KyProject* project, const QString& filePath,
                                           const QString& fallbackPath) = 0;
    // A component read from its element of the project file.
    virtual KyDBCComponent* load(KyProject* project, QDomElement& element) = 0;

private:
    const QString m_fileExtension;
};

#endif // KYDBCCOMPONENTDESCRIPTOR_H
