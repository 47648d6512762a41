// The PROJECT of an A2L description: its HEADER and its modules. Owned by the
// parser; parser thread.
#ifndef A2LPROJECT_H
#define A2LPROJECT_H

#include "kyxcp_global.h"

#include "a2lcomponentbase.h"

#include <QtCore/QMap>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>

#include <memory>

class A2lModule;

class KYXCP_EXPORT A2lProject : public A2lComponentBase
{
public:
    A2lProject();
    ~A2lProject() override;

    void clear() override;
    // PROJECT, the project name and the long identifier.
    bool setup(A2lParser& parser) override;
    // Every module's resolveReferences in name order; false at the first failure.
    bool resolveReferences(A2lParser& parser) override;
    bool isValid() const override;
    bool handleBegin(A2lParser& parser, A2lToken& token) override;
    bool handleEnd(A2lParser& parser, A2lToken& token) override;
    bool handleToken(A2lParser& parser, A2lToken& token) override;

    // The module whose block is open, null outside modules.
    QSharedPointer<A2lModule> getCurrentModule() const;
    // The first module of the file, null when there is none.
    QSharedPointer<A2lModule> getDefaultModule() const;
    // Name -> module, in name order.
    QMap<QString, QSharedPointer<A2lModule>> modules() const;

    QString name() const;
    QString longIdentifier() const;

private:
    A2lProject(const A2lProject&) = delete;
    A2lProject& operator=(const A2lProject&) = delete;

    struct Private;
    std::unique_ptr<Private> d;
};

#endif // A2LPROJECT_H
