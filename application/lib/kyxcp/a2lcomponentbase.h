// Base of every object the A2L parser builds from a block of the description.
// The model is built and read on the thread that runs the parser (the GUI
// thread in the application); it holds no locks.
#ifndef A2LCOMPONENTBASE_H
#define A2LCOMPONENTBASE_H

#include "kyxcp_global.h"

class A2lParser;
class A2lToken;

// How an object is set up from the parser, receives the tokens of its block
// and resolves its references once the file is read. The parser treats false
// from setup, handleBegin or handleToken as a failed parse, and false from
// handleEnd as the end of the read.
class KYXCP_EXPORT A2lComponentBase
{
public:
    virtual ~A2lComponentBase();
    // Drops all content; the object is not valid afterwards.
    virtual void clear() = 0;
    // Reads the block keyword (handed back to the parser by the parser state)
    // and the fixed parameters of the block.
    virtual bool setup(A2lParser& parser) = 0;
    virtual bool resolveReferences(A2lParser& parser);
    virtual bool isValid() const = 0;
    // A nested /begin; the token is the block keyword.
    virtual bool handleBegin(A2lParser& parser, A2lToken& token);
    // Every /end inside the block, the block's own included.
    virtual bool handleEnd(A2lParser& parser, A2lToken& token);
    // An identifier inside the block.
    virtual bool handleToken(A2lParser& parser, A2lToken& token);
};

#endif // A2LCOMPONENTBASE_H
