#include "kydbccomponentdescriptor.h"

#include "kydbccomponentfactory.h"

KyDBCComponentDescriptor::KyDBCComponentDescriptor(const QString& name, const QString& fileExtension,
                                                   const QString& description)
    : KyPluginDescriptor(name, description), m_fileExtension(fileExtension)
{
    KyDBCComponentFactory::instance()->registerDBCComponent(this);
}

KyDBCComponentDescriptor::~KyDBCComponentDescriptor()
{
    KyDBCComponentFactory::instance()->unregisterDBCComponent(this);
}
