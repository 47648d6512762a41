#ifndef KYSAEDBCCOMPONENTDESCRIPTOR_H
#define KYSAEDBCCOMPONENTDESCRIPTOR_H

#include "kydbc_global.h"
#include "kydbccomponentdescriptor.h"

class KySAEDBCComponent;

// A database kind whose component is a KySAEDBCComponent: accepts a file by
// its suffix (compared in lower case with the extension), gives the new
// component the project's next object id before its file is copied (the
// copy's name holds the id), and reads components back from the project
// file. Concrete kinds only say which component they make.
class KYDBC_EXPORT KySAEDBCComponentDescriptor : public KyDBCComponentDescriptor
{
    Q_OBJECT
public:
    KySAEDBCComponentDescriptor(const QString& typeId, const QString& fileExtension, const QString& description);

    KyDBCComponent* createFromFile(KyProject* project, const QString& filePath,
                                   const QString& fallbackPath) override;
    KyDBCComponent* load(KyProject* project, QDomElement& element) override;

protected:
    // A new, floating component of the kind.
    virtual KySAEDBCComponent* newComponent(KyProject* project) = 0;
};

#endif // KYSAEDBCCOMPONENTDESCRIPTOR_H
