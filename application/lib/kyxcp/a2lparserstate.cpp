// Routing of the tokens of a module's open object block (parser thread).
#include "a2lparserstate.h"

#include "a2lcomponentbase.h"
#include "a2lparser.h"
#include "a2ltoken.h"

// Holds the object whose block is open and passes it the begin and end tokens, with m_depth
// counting the nested blocks. setupNewObject must succeed before handleObjectBegin is called. The
// state owns the object until its own block closes or takeCurrentObject gives it up.
A2lParserState::A2lParserState()
    : m_depth(0), m_object(nullptr)
{
}

// A copy starts empty, since two states holding one pointer would delete it twice.
A2lParserState::A2lParserState(const A2lParserState&)
    : A2lParserState()
{
}

A2lParserState& A2lParserState::operator=(const A2lParserState&)
{
    m_depth = 0;
    return *this;
}

A2lParserState::~A2lParserState()
{
    delete m_object;
}

bool A2lParserState::setupNewObject(A2lParser& parser, A2lToken& keyword, A2lComponentBase* object)
{
    if (m_object != object)
        delete m_object;
    m_object = object;
    // Pushed back so that setup reads the keyword again as its first token.
    parser.pushToken(keyword);
    if (object && object->setup(parser)) {
        m_blockName = keyword.text();
        ++m_depth;
        return true;
    }
    delete m_object;
    m_object = nullptr;
    emit parser.error(QStringLiteral("Reading fixed part of object \"") + keyword.text()
                          + QStringLiteral("\" failed"),
                      parser.getCurrentLineNo());
    return false;
}

bool A2lParserState::handleObjectBegin(A2lParser& parser, A2lToken& token)
{
    ++m_depth;
    return m_object->handleBegin(parser, token);
}

bool A2lParserState::handleObjectEnd(A2lParser& parser, A2lToken& token)
{
    if (!m_object) {
        emit parser.warning(QStringLiteral("No current object, End-block token ignored ") + token.text(),
                            parser.getCurrentLineNo());
        return false;
    }
    --m_depth;
    // The object may register itself (and a registry take it) here.
    const bool result = m_object->handleEnd(parser, token);
    // A nested end only lowers the depth: 2 becomes 1 and the object stays; the outer end reaches
    // 0.
    if (token.text() == m_blockName && m_depth == 0) {
        delete m_object;
        m_object = nullptr;
        m_blockName.clear();
    }
    return result;
}

void A2lParserState::takeCurrentObject()
{
    // Cleared without deleting: whoever takes the object now owns it, and the later delete meets a
    // null pointer.
    m_object = nullptr;
}
