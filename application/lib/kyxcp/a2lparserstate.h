// The object whose block is open inside a module, and how deep its block
// nests. Held by each module; parser thread.
#ifndef A2LPARSERSTATE_H
#define A2LPARSERSTATE_H

#include "kyxcp_global.h"

#include <QtCore/QString>

class A2lComponentBase;
class A2lParser;
class A2lToken;

class KYXCP_EXPORT A2lParserState
{
public:
    A2lParserState();
    // A copy starts empty: the open object belongs to one state only.
    A2lParserState(const A2lParserState& other);
    // Only resets the depth; the open object stays.
    A2lParserState& operator=(const A2lParserState& other);
    // Deletes the open object.
    ~A2lParserState();

    // Makes the object (ownership passes to the state) the open one, hands
    // the keyword back to the parser and runs the object's setup. On failure
    // the object is deleted and the error is reported.
    bool setupNewObject(A2lParser& parser, A2lToken& keyword, A2lComponentBase* object);
    // A /begin nested in the open object's block.
    bool handleObjectBegin(A2lParser& parser, A2lToken& token);
    // An /end inside the open object's block; at the end of the object's own
    // block the object is deleted unless a registry has taken it.
    bool handleObjectEnd(A2lParser& parser, A2lToken& token);
    // The caller (a module registry) owns the open object from now on.
    void takeCurrentObject();
    A2lComponentBase* curentObject() const { return m_object; }

    int depth() const { return m_depth; }
    const QString& blockName() const { return m_blockName; }

private:
    qint32 m_depth;
    A2lComponentBase* m_object; // owned
    QString m_blockName;
};

#endif // A2LPARSERSTATE_H
